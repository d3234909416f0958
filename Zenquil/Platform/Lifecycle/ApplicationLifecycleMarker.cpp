/*
 * Keeps one JSON marker that tells whether a launch is still running or has quit cleanly, and
 * derives the previous run's verdict from what the marker held before this call changed it.
 * record() takes an exclusive lock, reads and decodes the marker, maps its state to a verdict,
 * then replaces the marker or refuses to. A launch passes Running first and Clean at its end, with
 * the same launchID both times. If the Clean call never comes, "running" stays behind and the next
 * launch reports an unclean exit.
 */
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"

#include "Platform/Settings/PersistenceHelpers.h"
#include "Support/Date.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

using WriteResult = ApplicationLifecycleMarkerWriteResult;

// decodeMarker() accepts this number only. Raising it turns every marker already on disk into no
// marker, so the next launch reports Unknown.
constexpr qint64 kSchemaVersion = 1;

// The file's timestamp is not kept here, since no decision depends on it.
struct Marker {
    ApplicationLifecycleState state;
    QUuid launchID;
};

// Closes the lock file on every way out; closing also drops the flock.
class LockFile {
public:
    // O_CLOEXEC matters for the lock: a program started meanwhile would otherwise inherit the
    // descriptor and could keep the flock held after this process died. O_NOFOLLOW makes the open
    // fail if the path itself is a symbolic link.
    explicit LockFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~LockFile()
    {
        if (fd_ < 0)
            return;
        if (locked_)
            ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Needs isOpen(). Waits without a time limit; a signal that interrupts the wait only restarts
    // it, and any other error returns false.
    bool lockExclusive()
    {
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
        return locked_;
    }

private:
    int fd_;
    bool locked_ = false;
};

// The whole content of a regular file; nothing when it is missing or cannot be read.
std::optional<QByteArray> readWhole(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Tested on the open descriptor rather than the path, so the file checked is the file read. A
    // directory also opens read-only and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    char buffer[4096];
    // A read may return less than asked, so only 0 ends the loop. An error drops the bytes
    // gathered so far, and half a document never reaches the decoder.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

// A marker of another schema, or one that lacks a key or has a key of the wrong type, is
// no marker at all.
std::optional<Marker> decodeMarker(const QByteArray& data)
{
    const auto object = JsonReader::parseObject(data);
    if (!object)
        return std::nullopt;
    JsonDecoder d(*object);
    const qint64 schemaVersion = d.requireInt(u"schemaVersion");
    const QString stateText = d.requireString(u"state");
    const QString launchIDText = d.requireString(u"launchID");
    // Checked for presence and type only; the value is dropped.
    d.requireDouble(u"timestamp");
    if (!d.ok() || schemaVersion != kSchemaVersion)
        return std::nullopt;
    const auto state = applicationLifecycleStateFromRawValue(stateText);
    const auto launchID = Uuid::parse(launchIDText);
    if (!state || !launchID)
        return std::nullopt;
    return Marker{*state, *launchID};
}

// Keys and value types must stay in step with decodeMarker(), which rejects the whole marker over
// a single difference.
QByteArray encodeMarker(ApplicationLifecycleState state, const QUuid& launchID)
{
    JsonWriter w;
    w.beginObject();
    w.field("schemaVersion", kSchemaVersion);
    w.field("state", applicationLifecycleStateRawValue(state));
    w.field("launchID", Uuid::format(launchID));
    w.field("timestamp", Date::now());
    w.endObject();
    return w.take();
}

} // namespace

QString applicationLifecycleStateRawValue(ApplicationLifecycleState state)
{
    switch (state) {
    case ApplicationLifecycleState::Running: return QStringLiteral("running");
    case ApplicationLifecycleState::Clean: return QStringLiteral("clean");
    }
    // Reached only by a value outside the enum; "running" is the text a later launch reads as
    // unclean.
    return QStringLiteral("running");
}

std::optional<ApplicationLifecycleState> applicationLifecycleStateFromRawValue(QStringView raw)
{
    // Compares with the texts written above, so each spelling exists once. The match is exact:
    // "Running" gives nothing. A new state must be added to this list too, or its markers will not
    // decode.
    for (auto state : {ApplicationLifecycleState::Running, ApplicationLifecycleState::Clean}) {
        if (raw == applicationLifecycleStateRawValue(state))
            return state;
    }
    return std::nullopt;
}

QString previousApplicationExitRawValue(PreviousApplicationExit exit)
{
    switch (exit) {
    case PreviousApplicationExit::Clean: return QStringLiteral("clean");
    case PreviousApplicationExit::Unclean: return QStringLiteral("unclean");
    case PreviousApplicationExit::Unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

QString applicationLifecycleMarkerWriteResultRawValue(ApplicationLifecycleMarkerWriteResult result)
{
    switch (result) {
    case WriteResult::Written: return QStringLiteral("written");
    case WriteResult::OwnershipMismatch: return QStringLiteral("ownership_mismatch");
    case WriteResult::WriteFailed: return QStringLiteral("write_failed");
    }
    return QStringLiteral("write_failed");
}

ApplicationLifecycleRecordResult ApplicationLifecycleMarker::record(ApplicationLifecycleState state,
                                                                    const QUuid& launchID)
{
    // Empty without a writable data folder, which the folder overload reports as unavailable.
    return record(state, launchID, PersistenceHelpers::appSupportDirectory());
}

ApplicationLifecycleRecordResult ApplicationLifecycleMarker::record(ApplicationLifecycleState state,
                                                                    const QUuid& launchID,
                                                                    const QString& applicationFolder)
{
    const ApplicationLifecycleRecordResult unavailable{PreviousApplicationExit::Unknown, WriteResult::WriteFailed};
    if (applicationFolder.isEmpty() || !PrivateFile::ensureDirectory(applicationFolder))
        return unavailable;
    // Drops a trailing slash, so "/a/b/" gives "/a/b/app-lifecycle.json".
    const QString folder = QDir::cleanPath(applicationFolder);
    const QString markerPath = folder + QLatin1Char('/') + QLatin1String(kMarkerFileName);

    // Held until this function returns, on whichever path. The lock has its own file, which
    // nothing here rewrites, so instances meet on the same file however the marker gets replaced.
    LockFile lock(folder + QLatin1Char('/') + QLatin1String(kLockFileName));
    if (!lock.isOpen() || !lock.lockExclusive())
        return unavailable;

    // From here to the end the read, the decision and the write are one unit for every
    // instance that shares the folder.
    std::optional<Marker> marker;
    if (const auto data = readWhole(markerPath))
        marker = decodeMarker(*data);

    // The verdict describes the marker as found, even when it is this launch's own: a Clean call
    // that finds its own "running" gets Unclean, so only the Running call at launch tells about
    // the previous run.
    ApplicationLifecycleRecordResult result;
    if (!marker)
        result.previousExit = PreviousApplicationExit::Unknown;
    else if (marker->state == ApplicationLifecycleState::Clean)
        result.previousExit = PreviousApplicationExit::Clean;
    else
        result.previousExit = PreviousApplicationExit::Unclean;

    // A clean exit may only close this launch's own marker: a later launch that took the
    // marker over keeps its "running".
    if (state == ApplicationLifecycleState::Clean && (!marker || marker->launchID != launchID)) {
        // Example: A writes "running", then B starts and takes the marker over. When A quits, the
        // stored launchID is B's, so A changes nothing. Without a marker Clean is refused as well,
        // so it never creates one.
        result.writeResult = WriteResult::OwnershipMismatch;
        return result;
    }

    const QByteArray bytes = encodeMarker(state, launchID);
    // An empty encoding counts as a failure instead of blanking the marker. previousExit stays
    // valid even when the write fails.
    result.writeResult = !bytes.isEmpty() && PrivateFile::write(markerPath, bytes) ? WriteResult::Written
                                                                                   : WriteResult::WriteFailed;
    return result;
}

} // namespace zenquil
