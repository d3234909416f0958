#pragma once

#include "Models/Harness.h"
#include "Models/ScrollbackLimit.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

class AppSettings;

// What a new pane is launched with: its name, tool, options, folder and the rest. The
// workspace builds it; the launcher carries it out.
struct PaneLaunchRequest {
    QString name;
    // The tool's options for this pane, already in final order.
    QStringList extraArgs;
    // What the tool starts with this time when it differs from `extraArgs`, which the pane
    // keeps and the session stores: a restore's resumption flag is not the user's choice.
    std::optional<QStringList> launchArgs;
    Harness harness = Harness::Claude;
    // The worktree the pane works in; absent: the tab's folder.
    std::optional<QString> worktreeDirectory;
    bool worktreeIsManaged = false;
    // Absent: a new identifier.
    std::optional<QUuid> id;
    QMap<QString, QString> extraEnvVars;
    std::optional<QUuid> profileID;
    std::optional<ScrollbackLimit> scrollbackOverride;
    bool agentControlInjectionEnabled = false;
    std::optional<QString> resumeOpencodeSessionID;
    // Absent: no shell is chosen (the terminal's own fallback applies) and nothing is
    // injected.
    AppSettings* appSettings = nullptr;
};

} // namespace zenquil
