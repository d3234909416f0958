/*
 * Rebuilds the tabs, panes and notifications of a stored session inside the workspace. restore
 * reads and decodes the file, marking one it cannot use as rejected, and apply does the
 * rebuilding. For a stored pane, workingFolder finds the folder, profileEnvironment the variables
 * and resumption the start arguments, which go to the pane creator in one request. The order in
 * apply matters: notifications are matched against panes that already exist, and the pane that
 * receives typing is chosen last. A pane that cannot be brought back is skipped while its tab
 * stays.
 */
#include "Services/Session/SessionRestore.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Models/OpenCodeSessionID.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Session/SessionPersistence.h"
#include "Support/BoolText.h"
#include "Support/PathEntry.h"
#include "Support/PrivateFile.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/WorkspaceCreation.h"
#include "Workspace/WorkspaceServices.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace zenquil {

namespace {

// The profile's enabled variables with a value; a later one of a name wins.
QMap<QString, QString> profileEnvironment(const AppSettings& settings, const std::optional<QUuid>& profileID)
{
    QMap<QString, QString> environment;
    // A pane without a profile, and one whose profile is no longer in the settings, both get an
    // empty map and still start.
    if (!profileID)
        return environment;
    for (const Profile& profile : settings.profiles()) {
        if (profile.id != *profileID)
            continue;
        for (const ProfileEnvVar& variable : profile.envVars) {
            if (variable.isEnabled && !variable.value.isEmpty())
                environment.insert(variable.id, variable.value);
        }
        break;
    }
    return environment;
}

// Says how a pane's tool takes up its earlier work. The launch arguments begin as a copy of the
// stored ones, so a difference between the two means that something was changed for this start;
// apply and recordCursorContinuation rely on that comparison.
struct Resumption {
    // What the tool starts with; the pane keeps its stored arguments.
    QStringList launchArgs;
    // Set only for an id that passed the validity test.
    std::optional<QString> opencodeSession;
    // Claude Code and Cursor: whether the tool has a conversation to continue in the folder.
    std::optional<bool> hasConversation;
};

// A continue flag with nothing to continue ends the tool at once, whoever put it there, so it
// only goes along where the tool's store shows a conversation for the folder.
Resumption resumption(const PersistedPane& pane, bool continueOnRestart, const QString& folder,
                      const QMap<QString, QString>& environment)
{
    Resumption out{pane.extraArgs, std::nullopt, std::nullopt};
    const HarnessFacts& facts = HarnessFacts::of(pane.harness);
    // A tool without a continue flag starts with its stored arguments unchanged.
    if (facts.continueFlag.isEmpty())
        return out;
    const QString flag = facts.continueFlag.toString();
    // This comes before the test of continueOnRestart because a continue flag may also stand among
    // the pane's own arguments, where the setting does not rule it out. The setting is passed
    // along instead.
    if (facts.conversationStore != HarnessFacts::ConversationStore::None) {
        PaneLaunchCommands::Continuation continued =
            PaneLaunchCommands::continuation(pane.harness, pane.extraArgs, continueOnRestart, folder, environment);
        out.launchArgs = std::move(continued.args);
        out.hasConversation = continued.hasConversation;
        return out;
    }
    if (!continueOnRestart)
        return out;
    // OpenCode's continue flag takes the project's last session, and every worktree of a
    // repository is one project to it: a pane resumes only the session it bound, by its id,
    // and starts a new one without. A flag in the pane's own arguments stays theirs.
    if (facts.hasServer()) {
        if (!pane.opencodeSessionID || pane.extraArgs.contains(QStringLiteral("--session")))
            return out;
        // A damaged id could reach the command line as an option: the pane starts a new
        // session instead, and the id, outside text of any size, is not written out.
        if (OpenCodeSessionID::isValid(*pane.opencodeSessionID))
            out.opencodeSession = pane.opencodeSessionID;
        else
            AppLog::logger(AppLog::Category::Session)
                .write(AppLog::Level::Error,
                       QStringLiteral("The stored OpenCode session id is not one; the pane starts a new session."),
                       QStringLiteral("pane.id=%1 length=%2")
                           .arg(Uuid::format(pane.id))
                           .arg(pane.opencodeSessionID->size()));
        return out;
    }
    // The flag is added once at most: arguments that already hold it stay as they are, others get
    // it at the end.
    if (!pane.extraArgs.contains(flag))
        out.launchArgs << flag;
    return out;
}

// Records why a Cursor pane did or did not continue its conversation. With the setting off the
// result is "disabled", whatever the store shows. An unknown conversation state counts as present,
// so "no_conversation" needs a definite no. Otherwise, launch arguments that differ from the
// stored ones give "injected" and equal ones "already_configured".
void recordCursorContinuation(const PersistedPane& pane, const PersistedTab& tab, bool continueOnRestart,
                              const Resumption& resume)
{
    QString result = QStringLiteral("disabled");
    if (continueOnRestart && !resume.hasConversation.value_or(true))
        result = QStringLiteral("no_conversation");
    else if (continueOnRestart)
        result = resume.launchArgs != pane.extraArgs ? QStringLiteral("injected") : QStringLiteral("already_configured");
    TracingService::shared().record(QStringLiteral("session.pane.restore.continuation"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(pane.id)},
                                        {QStringLiteral("pane.name"), pane.name},
                                        {QStringLiteral("tab.id"), Uuid::format(tab.id)},
                                        {QStringLiteral("tab.name"), tab.name},
                                        {QStringLiteral("harness"), QStringLiteral("cursor")},
                                        {QStringLiteral("continue_on_restart"),
                                         BoolText::of(continueOnRestart)},
                                        {QStringLiteral("result"), result},
                                    });
}

} // namespace

// Gives the folder a pane is to start in, or nothing when the pane cannot be restored. A stored
// folder is decisive: if it no longer exists, no other place is tried. Without one, a Claude pane
// is looked for under the tab's directory by its name, and panes of other tools are given up.
std::optional<QString> SessionRestore::workingFolder(const PersistedPane& pane, const QString& tabDirectory)
{
    if (pane.worktreeDirectory && !pane.worktreeDirectory->isEmpty()) {
        const QString folder = QDir::cleanPath(QFileInfo(*pane.worktreeDirectory).absoluteFilePath());
        if (!PathEntry::exists(folder))
            return std::nullopt;
        return folder;
    }
    if (pane.harness != Harness::Claude)
        return std::nullopt;
    QString root = tabDirectory;
    // Trailing slashes would double up in the paths built below: "/work/app//" becomes
    // "/work/app". The size test keeps a plain "/" from turning into an empty string.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString candidates[] = {
        Tab::worktreeDirectoryURL(root, pane.name),
        root + QStringLiteral("/.tree/") + pane.name,
    };
    // Both places may exist; the earlier entry wins.
    for (const QString& candidate : candidates) {
        if (PathEntry::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Reads the session from the given path, or from the application's own file when the path is
// empty, and applies it. A missing file is a normal first start and leaves no trace. One that
// fails to read or decode is marked as rejected, which SessionPersistence acts on before its first
// write.
void SessionRestore::restore(AppState& appState, AppSettings& appSettings, const QString& path,
                             const PaneCreator& createPane)
{
    const QString file = path.isEmpty() ? SessionPersistence::sessionURL() : path;
    if (file.isEmpty())
        return;
    const QString name = QString::fromLatin1(SettingsPersistence::sessionsFile);
    const PrivateFile::ReadResult read = PrivateFile::readBounded(file, SessionPersistence::maxFileBytes);
    if (read.status == PrivateFile::ReadResult::Status::Missing)
        return;
    // A file that is there but cannot be read restores nothing and must survive the next save.
    if (read.status == PrivateFile::ReadResult::Status::Failed) {
        RejectedFileCopy::markRejected(file, name, read.error);
        return;
    }

    const std::optional<PersistedSession> session = PersistedSession::decode(read.bytes);
    if (!session) {
        RejectedFileCopy::markRejected(file, name, QStringLiteral("The session file does not decode."));
        return;
    }
    // Panes stored without an agent-control decision have been given one by now. Saving puts it in
    // the file, so the next start reads that decision instead of deriving it from the policy
    // again.
    if (apply(appState, appSettings, *session, createPane))
        WorkspaceServices::sessionSaver()->save(appState);
}

// Fills the workspace from a decoded session and returns whether the file should be written again.
// The settings are read here and also handed to the pane creator by address.
bool SessionRestore::apply(AppState& appState, AppSettings& appSettings, const PersistedSession& session,
                           const PaneCreator& createPane)
{
    const PaneCreator create = createPane ? createPane
                                          : [](const std::shared_ptr<Tab>& tab,
                                               const PaneLauncher::AddPaneRequest& request) {
                                                return PaneRelaunchSupport::shared()->addPane(tab, request);
                                            };
    const bool continueOnRestart = appSettings.continueOnRestart();
    bool needsWriteBack = false;

    for (const PersistedTab& storedTab : session.tabs) {
        // A tab without a directory is dropped together with its panes.
        if (storedTab.directory.isEmpty())
            continue;
        // Tabs and panes keep their stored ids, since the stored notifications refer to them.
        const std::shared_ptr<Tab> tab =
            Tab::create(storedTab.id, storedTab.name, storedTab.directory, storedTab.baseBranchOverride);
        for (const PersistedPane& storedPane : storedTab.panes) {
            const std::optional<QString> folder = workingFolder(storedPane, storedTab.directory);
            if (!folder)
                continue;

            const QMap<QString, QString> environment = profileEnvironment(appSettings, storedPane.profileID);
            const Resumption resume = resumption(storedPane, continueOnRestart, *folder, environment);
            if (storedPane.harness == Harness::Cursor)
                recordCursorContinuation(storedPane, storedTab, continueOnRestart, resume);

            if (!storedPane.agentControlInjectionEnabled)
                needsWriteBack = true;

            // The pane keeps its stored arguments, and launchArgs is set only where this start
            // differs. Stored arguments "--verbose" with a continue flag added launch with both,
            // while the pane still holds just "--verbose", so the flag does not creep into the
            // session file.
            PaneLauncher::AddPaneRequest request;
            request.name = storedPane.name;
            request.extraArgs = storedPane.extraArgs;
            if (resume.launchArgs != storedPane.extraArgs)
                request.launchArgs = resume.launchArgs;
            request.harness = storedPane.harness;
            // This is the folder that was found, not the stored field, so a pane located by its
            // name is now created with an explicit folder.
            request.worktreeDirectory = folder;
            request.worktreeIsManaged = storedPane.worktreeIsManaged;
            request.id = storedPane.id;
            request.extraEnvVars = environment;
            request.profileID = storedPane.profileID;
            request.scrollbackOverride = storedPane.scrollbackOverride;
            request.agentControlInjectionEnabled =
                WorkspaceCreation::injectionDecision(appSettings.agentControlInjectionPolicy(),
                                                    storedPane.agentControlInjectionEnabled);
            request.resumeOpencodeSessionID = resume.opencodeSession;
            request.appSettings = &appSettings;

            const std::shared_ptr<Pane> pane = create(tab, request);
            if (!pane)
                continue;
            // The request has no place for these two marks, so they are set on the finished pane.
            pane->setIsMerged(storedPane.isMerged);
            pane->setIsClosed(storedPane.isClosed);
            pane->bindNotifications(&appState, storedPane.isPriority);
        }
        // The tab joins the workspace after its panes were added, and does so even if none of them
        // could be restored.
        appState.appendTab(tab);
    }

    // The stored index may not fit the rebuilt list. With three tabs, 0 to 2 are taken as they
    // are, while -1, 3 or no index select the first tab; without tabs there is no active one.
    const qsizetype tabCount = appState.tabs().size();
    if (session.activeTabIndex && *session.activeTabIndex >= 0 && *session.activeTabIndex < tabCount)
        appState.setActiveTabID(appState.tabs()[qsizetype(*session.activeTabIndex)]->id());
    else
        appState.setActiveTabID(tabCount > 0 ? std::optional<QUuid>(appState.tabs().first()->id()) : std::nullopt);

    // Looks a pane up through its tab, so a pane id paired with the wrong tab gives null.
    const auto paneOf = [&appState](const QUuid& tabID, const QUuid& paneID) -> std::shared_ptr<Pane> {
        const std::shared_ptr<Tab> tab = appState.tab(tabID);
        return tab ? tab->pane(paneID) : nullptr;
    };

    // Keeps one notification per pane, the first in stored order. A pane is entered here only
    // after it was found, so an entry that names a wrong tab does not shut out a later, matching
    // one for the same pane.
    QSet<QUuid> seen;
    QList<PaneNotification> notifications;
    for (const PersistedPaneNotification& stored : session.pendingNotifications) {
        if (seen.contains(stored.paneID))
            continue;
        const std::shared_ptr<Tab> tab = appState.tab(stored.tabID);
        const std::shared_ptr<Pane> pane = tab ? tab->pane(stored.paneID) : nullptr;
        if (!pane)
            continue;
        seen.insert(stored.paneID);
        PaneNotification entry;
        entry.id = stored.notificationID;
        entry.paneID = stored.paneID;
        // The names come from the live pane and tab, not from the copies stored with the
        // notification.
        entry.paneName = pane->name();
        entry.tabID = stored.tabID;
        entry.tabName = tab->name();
        entry.isPriority = stored.isPriority;
        entry.timestamp = stored.timestamp;
        entry.kind = stored.kind;
        entry.reason = stored.reason;
        entry.prNumber = stored.prNumber;
        entry.prTitle = stored.prTitle;
        notifications << entry;
    }
    appState.setNotifications(notifications);

    // A pending merged or closed notification marks its pane even where the stored pane lacks the
    // mark. ResolvedPullRequestCheck passes over marked panes, so the same pull request is not
    // asked about and announced a second time.
    for (const PaneNotification& entry : notifications) {
        const std::shared_ptr<Pane> pane = paneOf(entry.tabID, entry.paneID);
        if (!pane)
            continue;
        if (entry.kind == NotificationKind::PRMerged)
            pane->setIsMerged(true);
        else if (entry.kind == NotificationKind::PRClosed)
            pane->setIsClosed(true);
    }

    // Typed text after a relaunch must reach a pane: the active tab's first one that runs.
    // Its pending notification stays, as nobody has looked at it yet.
    if (const std::shared_ptr<Tab> active = appState.activeTab()) {
        // A pane without a terminal controller cannot take input and is passed over. If the active
        // tab has none that can, no active pane is set here.
        for (const std::shared_ptr<Pane>& pane : active->panes()) {
            if (pane->terminalController()) {
                active->setLastActivePaneID(pane->id());
                appState.setActivePaneID(pane->id());
                break;
            }
        }
    }
    return needsWriteBack;
}

} // namespace zenquil
