#pragma once

#include "Workspace/Pane.h"
#include "Platform/Git/GitCommandRunner.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;

// One entry of the tab bar: a named group of panes that all belong to one folder. The
// workspace owns its tabs and a tab owns its panes, both through shared pointers; panes point
// back weakly. Focus mode shows one pane alone instead of the grid.
//
// Observable like Pane: x(), setX(), xChanged(), emitting only on a real change; every change
// of panes emits. GUI thread only.
class Tab : public QObject, public std::enable_shared_from_this<Tab> {
    Q_OBJECT

    struct PrivateTag {};

public:
    // A new tab is in the grid, without panes and without a remembered pane.
    static std::shared_ptr<Tab> create(const QUuid& id, const QString& name, const QString& directory,
                                       const std::optional<QString>& baseBranchOverride = std::nullopt);
    Tab(PrivateTag, const QUuid& id, const QString& name, const QString& directory,
        const std::optional<QString>& baseBranchOverride);
    ~Tab() override;

    const QUuid& id() const { return id_; }

    const QString& name() const { return name_; }
    void setName(const QString& value);

    // The tab's folder path, kept as given (never standardised).
    const QString& directory() const { return directory_; }
    void setDirectory(const QString& value);

    // Branch new worktrees start from instead of the detected default branch.
    const std::optional<QString>& baseBranchOverride() const { return baseBranchOverride_; }
    void setBaseBranchOverride(const std::optional<QString>& value);

    // Grid order.
    const QList<std::shared_ptr<Pane>>& panes() const { return panes_; }
    // The first pane with this id, or null.
    std::shared_ptr<Pane> pane(const QUuid& id) const;
    // Appends a pane made for this tab.
    void appendPane(std::shared_ptr<Pane> pane);
    // Takes the first pane with this id out of the grid and hands it back (null when there is
    // none), so that work after a close can keep it alive. Focus is the caller's business.
    std::shared_ptr<Pane> removePane(const QUuid& id);

    const std::optional<QUuid>& lastActivePaneID() const { return lastActivePaneID_; }
    void setLastActivePaneID(const std::optional<QUuid>& value);

    // Present: focus mode on that pane. Only setFocusedPane changes it.
    const std::optional<QUuid>& focusedPaneID() const { return focusedPaneID_; }

    // Enters focus mode on one of the tab's panes (only while it has at least two), or leaves
    // it with no id, recording "pane.focus_mode.changed" with the reason cut to 64 characters.
    void setFocusedPane(const std::optional<QUuid>& id, const QString& reason);

    // Moves the panes at the offsets in `from` before the pane that stood at `to` (the pane
    // count moves them to the end). Invalid offsets do nothing.
    void movePane(const QList<qsizetype>& from, qsizetype to);

    // Relaunches a pane's process with its previous command and environment (OpenCode: rebuilt)
    // and a fresh Agent Control credential. The old process is ended and the new controller
    // installed only after preparation succeeded; on failure the old process, controller (and
    // for OpenCode its monitor) stay. Nothing for a pane without controller or mid-restart.
    void restartPane(const std::shared_ptr<Pane>& pane, AppSettings* appSettings);
    // Ends a pane (credential, process, plugin folder, terminal, monitor, notifications) and
    // removes it from the grid. Its worktree is left alone: that is the caller's decision.
    void closePane(const std::shared_ptr<Pane>& pane);

    // Relaunches a pane. With both `extraArgs` and `harness`: the New Pane sheet's new
    // options, rebuilt in the pane's folder (the Agent Control flag follows the settings'
    // policy). Otherwise the same options with the tool told to continue its conversation.
    // The old process is ended first; when Agent Control refuses, the pane is failed and keeps
    // its old (ended) controller and its previous options. Nothing without a controller.
    void refreshPane(const std::shared_ptr<Pane>& pane, const std::optional<QStringList>& extraArgs,
                     const std::optional<Harness>& harness, const QMap<QString, QString>& extraEnvVars,
                     AppSettings* appSettings);
    // The continuation form.
    void refreshPane(const std::shared_ptr<Pane>& pane);

    // The exit prompt's Open Shell (and Auto Shell): the pane's process becomes a plain shell
    // in place, through the installed relaunch support.
    void openShellInPane(Pane& pane);

    // Leaves focus mode and appends a plain shell in the active pane's process folder (the
    // tab's folder without one), never managed, wired to `workspace` for notifications like
    // every other new pane. Returns the new pane; selecting it is the caller's concern.
    std::shared_ptr<Pane> openShellPane(const std::shared_ptr<Pane>& activePane, AppSettings* appSettings,
                                        AppState* workspace);

    // `git worktree remove <folder>` (never forced) for a managed pane whose folder still
    // exists, also a taken-over worktree outside the managed folder; nothing otherwise. git's refusal (a dirty worktree) is thrown to the caller and
    // recorded as "tab.worktree.remove_failed". The task keeps what it needs: the tab and the
    // pane may be released meanwhile.
    QCoro::Task<void> cleanupWorktree(const std::shared_ptr<Pane>& pane,
                                      std::optional<GitCommandRunner::Options> gitOptions = std::nullopt) const;
    // The same for a folder below the managed root, when something exists there.
    QCoro::Task<void> cleanupManagedWorktree(const QString& folder,
                                             std::optional<GitCommandRunner::Options> gitOptions = std::nullopt) const;

    // repoRoot/.zenquil/worktrees/name, without a trailing slash; the name is used unchanged.
    static QString worktreeDirectoryURL(const QString& repoRoot, const QString& name);

signals:
    void nameChanged();
    void directoryChanged();
    void baseBranchOverrideChanged();
    void panesChanged();
    void lastActivePaneIDChanged();
    void focusedPaneIDChanged();

private:
    void recordFocusModeChange(const Pane& pane, const QString& state, const QString& reason) const;

    const QUuid id_;
    QString name_;
    QString directory_;
    std::optional<QString> baseBranchOverride_;
    QList<std::shared_ptr<Pane>> panes_;
    std::optional<QUuid> lastActivePaneID_;
    std::optional<QUuid> focusedPaneID_;
};

} // namespace zenquil
