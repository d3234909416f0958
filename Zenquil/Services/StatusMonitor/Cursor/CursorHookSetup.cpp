/*
 * Installs and removes three shell scripts and their entries in the hooks.json of Cursor's folder,
 * shared by the owners in this process and by other running copies. The first owner to acquire
 * installs, later ones only join the set, and the last release uninstalls, with ownershipLock held
 * throughout. Between processes, a flock on one lock file covers the changes to scripts and
 * entries, while locked owner records tell the last copy that it may clean up. The background
 * calls share one serial queue, so a release queued after an acquire also runs after it.
 */
#include "Services/StatusMonitor/Cursor/CursorHookSetup.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/AgentFileOpen.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFile.h"
#include "Support/SerialQueue.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zenquil {

namespace {

using Error = CursorHookSetup::Error;

// Read bounds: 8388608 bytes for hooks.json and 65536 for one script. Our own scripts have to stay
// below theirs to be comparable with what is on disk.
constexpr qint64 kMaxConfigBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxScriptBytes = 64 * 1024;

// Plain constants: callable before (and after) the dynamic initialisation of other files.
constexpr QLatin1StringView kHookScriptName("zenquil-cursor-hook.sh");
constexpr QLatin1StringView kStopScriptName("zenquil-cursor-stop-hook.sh");
constexpr QLatin1StringView kLifecycleScriptName("zenquil-cursor-lifecycle-hook.sh");

// Ties a Cursor event to a script. The name both forms the command and lets installHookEntry
// recognise an entry that is already there.
struct Registration {
    const char* event;
    QLatin1StringView scriptName;
};
// The order in which entries are added and removed.
constexpr Registration kRegistrations[] = {
    {"beforeSubmitPrompt", kLifecycleScriptName},
    {"afterAgentResponse", kHookScriptName},
    {"stop", kStopScriptName},
};

// Gives for example "./hooks/zenquil-cursor-stop-hook.sh". removeHookEntries compares this text
// exactly, so entries written in one form are no longer removed once the form changes.
QString commandFor(QLatin1StringView scriptName) { return QStringLiteral("./hooks/") + scriptName; }

// The payload goes to a temporary name first (".hook.json.4321" in shell 4321) and is then renamed
// within the folder, so a reader finds the old or the new payload, never half of one. Without the
// folder variable the input is still drained, so that the sender can finish writing, and the
// script ends with 0 even when copying failed.
QByteArray copyingScript(const char* temporaryName, const char* fileName)
{
    return QByteArray("#!/bin/bash\n"
                      "umask 077\n"
                      "if [ -n \"$ZENQUIL_CURSOR_HOOK_DIR\" ]; then\n"
                      "  temporary=\"$ZENQUIL_CURSOR_HOOK_DIR/")
        + temporaryName
        + ".$$\"\n"
          "  if cat > \"$temporary\"; then\n"
          "    mv -f \"$temporary\" \"$ZENQUIL_CURSOR_HOOK_DIR/"
        + fileName
        + "\"\n"
          "  else\n"
          "    rm -f \"$temporary\"\n"
          "  fi\n"
          "else\n"
          "  cat > /dev/null\n"
          "fi\n"
          "exit 0\n";
}

// One per process. The owners and the owner record change only under ownershipLock; the timeout is
// atomic because it is set without that lock.
struct State {
    std::mutex ownershipLock;
    QSet<QUuid> activeOwners;
    // This process's owner record, open and locked while it has owners.
    int ownerRecordFd = -1;
    QByteArray ownerRecordPath;
    std::atomic<qint64> lockTimeoutMs{5000};
    // Last, so it is destroyed first: jobs still queued at exit run while the rest exists.
    SerialQueue queue;
};

// Built on first use, which the language makes safe when several threads get here at once.
State& hookState()
{
    static State instance;
    return instance;
}

void recordHookSpan(const QString& name, const SpanAttributes& attributes)
{
    TracingService::shared().record(name, attributes);
}

// The code indexes the table, so it has to be 1 to 5. Codes 2 and 3 come from install, 4 and 5
// from uninstall: the texts are the same, and only the code tells the two apart.
Error setupError(int code)
{
    static const char* const messages[] = {
        "",
        "Cursor hooks configuration is not valid JSON",
        "Could not open Cursor hooks lock",
        "Could not lock Cursor hooks configuration",
        "Could not open Cursor hooks lock",
        "Could not lock Cursor hooks configuration",
    };
    return {QString::fromLatin1(CursorHookSetup::kDomain), code, QString::fromLatin1(messages[code])};
}

// The code is an errno value where the caller has one, otherwise 0.
Error fileError(const QString& message, int code = 0) { return {QStringLiteral("FileSystem"), code, message}; }

QString homeFolder()
{
    // Cleaning drops a trailing slash, so "/home/u/" and "/home/u" lead to the same paths.
    return QDir::cleanPath(QFile::decodeName(qgetenv("HOME")));
}

QString cursorFolder()
{
    const QString home = homeFolder();
    // An unset HOME would otherwise name a folder relative to wherever we run.
    if (home.isEmpty() || !home.startsWith(QLatin1Char('/')))
        return {};
    return home + QStringLiteral("/.cursor");
}

QString inCursorFolder(const QString& name)
{
    // An empty folder stays empty; joining it anyway would name a file at the root, such as
    // "/hooks.json".
    const QString folder = cursorFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// The lock file descriptor, locked; released and closed when it goes.
class FileLock {
public:
    // Takes over a descriptor that is already locked; the caller must not close it afterwards.
    explicit FileLock(int fd)
        : fd_(fd)
    {
    }
    ~FileLock()
    {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would close the descriptor twice, and by the second time the number may belong to
    // another open file.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

int openLockFile()
{
    const QString path = CursorHookSetup::hooksLockPath();
    if (path.isEmpty()) {
        // Sets errno as a failed open would, so both ways to -1 look alike.
        errno = ENOENT;
        return -1;
    }
    // In Cursor's folder: what stands at the path is opened without effect.
    return AgentFileOpen::open(QFile::encodeName(path), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

// flock has no time limit of its own, so this tries without blocking every 10 ms: about 500 tries
// in 5000 ms, and at least one with a timeout of zero. On false the descriptor is still open and
// the caller closes it.
bool lockWithin(int fd, std::chrono::milliseconds timeout)
{
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Only a lock held elsewhere is worth waiting for; other errors end the wait at once.
        if (errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// --- owner records -------------------------------------------------------------------------

std::optional<Error> createOwnerRecord(State& s)
{
    // One record stands for the whole process, however many owners it has.
    if (s.ownerRecordFd >= 0)
        return std::nullopt;
    const QString folder = CursorHookSetup::ownerRecordsDirectoryPath();
    QString error;
    if (!PrivateFile::ensureDirectory(folder, &error))
        return fileError(error);
    // The fresh UUID together with O_EXCL means that a record is never an existing file taken over
    // from another copy.
    const QByteArray path =
        QFile::encodeName(folder + QLatin1Char('/') + Uuid::format(QUuid::createUuid()) + QStringLiteral(".owner"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError(QStringLiteral("Cannot create owner record: ") + PrivateFile::errorText(errno), errno);
    // The lock lives as long as this process holds the descriptor, a crash included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since unlink and close may overwrite errno.
        const int code = errno;
        ::unlink(path.constData());
        ::close(fd);
        return fileError(QStringLiteral("Cannot lock owner record: ") + PrivateFile::errorText(code), code);
    }
    // Nothing here reads the number back: the lock, not the content, shows that a copy is alive.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    (void)!::write(fd, pid.constData(), size_t(pid.size()));
    // From here on the descriptor stays open until dropOwnerRecord; closing it earlier would
    // release the lock and make this copy look ended.
    s.ownerRecordFd = fd;
    s.ownerRecordPath = path;
    return std::nullopt;
}

// Does nothing without a record. The name is removed before the descriptor is closed, so the
// record is not left lying there unlocked.
void dropOwnerRecord(State& s)
{
    if (s.ownerRecordFd < 0)
        return;
    ::unlink(s.ownerRecordPath.constData());
    ::close(s.ownerRecordFd);
    s.ownerRecordFd = -1;
    s.ownerRecordPath.clear();
}

// Records of other copies whose lock is still held; records left by copies that ended are
// removed on the way.
int liveOtherOwnerRecords()
{
    // Needs the setup lock. install creates and locks its record under the same lock, so a record
    // is not met here between those two steps, when it would pass for one left behind.
    const QByteArray folder = QFile::encodeName(CursorHookSetup::ownerRecordsDirectoryPath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // On success the stream owns dirFd and closedir closes it; only after a failure is it ours to
    // close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int live = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(".owner"))
            continue;
        // A FIFO named like a record must not hold the setup for ever.
        const int fd = AgentFileOpen::openAt(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Getting the lock proves that the copy which held it has ended. With one record of a
        // running copy and one of a crashed copy, the second is deleted and the result is 1. A
        // lock that fails for another reason neither counts nor deletes.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        else if (errno == EWOULDBLOCK)
            ++live;
        ::close(fd);
    }
    ::closedir(dir);
    return live;
}

// --- hooks.json ----------------------------------------------------------------------------

// Writes through a link (a dotfiles checkout), so the user's link stays a link.
QString writeTarget(const QString& path)
{
    // A hooks.json linked to "/dotfiles/cursor.json" gives that file. A link whose target does not
    // exist has no canonical path, so the link's own path is returned.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

std::optional<Error> writeConfig(const QJsonObject& configuration)
{
    JsonWriter::Options options;
    options.sortedKeys = true;
    options.pretty = true;
    QByteArray text = JsonWriter::write(QJsonValue(configuration), options);
    // Checked before the newline is added, otherwise a failed encoding would replace the user's
    // configuration with an empty line.
    if (text.isEmpty())
        return fileError(QStringLiteral("Could not encode the Cursor hooks configuration"));
    text += '\n';
    PrivateFile::Options fileOptions;
    // The file may be the user's own, so its permissions are kept when it is replaced.
    fileOptions.keepExistingMode = true;
    QString error;
    if (!PrivateFile::write(writeTarget(CursorHookSetup::hooksConfigPath()), text, fileOptions, &error))
        return fileError(error);
    return std::nullopt;
}

// Returns whether hooks changed. A missing or null event starts from an empty list, and existing
// entries stay in front of ours.
bool installHookEntry(QJsonObject& hooks, const QString& event, const QString& command, QLatin1StringView scriptName)
{
    const QJsonValue current = hooks.value(event);
    QJsonArray entries;
    if (current.isArray())
        entries = current.toArray();
    else if (!current.isUndefined() && !current.isNull())
        return false; // someone else's shape: never replaced by ours
    for (const QJsonValue& entry : std::as_const(entries)) {
        // The script name may stand anywhere in the command, so an entry the user moved to another
        // path or gave arguments still counts as ours and is not doubled. Entries that are not
        // objects simply do not match.
        const QJsonValue existing = entry.toObject().value(QStringLiteral("command"));
        if (existing.isString() && existing.toString().contains(scriptName))
            return false;
    }
    entries.append(QJsonObject{{QStringLiteral("command"), command}});
    hooks.insert(event, entries);
    return true;
}

// Unlike installHookEntry this wants the exact command, so an entry the user changed stays.
// Duplicates of ours all go, and an event that held nothing else keeps an empty list.
bool removeHookEntries(QJsonObject& hooks, const QString& event, const QString& command)
{
    const QJsonValue current = hooks.value(event);
    if (!current.isArray())
        return false;
    QJsonArray kept;
    bool dropped = false;
    for (const QJsonValue& entry : current.toArray()) {
        const QJsonValue existing = entry.toObject().value(QStringLiteral("command"));
        if (entry.isObject() && existing.isString() && existing.toString() == command) {
            dropped = true;
            continue;
        }
        kept.append(entry);
    }
    if (dropped)
        hooks.insert(event, kept);
    return dropped;
}

// A script that already has the right bytes is not written again.
std::optional<Error> writeScript(const QString& path, const QByteArray& content)
{
    const PrivateFile::ReadResult existing = PrivateFile::readBounded(path, kMaxScriptBytes);
    if (existing.status == PrivateFile::ReadResult::Status::Read && existing.bytes == content)
        return std::nullopt;
    PrivateFile::Options options;
    // Executable, because the entry in hooks.json names the script itself as the command.
    options.mode = 0755;
    QString error;
    if (!PrivateFile::write(path, content, options, &error))
        return fileError(error);
    return std::nullopt;
}

struct Script {
    QString name;
    QByteArray text;
};

QList<Script> scriptsInWriteOrder()
{
    return {{QString(kHookScriptName), CursorHookSetup::hookScript()},
            {QString(kStopScriptName), CursorHookSetup::stopScript()},
            {QString(kLifecycleScriptName), CursorHookSetup::lifecycleScript()}};
}

QString scriptPath(const QString& name) { return CursorHookSetup::scriptsDirectoryPath() + QLatin1Char('/') + name; }

// Under the file lock: the scripts, this copy's owner record and the entries.
std::optional<Error> install(State& s)
{
    QString error;
    const QString scripts = CursorHookSetup::scriptsDirectoryPath();
    if (scripts.isEmpty())
        return fileError(QStringLiteral("No home folder"), ENOENT);
    // Comes before the lock file is opened, since that file sits in the parent of this folder and
    // needs the parent to exist.
    if (!PrivateFile::ensureDirectory(scripts, &error))
        return fileError(error);
    const int fd = openLockFile();
    if (fd < 0)
        return setupError(2);
    // FileLock does not own the descriptor yet, so this path closes it by hand.
    if (!lockWithin(fd, CursorHookSetup::lockTimeout())) {
        ::close(fd);
        return setupError(3);
    }
    const FileLock lock(fd);

    // Made before the setup lock is released, so that another copy's uninstall finds it and leaves
    // the shared entries alone.
    if (std::optional<Error> failed = createOwnerRecord(s))
        return failed;
    // After a failure the process has no owner, and a record left locked would keep other copies
    // from cleaning up.
    const auto fail = [&s](Error e) {
        dropOwnerRecord(s);
        return std::optional<Error>(std::move(e));
    };
    // Scripts come before the entries, so that a new entry does not name a script that is not
    // there yet.
    for (const Script& script : scriptsInWriteOrder()) {
        if (std::optional<Error> failed = writeScript(scriptPath(script.name), script.text))
            return fail(*failed);
    }

    // Used as it stands when there is no hooks.json.
    QJsonObject configuration{{QStringLiteral("version"), 1}, {QStringLiteral("hooks"), QJsonObject()}};
    const PrivateFile::ReadResult read = PrivateFile::readBounded(CursorHookSetup::hooksConfigPath(), kMaxConfigBytes);
    // An existing file that cannot be read or parsed ends the installation here, instead of being
    // replaced by the fresh configuration above.
    if (read.status == PrivateFile::ReadResult::Status::Failed)
        return fail(fileError(read.error));
    if (read.status == PrivateFile::ReadResult::Status::Read) {
        const std::optional<QJsonObject> parsed = JsonReader::parseObject(read.bytes);
        if (!parsed)
            return fail(setupError(1));
        configuration = *parsed;
    }

    // With a "hooks" of another shape the call still succeeds: scripts and owner record are in
    // place, but no entries are added.
    const QJsonValue hooksValue = configuration.value(QStringLiteral("hooks"));
    // A "hooks" of another shape is the user's: it is not ours to replace.
    if (!hooksValue.isObject() && !hooksValue.isUndefined() && !hooksValue.isNull())
        return std::nullopt;
    QJsonObject hooks = hooksValue.toObject();
    bool changed = false;
    for (const Registration& registration : kRegistrations) {
        // The |= evaluates the call each time, so a change for the first event does not skip the
        // other two.
        changed |= installHookEntry(hooks, QString::fromLatin1(registration.event), commandFor(registration.scriptName),
                                    registration.scriptName);
    }
    // Without a change the file is not rewritten, which leaves the user's formatting as it is.
    if (!changed)
        return std::nullopt;
    configuration.insert(QStringLiteral("hooks"), hooks);
    // A version the user's file already states is kept.
    if (!configuration.contains(QStringLiteral("version")))
        configuration.insert(QStringLiteral("version"), 1);
    if (std::optional<Error> failed = writeConfig(configuration))
        return fail(*failed);
    return std::nullopt;
}

// release returns nothing, so a trace span is the only report of a failure. The count is 0 because
// uninstall runs only after the last owner has left.
void recordReleaseFailure(const Error& error)
{
    recordHookSpan(QStringLiteral("statusline.cursor.hooks.release_failed"),
           {{QStringLiteral("owner_count"), QStringLiteral("0")}, {QStringLiteral("error"), error.message}});
}

// Under the file lock: this copy's record goes; the entries and scripts go too unless another
// live copy still holds a record.
void uninstall(State& s)
{
    const int fd = openLockFile();
    // Without the setup lock the entries and scripts stay untouched, but the record still goes, so
    // that this copy no longer counts as alive.
    if (fd < 0) {
        dropOwnerRecord(s);
        recordReleaseFailure(setupError(4));
        return;
    }
    if (!lockWithin(fd, CursorHookSetup::lockTimeout())) {
        ::close(fd);
        dropOwnerRecord(s);
        recordReleaseFailure(setupError(5));
        return;
    }
    const FileLock lock(fd);
    // Has to come before the count: the record is locked through another descriptor, so our own
    // would be taken for a live copy.
    dropOwnerRecord(s);
    if (const int others = liveOtherOwnerRecords(); others > 0) {
        recordHookSpan(QStringLiteral("statusline.cursor.hooks.kept_for_other_instances"),
               {{QStringLiteral("owner_count"), QStringLiteral("0")},
                {QStringLiteral("instance_count"), QString::number(others)}});
        return;
    }

    const PrivateFile::ReadResult read = PrivateFile::readBounded(CursorHookSetup::hooksConfigPath(), kMaxConfigBytes);
    // Unlike in install, a missing file is reported as a failure here, and the work ends before
    // any script is removed.
    if (read.status != PrivateFile::ReadResult::Status::Read) {
        recordReleaseFailure(fileError(read.status == PrivateFile::ReadResult::Status::Missing
                                           ? QStringLiteral("Cannot open file: ") + PrivateFile::errorText(ENOENT)
                                           : read.error,
                                       read.status == PrivateFile::ReadResult::Status::Missing ? ENOENT : 0));
        return;
    }
    // Accepts any JSON value. One that is not an object becomes an empty object, so nothing is
    // written back and only the scripts are removed.
    const std::optional<QJsonValue> parsed = JsonReader::parse(read.bytes);
    if (!parsed) {
        recordReleaseFailure(setupError(1));
        return;
    }
    QJsonObject configuration = parsed->toObject();
    const QJsonValue hooksValue = configuration.value(QStringLiteral("hooks"));
    QJsonObject hooks = hooksValue.toObject();
    bool changed = false;
    if (hooksValue.isObject()) {
        for (const Registration& registration : kRegistrations)
            changed |= removeHookEntries(hooks, QString::fromLatin1(registration.event),
                                         commandFor(registration.scriptName));
    }
    // Entries go before the scripts they run. If writing fails, the scripts stay too, and the
    // remaining entries still find them.
    if (changed) {
        configuration.insert(QStringLiteral("hooks"), hooks);
        if (std::optional<Error> failed = writeConfig(configuration)) {
            recordReleaseFailure(*failed);
            return;
        }
    }
    // Only scripts exactly as we wrote them; one the user edited stays.
    for (const Script& script : scriptsInWriteOrder()) {
        const QString path = scriptPath(script.name);
        const PrivateFile::ReadResult existing = PrivateFile::readBounded(path, kMaxScriptBytes);
        if (existing.status == PrivateFile::ReadResult::Status::Read && existing.bytes == script.text)
            QFile::remove(path);
    }
    recordHookSpan(QStringLiteral("statusline.cursor.hooks.released"), {{QStringLiteral("owner_count"), QStringLiteral("0")}});
}

} // namespace

// Acquiring twice with the same owner is harmless. A second owner waits on ownershipLock until the
// first installation is finished. After a failure the owner is not added, so the next acquire
// tries to install again.
std::optional<CursorHookSetup::Error> CursorHookSetup::acquire(const QUuid& owner)
{
    State& s = hookState();
    const std::lock_guard guard(s.ownershipLock);
    if (s.activeOwners.contains(owner))
        return std::nullopt;
    if (s.activeOwners.isEmpty()) {
        if (std::optional<Error> failed = install(s))
            return failed;
    }
    s.activeOwners.insert(owner);
    recordHookSpan(QStringLiteral("statusline.cursor.hooks.owner_acquired"),
           {{QStringLiteral("owner_count"), QString::number(s.activeOwners.size())}});
    return std::nullopt;
}

void CursorHookSetup::release(const QUuid& owner)
{
    State& s = hookState();
    const std::lock_guard guard(s.ownershipLock);
    // With owners A and B, releasing A only shrinks the set, and releasing B uninstalls. Releasing
    // B once more finds nothing to remove and returns, although the set is empty.
    if (!s.activeOwners.remove(owner) || !s.activeOwners.isEmpty())
        return;
    uninstall(s);
}

// Returns at once, and success is not reported. onFailure runs later in the application object's
// thread, through its event loop, so what it refers to must still be valid then.
void CursorHookSetup::acquireInBackground(const QUuid& owner, std::function<void(const Error&)> onFailure)
{
    hookState().queue.async([owner, onFailure = std::move(onFailure)] {
        const std::optional<Error> failed = acquire(owner);
        if (!failed || !onFailure)
            return;
        // Gone at exit, when nobody is left to hear about it.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [onFailure, error = *failed] { onFailure(error); }, Qt::QueuedConnection);
    });
}

// Queued behind an acquire that has not run yet, so the release cannot overtake it and leave the
// hooks installed.
void CursorHookSetup::releaseInBackground(const QUuid& owner)
{
    hookState().queue.async([owner] { release(owner); });
}

// Blocks the caller. Failure callbacks may still be waiting in the event loop when it returns.
void CursorHookSetup::waitForBackgroundWork()
{
    hookState().queue.waitUntilDrained();
}

// Can block while an installation or removal is in progress, since both hold ownershipLock.
int CursorHookSetup::ownerCount()
{
    State& s = hookState();
    const std::lock_guard guard(s.ownershipLock);
    return int(s.activeOwners.size());
}

// This path and the three below are empty without an absolute HOME; with "/home/u" this one is
// "/home/u/.cursor/hooks.json".
QString CursorHookSetup::hooksConfigPath() { return inCursorFolder(QStringLiteral("hooks.json")); }
QString CursorHookSetup::hooksLockPath() { return inCursorFolder(QStringLiteral("zenquil-hooks.lock")); }
QString CursorHookSetup::scriptsDirectoryPath() { return inCursorFolder(QStringLiteral("hooks")); }
QString CursorHookSetup::ownerRecordsDirectoryPath() { return inCursorFolder(QStringLiteral("zenquil-hooks-owners")); }

QByteArray CursorHookSetup::hookScript() { return copyingScript(".hook.json", "hook.json"); }

QByteArray CursorHookSetup::lifecycleScript() { return copyingScript(".lifecycle.json", "lifecycle.json"); }

// Standard input can be read only once, so the payload is saved and then copied for the two files,
// each put in place by a rename. If saving or copying fails, neither file is replaced. The final
// rm clears whatever is left and, with -f, ignores the names already moved away.
QByteArray CursorHookSetup::stopScript()
{
    return QByteArrayLiteral(
        "#!/bin/bash\n"
        "umask 077\n"
        "if [ -n \"$ZENQUIL_CURSOR_HOOK_DIR\" ]; then\n"
        "  temporary=\"$ZENQUIL_CURSOR_HOOK_DIR/.stop.json.$$\"\n"
        "  attentionTemporary=\"$ZENQUIL_CURSOR_HOOK_DIR/.attention.json.$$\"\n"
        "  lifecycleTemporary=\"$ZENQUIL_CURSOR_HOOK_DIR/.lifecycle.json.$$\"\n"
        "  if cat > \"$temporary\"     && cp \"$temporary\" \"$attentionTemporary\"     && cp \"$temporary\" "
        "\"$lifecycleTemporary\"; then\n"
        "    mv -f \"$attentionTemporary\" \"$ZENQUIL_CURSOR_HOOK_DIR/attention.json\"\n"
        "    mv -f \"$lifecycleTemporary\" \"$ZENQUIL_CURSOR_HOOK_DIR/lifecycle.json\"\n"
        "  fi\n"
        "  rm -f \"$temporary\" \"$attentionTemporary\" \"$lifecycleTemporary\"\n"
        "else\n"
        "  cat > /dev/null\n"
        "fi\n"
        "exit 0\n");
}

std::chrono::milliseconds CursorHookSetup::lockTimeout()
{
    return std::chrono::milliseconds(hookState().lockTimeoutMs.load());
}

// Applies from the next wait for the lock; one already running keeps its deadline.
void CursorHookSetup::setLockTimeoutForTesting(std::chrono::milliseconds timeout)
{
    hookState().lockTimeoutMs.store(timeout.count());
}

} // namespace zenquil
