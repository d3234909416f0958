#include "Workspace/Tab.h"

#include "Models/AssignIfChanged.h"
#include "Models/OffsetMove.h"
#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Support/PathEntry.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/WorkspaceCreation.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace zenquil {

namespace {

constexpr qsizetype kMaxReasonCharacters = 64;

// The first `limit` user-perceived characters, never splitting one.
QString firstCharacters(const QString& text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

} // namespace

std::shared_ptr<Tab> Tab::create(const QUuid& id, const QString& name, const QString& directory,
                                 const std::optional<QString>& baseBranchOverride)
{
    return std::make_shared<Tab>(PrivateTag{}, id, name, directory, baseBranchOverride);
}

Tab::Tab(PrivateTag, const QUuid& id, const QString& name, const QString& directory,
         const std::optional<QString>& baseBranchOverride)
    : id_(id)
    , name_(name)
    , directory_(directory)
    , baseBranchOverride_(baseBranchOverride)
{
}

Tab::~Tab() = default;

void Tab::setName(const QString& value)
{
    if (assignIfChanged(name_, value))
        emit nameChanged();
}

void Tab::setDirectory(const QString& value)
{
    if (assignIfChanged(directory_, value))
        emit directoryChanged();
}

void Tab::setBaseBranchOverride(const std::optional<QString>& value)
{
    if (assignIfChanged(baseBranchOverride_, value))
        emit baseBranchOverrideChanged();
}

std::shared_ptr<Pane> Tab::pane(const QUuid& id) const
{
    for (const std::shared_ptr<Pane>& candidate : panes_) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

void Tab::appendPane(std::shared_ptr<Pane> pane)
{
    if (!pane)
        return;
    panes_.append(std::move(pane));
    emit panesChanged();
}

std::shared_ptr<Pane> Tab::removePane(const QUuid& id)
{
    for (qsizetype i = 0; i < panes_.size(); ++i) {
        if (panes_[i]->id() == id) {
            std::shared_ptr<Pane> removed = panes_.takeAt(i);
            emit panesChanged();
            return removed;
        }
    }
    return nullptr;
}

void Tab::setLastActivePaneID(const std::optional<QUuid>& value)
{
    if (assignIfChanged(lastActivePaneID_, value))
        emit lastActivePaneIDChanged();
}

void Tab::setFocusedPane(const std::optional<QUuid>& id, const QString& reason)
{
    const QString cutReason = firstCharacters(reason, kMaxReasonCharacters);

    if (!id) {
        if (!focusedPaneID_)
            return;
        const std::shared_ptr<Pane> described = pane(*focusedPaneID_);
        focusedPaneID_.reset();
        emit focusedPaneIDChanged();
        if (described)
            recordFocusModeChange(*described, QStringLiteral("grid"), cutReason);
        return;
    }

    if (panes_.size() < 2)
        return;
    const std::shared_ptr<Pane> target = pane(*id);
    if (!target || focusedPaneID_ == id)
        return;
    focusedPaneID_ = id;
    emit focusedPaneIDChanged();
    recordFocusModeChange(*target, QStringLiteral("focused"), cutReason);
}

void Tab::recordFocusModeChange(const Pane& pane, const QString& state, const QString& reason) const
{
    TracingService::shared().record(QStringLiteral("pane.focus_mode.changed"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(pane.id())},
                                        {QStringLiteral("pane.name"), pane.name()},
                                        {QStringLiteral("tab.id"), Uuid::format(id_)},
                                        {QStringLiteral("tab.name"), name_},
                                        {QStringLiteral("state"), state},
                                        {QStringLiteral("reason"), reason},
                                    });
}

void Tab::movePane(const QList<qsizetype>& from, qsizetype to)
{
    if (moveOffsets(panes_, from, to))
        emit panesChanged();
}

namespace {

// A relaunch asks for what the pane has.
void applyInjectionPolicy(Pane& pane, const AppSettings& settings)
{
    pane.setAgentControlInjectionEnabled(
        WorkspaceCreation::injectionDecision(settings.agentControlInjectionPolicy(), pane.agentControlInjectionEnabled()));
}

void terminateProcess(TerminalController& controller)
{
    if (TerminalSession* session = controller.session())
        session->terminate();
}

} // namespace

void Tab::restartPane(const std::shared_ptr<Pane>& pane, AppSettings* appSettings)
{
    if (!pane || pane->isRestarting() || !pane->terminalController())
        return;
    pane->setIsRestarting(true);
    AppSettings* settings = appSettings ? appSettings : pane->appSettings();
    if (settings)
        applyInjectionPolicy(*pane, *settings);
    if (PaneRelaunchSupport::shared()->restart(*this, *pane, settings))
        pane->renewRestartToken();
    pane->setIsRestarting(false);
}

void Tab::closePane(const std::shared_ptr<Pane>& pane)
{
    if (!pane)
        return;
    // Keeps the pane alive through its own removal.
    const std::shared_ptr<Pane> keep = pane;
    WorkspaceServices::credentials()->revoke(pane->id(), pane->name(), id_, name_);
    if (focusedPaneID_ == pane->id())
        setFocusedPane(std::nullopt, QStringLiteral("focused_pane_closed"));
    if (const std::shared_ptr<TerminalController>& controller = pane->terminalController())
        terminateProcess(*controller);
    PaneRelaunchSupport::shared()->tearDownToolState(*pane);
    pane->installTerminalController(nullptr);
    pane->removeStatusLineMonitor();
    if (AppState* appState = pane->notificationAppState())
        appState->clearNotification(pane->id());
    const qsizetype before = panes_.size();
    panes_.removeIf([&keep](const std::shared_ptr<Pane>& p) { return p->id() == keep->id(); });
    if (panes_.size() != before)
        emit panesChanged();
}

void Tab::refreshPane(const std::shared_ptr<Pane>& pane, const std::optional<QStringList>& extraArgs,
                      const std::optional<Harness>& harness, const QMap<QString, QString>& extraEnvVars,
                      AppSettings* appSettings)
{
    if (!extraArgs || !harness) {
        refreshPane(pane);
        return;
    }
    if (!pane || !pane->terminalController())
        return;
    const std::shared_ptr<Pane> keep = pane;
    const std::shared_ptr<PaneRelaunchSupport> support = PaneRelaunchSupport::shared();
    if (appSettings)
        applyInjectionPolicy(*pane, *appSettings);
    // A plugin folder generated for the old tool means nothing to the new one.
    if (HarnessFacts::of(pane->harness()).agentControl == HarnessFacts::AgentControlForm::PluginDirectory
        && *harness != pane->harness())
        support->tearDownToolState(*pane);
    pane->setHarness(*harness);

    terminateProcess(*pane->terminalController());
    if (*harness == Harness::Shell)
        pane->removeStatusLineMonitor();

    PaneToolRelaunch relaunch;
    relaunch.workingDirectory = pane->worktreeDirectory().value_or(directory_);
    relaunch.extraArgs = *extraArgs;
    relaunch.extraEnvVars = extraEnvVars;
    relaunch.settings = appSettings;
    if (const std::shared_ptr<TerminalController> next = support->relaunchTool(*this, *pane, relaunch)) {
        pane->setExtraArgs(*extraArgs);
        pane->setExtraEnvVars(extraEnvVars);
        pane->installTerminalController(next);
        pane->renewRestartToken();
    }
}

void Tab::openShellInPane(Pane& pane)
{
    PaneRelaunchSupport::shared()->openShellInPane(pane);
}

void Tab::refreshPane(const std::shared_ptr<Pane>& pane)
{
    if (!pane || !pane->terminalController())
        return;
    const std::shared_ptr<Pane> keep = pane;
    const std::shared_ptr<TerminalController> current = pane->terminalController();
    PaneToolRelaunch relaunch;
    relaunch.keptPlace = PaneToolRelaunch::TerminalPlace{current->pendingDirectory(), current->pendingShell()};
    terminateProcess(*current);

    relaunch.workingDirectory = relaunch.keptPlace->directory.value_or(QString());
    if (relaunch.workingDirectory.isEmpty())
        relaunch.workingDirectory = directory_;
    relaunch.extraArgs = pane->extraArgs();
    const HarnessFacts& facts = HarnessFacts::of(pane->harness());
    // A tool that continues on relaunch does so only where it has a conversation; none keeps a
    // flag with nothing to continue.
    if (facts.conversationStore != HarnessFacts::ConversationStore::None)
        relaunch.extraArgs = PaneLaunchCommands::continuation(pane->harness(), relaunch.extraArgs,
                                                              facts.continuesOnRelaunch, relaunch.workingDirectory,
                                                              pane->extraEnvVars())
                                 .args;
    if (facts.hasServer())
        relaunch.workingDirectory = pane->worktreeDirectory().value_or(directory_);
    relaunch.extraEnvVars = pane->extraEnvVars();
    relaunch.settings = pane->appSettings();

    if (const std::shared_ptr<TerminalController> next = PaneRelaunchSupport::shared()->relaunchTool(*this, *pane, relaunch)) {
        pane->installTerminalController(next);
        pane->renewRestartToken();
    }
}

std::shared_ptr<Pane> Tab::openShellPane(const std::shared_ptr<Pane>& activePane, AppSettings* appSettings,
                                         AppState* workspace)
{
    setFocusedPane(std::nullopt, QStringLiteral("shell_pane_opened"));

    std::optional<QString> folder;
    std::optional<QString> sourceName;
    if (activePane) {
        sourceName = activePane->name();
        if (const std::shared_ptr<TerminalController>& controller = activePane->terminalController()) {
            if (controller->pendingDirectory() && !controller->pendingDirectory()->isEmpty())
                folder = controller->pendingDirectory();
        }
    }
    QStringList names;
    for (const std::shared_ptr<Pane>& p : panes_)
        names << p->name();

    PaneLaunchRequest request;
    request.name = PaneLaunchCommands::shellPaneName(sourceName, names);
    request.harness = Harness::Shell;
    request.worktreeDirectory = folder;
    // Never managed, even inside a managed worktree: closing the shell must not remove it.
    request.worktreeIsManaged = false;
    request.agentControlInjectionEnabled = true;
    request.appSettings = appSettings;
    const std::shared_ptr<Pane> pane = PaneRelaunchSupport::shared()->addPane(shared_from_this(), request);
    // Unbound, its bells and OSC 777 notices would reach no one. Bound before its process
    // starts (when its view first shows it), so no signal comes too early.
    if (pane)
        pane->bindNotifications(workspace, false);
    return pane;
}

namespace {

QCoro::Task<void> nothingToRemove()
{
    co_return;
}

// Never forced: git refuses a worktree with changes, and that refusal is recorded and passed on.
QCoro::Task<void> removeWorktree(GitCommandRunner runner, QString folder)
{
    TracingService& tracing = runner.options().tracing ? *runner.options().tracing : TracingService::shared();
    QCoro::Task<void> removal = runner.runGit({QStringLiteral("worktree"), QStringLiteral("remove"), folder});
    std::exception_ptr failure;
    QString message;
    try {
        co_await std::move(removal);
        co_return;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        message = QString::fromUtf8(e.what());
    }
    tracing.record(QStringLiteral("tab.worktree.remove_failed"), {
                                                                     {QStringLiteral("cwd"), runner.directory()},
                                                                     {QStringLiteral("path"), folder},
                                                                     {QStringLiteral("error"), message},
                                                                 });
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<void> Tab::cleanupWorktree(const std::shared_ptr<Pane>& pane,
                                       std::optional<GitCommandRunner::Options> gitOptions) const
{
    if (!pane || !pane->hasManagedWorktreeFolder())
        return nothingToRemove();
    // Absolute, so git can never read the folder as an option.
    const QString folder = QFileInfo(*pane->worktreeDirectory()).absoluteFilePath();
    if (!PathEntry::exists(folder))
        return nothingToRemove();
    // A managed pane may also run in a worktree taken over from outside the managed folder
    // (the user chose to manage it), so the pane's own folder is removed wherever it lies.
    GitCommandRunner runner = gitOptions ? GitCommandRunner(directory_, *gitOptions) : GitCommandRunner(directory_);
    return removeWorktree(std::move(runner), folder);
}

QCoro::Task<void> Tab::cleanupManagedWorktree(const QString& folder,
                                              std::optional<GitCommandRunner::Options> gitOptions) const
{
    if (folder.isEmpty() || !PathEntry::exists(folder))
        return nothingToRemove();
    // The resolver is a value: its task owns a copy, so the tab may go away meanwhile.
    const WorktreeResolver resolver = gitOptions ? WorktreeResolver(directory_, *gitOptions)
                                                 : WorktreeResolver(directory_);
    return resolver.removeManagedWorktree(folder);
}

QString Tab::worktreeDirectoryURL(const QString& repoRoot, const QString& name)
{
    // Appending to a folder adds exactly one separator, also after a root given with slashes.
    QString root = repoRoot;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QStringLiteral("/.zenquil/worktrees/") + name;
}

} // namespace zenquil
