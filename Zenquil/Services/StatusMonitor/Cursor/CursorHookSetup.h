#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace zenquil {

// The user-wide registration of our Cursor hook scripts in "~/.cursor/hooks.json", shared by
// every Cursor pane: the first owner of the process installs the scripts and entries, the last
// one to leave removes them. Every edit of the files happens under an advisory lock on a lock
// file beside "hooks.json", so running copies of the application never interleave their
// edits; each copy also leaves an owner record (a file it keeps locked) in a folder beside
// it, and the registration is removed only when no live copy holds a record.
//
// "hooks.json" belongs to Cursor: anything we do not add is kept, a file that cannot be read
// or parsed is never rewritten, and only ENOENT counts as "no file yet". HOME comes from the
// environment at each call.
class CursorHookSetup {
public:
    struct Error {
        QString domain;
        int code = 0;
        QString message;
        bool operator==(const Error&) const = default;
    };
    static constexpr const char* kDomain = "CursorHookSetup";

    CursorHookSetup() = delete;

    // Blocking, callable from any thread. Makes owner an owner, installing the registration
    // when this process had none. On failure owner is not an owner.
    static std::optional<Error> acquire(const QUuid& owner);
    // Blocking, callable from any thread, never fails towards the caller: failures are
    // recorded as "statusline.cursor.hooks.release_failed".
    static void release(const QUuid& owner);

    // The same, on the registration's own worker thread, in the order of the calls, so the
    // GUI thread never waits for the file lock. onFailure runs on the GUI thread.
    static void acquireInBackground(const QUuid& owner, std::function<void(const Error&)> onFailure);
    static void releaseInBackground(const QUuid& owner);
    // Blocks until every background call queued before it has run.
    static void waitForBackgroundWork();

    static int ownerCount();

    static QString hooksConfigPath();
    static QString hooksLockPath();
    static QString scriptsDirectoryPath();
    static QString ownerRecordsDirectoryPath();

    // The script texts, byte for byte as they are written and compared.
    static QByteArray hookScript();
    static QByteArray stopScript();
    static QByteArray lifecycleScript();

    // How long an edit waits for another holder of the file lock before giving up.
    static std::chrono::milliseconds lockTimeout();
    static void setLockTimeoutForTesting(std::chrono::milliseconds timeout);
};

} // namespace zenquil
