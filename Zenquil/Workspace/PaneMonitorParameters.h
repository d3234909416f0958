#pragma once

#include "Models/Harness.h"
#include "Support/Date.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// What a pane's status-line monitor is made with.
struct PaneMonitorParameters {
    QUuid paneID;
    QString paneName;
    std::optional<QString> workingDirectory;
    Harness harness = Harness::Claude;
    Date processStartTime;
    QUuid tabID;
    QString tabName;
    std::optional<int> opencodePort;
    std::optional<QString> opencodeSessionID;
    // The OpenCode client's credentials come from here (the server password included).
    QMap<QString, QString> opencodeEnvironment;
    // Given to custom status-line field commands; never holds a secret the launch made.
    QMap<QString, QString> customFieldEnvironment;

    bool operator==(const PaneMonitorParameters&) const = default;
};

} // namespace zenquil
