#pragma once

#include "Workspace/WorkspaceSessionSaver.h"
#include "Services/Session/PersistedSession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace zenquil {

class AppSettings;
class AppState;

// Writes the workspace to "sessions.json" in the application's folder. The file is always
// replaced whole and atomically with mode 0600, so a crash mid-write never leaves a truncated
// session behind. Saves come at a high rate (every keystroke clears a notification), so
// saves within one event-loop turn are coalesced into one write of the workspace as it is at
// the end of that turn; saveSoon waits up to saveSoonDelay for more (a flood of bells writes
// once a second, not once per bell: each write is an fsync on the GUI thread); flush() writes
// a pending save of either kind at once (quit, and the destructor). A save whose bytes this
// writer wrote last touches nothing, not even the disk's metadata. The folder is worked out
// at the first write and kept: the data folder and a development run's folder do not change
// while the application runs. A failed write is
// logged (rate-limited like the settings files) and otherwise ignored: the next save writes
// everything again. A session file that this run could not read is moved aside to
// "sessions.json.rejected" before the first write, never overwritten. GUI thread only.
class SessionPersistence final : public QObject, public WorkspaceSessionSaver {
    Q_OBJECT

public:
    // Replaces the file at `path` with `bytes`; false, with the error, on failure.
    using FileWriter = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;
    // Makes the application's folder (0700) when it is missing and names it; empty, with the
    // error, when it cannot.
    using FolderResolver = std::function<QString(QString* error)>;

    // Workspaces are far smaller: a larger session file is treated as unreadable.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    // Empty path: the file in the folder `folder` names (no resolver: the application's
    // folder), asked once, at the first write. No writer: PrivateFile::write, which makes the
    // folder again should it go meanwhile.
    explicit SessionPersistence(QString path = {}, FileWriter writer = {}, FolderResolver folder = {},
                                QObject* parent = nullptr);
    // Writes a pending save.
    ~SessionPersistence() override;

    // The file's path in the application's folder, which is created first; empty when there
    // is no data folder.
    static QString sessionURL();
    // A pure snapshot of the live workspace.
    static PersistedSession makePersistedSession(const AppState& appState);

    // Start-up, once, after the settings files were loaded: rebuilds the tabs, panes, active
    // tab and notifications from the session file into the empty workspace (SessionRestore).
    static void restore(AppState& appState, AppSettings& appSettings);
    // Start-up, right after restore: marks and notifies the restored panes whose pull request
    // was merged or closed meanwhile (ResolvedPullRequestCheck). Never throws.
    static QCoro::Task<void> checkForResolvedPRsAfterRestore(AppState& appState);

    static constexpr std::chrono::milliseconds saveSoonDelay{1000};

    // Schedules a write of the whole workspace at the end of this event-loop turn.
    void save(const AppState& appState) override;
    // Schedules a write of the whole workspace saveSoonDelay from the first such call since
    // the last write, unless a save or flush writes it sooner.
    void saveSoon(const AppState& appState) override;
    // Writes a pending save now; nothing when none is pending or the workspace is gone.
    void flush();
    bool hasPendingSave() const { return scheduled_ || delayed_; }
    // Runs saveSoon's write when it fires.
    QTimer* saveSoonTimer() const { return saveSoonTimer_; }

private:
    void writeNow(const AppState& appState);
    // The file's path: the given one, else in the resolved folder (resolved once).
    QString filePath();

    QString path_;
    FileWriter writer_;
    FolderResolver folder_;
    QString resolvedFolder_;
    QPointer<AppState> pending_;
    bool scheduled_ = false;
    bool delayed_ = false;
    QTimer* saveSoonTimer_ = nullptr;
    // The bytes of the last successful write: every key typed in a pane asks for a save, and
    // most change nothing.
    std::optional<QByteArray> written_;
};

} // namespace zenquil
