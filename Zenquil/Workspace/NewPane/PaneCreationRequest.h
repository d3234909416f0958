#pragma once

#include "Models/Harness.h"
#include "Models/ScrollbackLimit.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class Pane;
class Tab;

// Everything a submission of the New Pane form decides, read once at submission: a new pane
// in `tab`, or with `refreshingPane` a relaunch of that pane of `tab`.
struct PaneCreationRequest {
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Pane> refreshingPane;
    // The typed session, branch ref or worktree name, trimmed; unused for a refresh.
    QString name;
    Harness harness = Harness::Claude;
    std::optional<QUuid> profileID;
    // The tool's options in final order, without the tool's own fixed arguments.
    QStringList extraArgs;
    QMap<QString, QString> extraEnvVars;
    // Already decided by the Agent Control policy.
    bool agentControlInjectionEnabled = true;
    // Absent: the global default.
    std::optional<ScrollbackLimit> scrollbackOverride;
    // New panes only.
    bool isPriority = false;
};

} // namespace zenquil
