#pragma once

#include "Models/AgentControlSettings.h"
#include "Models/Harness.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Git/ResolvedWorktree.h"
#include "Support/CancelToken.h"
#include "Workspace/PaneCreationRequest.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class PaneSetupLaunch;
class Tab;
class WorktreeTakeoverPrompter;

// Creating a tab or a pane, the one way every front end does it: the New Tab and New Pane
// sheets and the Agent Control tools decode their own input and shape their own result; the
// steps and their rules are these. Each creation writes the session file once, at its end.
// GUI thread only.
class WorkspaceCreation {
public:
    // Appends a tab without panes with the name as given, makes it the active tab with no
    // active pane (the new tab has none) and writes the session.
    static std::shared_ptr<Tab> createTab(AppState& appState, const QString& name, const QString& directory,
                                          const std::optional<QString>& baseBranchOverride);

    struct PaneDependencies {
        // Checks and launches the tool. Required.
        std::shared_ptr<PaneSetupLaunch> launch;
        // Asks about taking over an existing worktree; without one the request's answer counts.
        std::shared_ptr<WorktreeTakeoverPrompter> prompter;
        // git for the worktree steps; absent: the standard runner.
        std::optional<GitCommandRunner::Options> gitOptions;
        // Checks of outside input before and after git resolves the worktree; they throw.
        std::function<QCoro::Task<void>(GitCommandRunner git, QString ref, std::optional<QString> baseBranch,
                                        CancelToken cancel)>
            checkRefs;
        std::function<QCoro::Task<void>(GitCommandRunner git, ResolvedWorktree resolved, CancelToken cancel)>
            checkResolved;
    };

    // A failure the creation itself decides.
    class Refusal : public std::runtime_error {
    public:
        enum class Kind { ToolMissing, CheckoutInUse, TakeoverCancelled, TakeoverUndecided, TabClosed, PaneClosed };
        Refusal(Kind kind, const QString& message);
        Kind kind() const { return kind_; }
        QString message() const { return QString::fromUtf8(what()); }

    private:
        Kind kind_;
    };

    struct PaneCreation {
        // The pane in its loading state when the request shows it at once; otherwise null.
        std::shared_ptr<Pane> placeholder;
        // The pane once launched, or failed when shown at once; null when a shown pane or its
        // tab went away meanwhile (nothing is started for it).
        QCoro::Task<std::shared_ptr<Pane>> finished;
    };

    // Looks up the tool's program, prepares its launch, resolves or creates the worktree,
    // refuses a checkout another pane uses, settles whether an existing worktree is managed
    // (asking when the settings say so), then adds and selects the pane (unless it shows
    // already) and launches the tool, its Claude session name put in front of its options.
    // A worktree this creation made is removed again when it ends without a pane launched in
    // it. After each wait it stops when cancelled, or when its tab or shown pane went away.
    static PaneCreation createPane(AppState& appState, AppSettings& appSettings, PaneCreationRequest request,
                                   PaneDependencies dependencies);

    // Agent Control for a new or relaunched pane: "always" and "never" decide; the ask
    // policies take what was asked, else on ("ask_on") or off ("ask_off").
    static bool injectionDecision(AgentControlInjectionPolicy policy, std::optional<bool> requested);

    // A new worktree's base branch and where it came from, as "base.branch.source" names it:
    // "request" (asked and not blank), "tab-override", "global-default" or "none".
    struct BaseBranch {
        std::optional<QString> branch;
        QString source;
    };
    static BaseBranch resolveBaseBranch(const std::optional<QString>& requested, const Tab& tab,
                                        const AppSettings& appSettings);

    static QString toolMissingMessage(Harness harness);
    static QString checkoutInUseMessage() { return QStringLiteral("A pane with this worktree is already open."); }
    static QString cancelledMessage() { return QStringLiteral("Cancelled."); }
};

} // namespace zenquil
