/*
 * Turns the live workspace into a PersistedSession and writes it as JSON, folding many save
 * requests into few writes. save and saveSoon merely remember the workspace and set a flag; flush,
 * run by a timer or the destructor, clears the flags and passes the workspace to writeNow. The
 * snapshot is taken at that point, so it includes changes made after the request. writeNow
 * compares the bytes with those of the last successful write before it works out a path or touches
 * the file.
 */
#include "Services/Session/SessionPersistence.h"

#include "Workspace/AppState.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Services/Session/ResolvedPullRequestCheck.h"
#include "Services/Session/SessionRestore.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/PrivateFile.h"

#include <QTimer>

namespace zenquil {

SessionPersistence::SessionPersistence(QString path, FileWriter writer, FolderResolver folder, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , writer_(std::move(writer))
    , folder_(std::move(folder))
{
    // Calling an empty std::function throws, so both defaults are filled in here and the later
    // calls need no test.
    if (!writer_)
        writer_ = [](const QString& target, const QByteArray& bytes, QString* error) {
            return PrivateFile::write(target, bytes, error);
        };
    if (!folder_)
        folder_ = [](QString* error) { return PersistenceHelpers::ensureAppSupportDirectory(error); };
    saveSoonTimer_ = new QTimer(this);
    saveSoonTimer_->setSingleShot(true);
    saveSoonTimer_->setInterval(saveSoonDelay);
    connect(saveSoonTimer_, &QTimer::timeout, this, &SessionPersistence::flush);
}

SessionPersistence::~SessionPersistence()
{
    // The timers fire into this object and end with it, so a save still waiting would be lost
    // without this. The workspace has to be alive at this point; if it is gone, nothing is
    // written.
    flush();
}

QString SessionPersistence::sessionURL()
{
    const QString folder = SettingsPersistence::appSupportDir();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QString::fromLatin1(SettingsPersistence::sessionsFile);
}

PersistedSession SessionPersistence::makePersistedSession(const AppState& appState)
{
    PersistedSession session;
    for (const std::shared_ptr<Tab>& tab : appState.tabs()) {
        PersistedTab stored;
        stored.id = tab->id();
        stored.name = tab->name();
        stored.directory = tab->directory();
        stored.baseBranchOverride = tab->baseBranchOverride();
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            // Plain shells are not restored.
            if (pane->harness() == Harness::Shell)
                continue;
            PersistedPane p;
            p.id = pane->id();
            p.name = pane->name();
            p.harness = pane->harness();
            p.isPriority = pane->isPriority();
            p.isMerged = pane->isMerged();
            p.isClosed = pane->isClosed();
            p.worktreeDirectory = pane->worktreeDirectory();
            p.worktreeIsManaged = pane->worktreeIsManaged();
            p.profileID = pane->profileID();
            p.scrollbackOverride = pane->scrollbackOverride();
            p.extraArgs = pane->extraArgs();
            p.opencodeSessionID = pane->opencode().sessionID;
            p.agentControlInjectionEnabled = pane->agentControlInjectionEnabled();
            stored.panes << p;
        }
        session.tabs << stored;
    }
    // The tab is stored by position. That works because the loop above stores the tabs in
    // workspace order and keeps even one whose panes are all plain shells: index 2 is the third
    // tab in both lists.
    if (const std::optional<QUuid>& active = appState.activeTabID())
        session.activeTabIndex = appState.indexOfTab(*active);
    for (const PaneNotification& entry : appState.notifications()) {
        // The values are matched to the fields by position, so their order must follow the
        // declaration of PersistedPaneNotification. Swapping two of the same type, such as the
        // pane and tab names, would still compile.
        session.pendingNotifications << PersistedPaneNotification{
            entry.id,        entry.paneID,    entry.paneName, entry.tabID,  entry.tabName, entry.isPriority,
            entry.timestamp, entry.kind,      entry.reason,   entry.prNumber, entry.prTitle,
        };
    }
    return session;
}

void SessionPersistence::save(const AppState& appState)
{
    // The write reads the workspace later; it is only ever read, never changed.
    pending_ = const_cast<AppState*>(&appState);
    // One queued call is enough, as it reads the workspace when it runs.
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &SessionPersistence::flush);
}

void SessionPersistence::saveSoon(const AppState& appState)
{
    pending_ = const_cast<AppState*>(&appState);
    // A write that is already due covers this request as well. The running timer is not restarted:
    // calls at 0, 400 and 900 ms lead to one write at 1000 ms, so a steady stream cannot put it
    // off for ever.
    if (scheduled_ || delayed_)
        return;
    delayed_ = true;
    saveSoonTimer_->start();
}

void SessionPersistence::flush()
{
    // A zero timer can still arrive after another flush has done its work; it finds both flags
    // clear and leaves.
    if (!scheduled_ && !delayed_)
        return;
    // The flags and the pointer are cleared before the write, so a save requested during it is
    // scheduled anew and not swallowed.
    scheduled_ = false;
    delayed_ = false;
    saveSoonTimer_->stop();
    const QPointer<AppState> appState = std::exchange(pending_, nullptr);
    if (appState)
        writeNow(*appState);
}

QString SessionPersistence::filePath()
{
    if (!path_.isEmpty())
        return path_;
    const QString name = QString::fromLatin1(SettingsPersistence::sessionsFile);
    // A failed attempt leaves the folder name empty, so the next write asks the resolver again; a
    // name once found is kept.
    if (resolvedFolder_.isEmpty()) {
        QString error;
        resolvedFolder_ = folder_(&error);
        if (resolvedFolder_.isEmpty()) {
            SettingsPersistence::logFileFailure(name, QStringLiteral("Could not write session file %1.").arg(name),
                                                error.isEmpty() ? QStringLiteral("No writable data folder") : error);
            return {};
        }
    }
    return resolvedFolder_ + QLatin1Char('/') + name;
}

void SessionPersistence::writeNow(const AppState& appState)
{
    const QByteArray bytes = makePersistedSession(appState).encoded();
    // Empty bytes mean the session could not be encoded; the file on disk is left as it is.
    if (bytes.isEmpty())
        return;
    // The file holds these bytes already, as this writer left them: looking at the disk, let
    // alone an fsync, per keystroke would only hold up typing.
    if (written_ && *written_ == bytes)
        return;
    const QString name = QString::fromLatin1(SettingsPersistence::sessionsFile);
    const QString path = filePath();
    if (path.isEmpty())
        return;
    // A file the restore could not read is kept aside before this run replaces it.
    if (!RejectedFileCopy::moveAsideBeforeWrite(path, name))
        return;
    QString error;
    // The writer makes the folder again should it have gone meanwhile.
    if (!writer_(path, bytes, &error)) {
        // After a failure the remembered bytes no longer vouch for the file. Suppose state A was
        // written, B fails and the workspace returns to A: with A still remembered, that save
        // would be skipped.
        written_.reset();
        SettingsPersistence::logFileFailure(path, QStringLiteral("Could not write session file %1.").arg(name), error);
        return;
    }
    written_ = bytes;
}

void SessionPersistence::restore(AppState& appState, AppSettings& appSettings)
{
    SessionRestore::restore(appState, appSettings);
}

QCoro::Task<void> SessionPersistence::checkForResolvedPRsAfterRestore(AppState& appState)
{
    return ResolvedPullRequestCheck::run(appState);
}

} // namespace zenquil
