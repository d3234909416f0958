#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace zenquil {

// One launch as an adapter sees it: where Agent Control listens, which variable holds the
// pane's token (the token itself stands only in the environment), and the command line and
// environment to complete.
struct AgentControlHarnessLaunchContext {
    QUrl endpoint;
    QString tokenEnvironmentKey;
    QStringList commandArguments;
    // "NAME=value" entries in launch order.
    QStringList environment;
    QUuid paneID;
    // Set by the Cursor adapter: the plugin folder this launch uses.
    std::optional<QString> cursorPluginDirectory;
    // The bridge program a Cursor launch starts.
    std::optional<QString> cursorBridgeExecutable;

    bool operator==(const AgentControlHarnessLaunchContext&) const = default;
};

} // namespace zenquil
