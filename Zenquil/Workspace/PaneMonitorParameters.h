#pragma once

#include "Models/Harness.h"
#include "Support/Date.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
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
    // The process the pane runs now, 0 while none does; asked on the GUI thread whenever needed,
    // since the process starts after the monitor is made and changes with a restart.
    std::function<qint64()> paneProcessID;
    // Whether the pane's process has been started (it may have ended since); unset: it has. A
    // pane of a tab not shown yet starts its process only when the tab is shown.
    std::function<bool()> paneProcessStarted;
    std::optional<QString> opencodeSessionID;
    // The OpenCode client's credentials come from here (the server password included).
    QMap<QString, QString> opencodeEnvironment;
    // Given to custom status-line field commands; never holds a secret the launch made.
    QMap<QString, QString> customFieldEnvironment;
};

} // namespace zenquil
