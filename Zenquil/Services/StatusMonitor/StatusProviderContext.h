#pragma once

#include "Models/Harness.h"
#include "Support/Date.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

// The pane facts a status provider is built from; the monitor makes one for every pane with
// a working directory. A plain copy: providers keep what they need.
struct StatusProviderContext {
    QUuid paneID;
    // Never empty: an empty pane name has already become the start of the pane's UUID.
    QString paneName;
    QUuid tabID;
    QString tabName;
    QString workingDirectory;
    Harness harness = Harness::Shell;
    Date processStartTime;
    QStringList launchArgs;
    QMap<QString, QString> environment;
    std::optional<QString> detectedHarnessVersion;
    // Codex panes only: where the pane's hook script records its session.
    std::optional<QString> codexHookRecordPath;
    std::optional<int> opencodePort;
    std::optional<QString> opencodeSessionID;
    // The OpenCode client takes its server credentials from here.
    QMap<QString, QString> opencodeEnvironment;
};

} // namespace zenquil
