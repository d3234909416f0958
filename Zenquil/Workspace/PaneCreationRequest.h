#pragma once

#include "Models/Harness.h"
#include "Models/ScrollbackLimit.h"
#include "Models/WorktreeBaseRef.h"
#include "Support/CancelToken.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class Pane;
class Tab;

// What a front end asks of a new pane (the New Pane sheet, read once at submission, and the
// Agent Control tool): a new pane in `tab`, or with `refreshingPane` a relaunch of that pane
// of `tab` (the sheet only). WorkspaceCreation decides what the settings decide.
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
    // Whether the caller asked for Agent Control; the settings' policy decides
    // (WorkspaceCreation::injectionDecision).
    std::optional<bool> agentControlInjectionRequested;
    // Absent: the global default.
    std::optional<ScrollbackLimit> scrollbackOverride;
    // New panes only.
    bool isPriority = false;
    // The base branch the caller asked for; WorkspaceCreation::resolveBaseBranch decides.
    std::optional<QString> baseBranch;
    // Absent: the settings'.
    std::optional<WorktreeBaseRef> baseRef;
    // Whether an existing worktree outside the managed folder is taken over when the
    // settings say Ask and there is no prompter to ask.
    std::optional<bool> manageExistingWorktree;
    // True: the pane shows at once in its loading state, and every failure ends as its
    // failed state. False: the pane is added once everything is checked, and failures
    // before that are thrown (Refusal, git's and the resolver's errors, Cancelled).
    bool showWhileResolving = true;
    // The reason recorded when the tab leaves focus mode for the new pane.
    QString focusReason = QStringLiteral("pane_created");
    CancelToken cancel;
};

} // namespace zenquil
