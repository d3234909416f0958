/*
 * Reads a file afresh on each call, either whole or as lines that follow a stored offset. Each
 * read goes through openFile(), which looks at the path, opens it and checks the descriptor;
 * Opened closes that descriptor on every return. readLines() and catchUp() share the offset, the
 * identity of the followed file and the unfinished line, and pass their bytes to split(). Bytes
 * must reach split() in file order and without gaps, or lines would be joined wrongly.
 */
#include "Support/AgentFileReader.h"

#include "Support/AgentFileOpen.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zenquil {

namespace {

qint64 modificationNanoseconds(const struct stat& st)
{
    // Widened before the multiplication, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Reads up to `length` bytes at `offset`; fewer when the file ends first. -1 on an error.
qint64 readAt(int fd, qint64 offset, char* into, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        // pread may return less than asked, so the loop asks for the rest: with 100 wanted and 60
        // read, the next call asks for 40 at offset + 60.
        const ssize_t n = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

// One open file with its outcome and fstat result. It can't be copied, since two copies would
// close the same descriptor twice.
struct AgentFileReader::Opened : Outcome {
    int fd = -1;
    struct stat st {};

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Identity identity() const
    {
        return Identity{st.st_dev, st.st_ino, qint64(st.st_size), modificationNanoseconds(st)};
    }
};

AgentFileReader::AgentFileReader(QString path)
    : AgentFileReader(std::move(path), Options())
{
}

AgentFileReader::AgentFileReader(QString path, Options options)
    : path_(std::move(path))
    , options_(options)
{
}

QString AgentFileReader::reasonName(Reason reason)
{
    switch (reason) {
    case Reason::Missing: return QStringLiteral("missing");
    case Reason::Symlink: return QStringLiteral("symlink");
    case Reason::NotRegular: return QStringLiteral("not_regular");
    case Reason::TooLarge: return QStringLiteral("too_large");
    case Reason::OpenFailed: return QStringLiteral("open_failed");
    case Reason::ReadFailed: return QStringLiteral("read_failed");
    case Reason::LineTooLong: return QStringLiteral("line_too_long");
    }
    return QStringLiteral("read_failed");
}

QMap<QString, QString> AgentFileReader::warningAttributes(const QString& file, const Warning& warning)
{
    QMap<QString, QString> attributes{{QStringLiteral("file"), file},
                                      {QStringLiteral("reason"), reasonName(warning.reason)}};
    if (warning.errorNumber != 0)
        attributes.insert(QStringLiteral("errno"), QString::number(warning.errorNumber));
    return attributes;
}

void AgentFileReader::warn(Reason reason, int errorNumber)
{
    if (reason == Reason::Missing)
        return;
    // One bit per reason, so LineTooLong, with the value 6, uses bit 64. The bit is set before the
    // callback, so a read made from inside it doesn't warn again. It is set without a callback
    // too, so one installed later won't hear of that reason.
    const std::uint32_t bit = 1u << unsigned(reason);
    if (warned_ & bit)
        return;
    warned_ |= bit;
    if (onWarning)
        onWarning(Warning{reason, errorNumber});
}

void AgentFileReader::refuse(Outcome& outcome, Reason reason, int errorNumber)
{
    outcome.refusal = reason;
    outcome.errorNumber = errorNumber;
    warn(reason, errorNumber);
}

bool AgentFileReader::open(Opened& opened, Outcome& outcome)
{
    openFile(opened);
    if (opened.ok())
        return true;
    // Copies only the Outcome part; the descriptor stays with `opened`, which closes it.
    outcome = opened;
    return false;
}

void AgentFileReader::openFile(Opened& opened)
{
    if (path_.isEmpty()) {
        refuse(opened, Reason::Missing, ENOENT);
        return;
    }
    const QByteArray native = QFile::encodeName(path_);
    // A look before the open, so that a device at the path is not even opened; fstat below
    // still decides, since the path may change in between.
    struct stat before {};
    // lstat describes a link itself and stat what it points to, so the symlink test below can only
    // match for a private folder. Elsewhere a link to a regular file is read, and a dangling one
    // counts as missing.
    const int looked = options_.privateFolder ? ::lstat(native.constData(), &before) : ::stat(native.constData(), &before);
    if (looked != 0) {
        const int code = errno;
        refuse(opened, code == ENOENT || code == ENOTDIR ? Reason::Missing : Reason::OpenFailed, code);
        return;
    }
    if (S_ISLNK(before.st_mode)) {
        refuse(opened, Reason::Symlink, ELOOP);
        return;
    }
    if (!S_ISREG(before.st_mode)) {
        refuse(opened, Reason::NotRegular, 0);
        return;
    }
    // Should a FIFO or a device take the file's place after all, opening it does nothing.
    opened.fd = AgentFileOpen::open(native, O_RDONLY | (options_.privateFolder ? O_NOFOLLOW : 0));
    // ELOOP means a link at the path only when O_NOFOLLOW was given; otherwise it comes from too
    // many links on the way and stays an open error.
    if (opened.fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            refuse(opened, Reason::Missing, code);
        } else if (code == ELOOP && options_.privateFolder) {
            refuse(opened, Reason::Symlink, code);
        } else if (code == ENXIO) {
            refuse(opened, Reason::NotRegular, code); // a socket
        } else {
            refuse(opened, Reason::OpenFailed, code);
        }
        return;
    }
    if (::fstat(opened.fd, &opened.st) != 0) {
        refuse(opened, Reason::ReadFailed, errno);
        return;
    }
    if (!S_ISREG(opened.st.st_mode))
        refuse(opened, Reason::NotRegular, 0);
}

AgentFileReader::WholeRead AgentFileReader::readWhole()
{
    WholeRead result;
    Opened opened;
    if (!open(opened, result))
        return result;
    // Describes the file as it was at the open. If it grows during the read, `bytes` can be longer
    // than this size.
    result.identity = opened.identity();
    const qint64 cap = options_.maxWholeBytes;
    if (opened.st.st_size > cap) {
        refuse(result, Reason::TooLarge, EFBIG);
        return result;
    }
    // One byte more than the bound tells a file that grew past it after fstat.
    result.bytes.resize(qsizetype(std::min<qint64>(cap + 1, qint64(opened.st.st_size) + 1)));
    qint64 filled = 0;
    // A read that leaves room in the buffer has met the end of the file. A 10-byte file gets 11
    // bytes of buffer and ends after one pass; if it has grown to 30, the buffer goes from 11 to
    // 22 to 44 and the third pass ends it. The buffer starts with at least one byte, so doubling
    // always makes progress, even for an empty file.
    while (true) {
        const qint64 n = readAt(opened.fd, filled, result.bytes.data() + filled, result.bytes.size() - filled);
        if (n < 0) {
            result.bytes.clear();
            refuse(result, Reason::ReadFailed, errno);
            return result;
        }
        filled += n;
        if (filled < result.bytes.size() || filled > cap)
            break;
        // Grown since fstat, still within the bound: take more, never past cap + 1.
        result.bytes.resize(qsizetype(std::min<qint64>(cap + 1, filled * 2)));
    }
    if (filled > cap) {
        result.bytes.clear();
        refuse(result, Reason::TooLarge, EFBIG);
        return result;
    }
    result.bytes.truncate(qsizetype(filled));
    return result;
}

AgentFileReader::LineRead AgentFileReader::readLines()
{
    LineRead result;
    Opened opened;
    if (!open(opened, result))
        return result;
    const Identity identity = opened.identity();
    // A changed time alone is no restart, since appending changes it too. With nothing followed
    // yet the offset is 0, so a first read never counts as restarted.
    const bool otherFile = followed_ && (followed_->device != identity.device || followed_->inode != identity.inode);
    if (otherFile || quint64(identity.size) < offset_) {
        // Replaced under the same name, or cut: what is there now is read from its start.
        offset_ = 0;
        pending_.clear();
        dropping_ = false;
        result.restarted = true;
    }
    followed_ = identity;
    const qint64 available = identity.size - qint64(offset_);
    // At offset 100000 in a file of 500000 bytes, the default slice takes 262144 and sets `more`;
    // the next call takes the remaining 137856 and clears it.
    const qint64 wanted = std::min(available, options_.sliceBytes);
    if (wanted <= 0)
        return result;
    QByteArray slice(qsizetype(wanted), Qt::Uninitialized);
    const qint64 n = readAt(opened.fd, qint64(offset_), slice.data(), wanted);
    if (n < 0) {
        refuse(result, Reason::ReadFailed, errno);
        return result;
    }
    offset_ += quint64(n);
    result.bytesRead = n;
    // A short read also clears `more`, so a file cut during the read can't keep the caller
    // looping. Growth after the open is left to the next call.
    result.more = n == wanted && qint64(offset_) < identity.size;
    split(slice.constData(), qsizetype(n), result);
    return result;
}

AgentFileReader::LineRead AgentFileReader::catchUp()
{
    // Done before the open, so after a refusal the next readLines() begins at the start of the
    // file.
    reset();
    LineRead result;
    Opened opened;
    if (!open(opened, result))
        return result;
    const Identity identity = opened.identity();
    followed_ = identity;
    const qint64 size = identity.size;
    // One byte before the window shows whether its first line starts inside it.
    const qint64 start = std::max<qint64>(0, size - options_.catchUpWindowBytes - 1);
    QByteArray window(qsizetype(size - start), Qt::Uninitialized);
    const qint64 n = readAt(opened.fd, start, window.data(), window.size());
    if (n < 0) {
        refuse(result, Reason::ReadFailed, errno);
        return result;
    }
    window.truncate(qsizetype(n));
    // Counts the bytes really read, so readLines() goes on exactly where this window ended.
    offset_ = quint64(start + n);
    result.bytesRead = n;
    qsizetype from = 0;
    if (start > 0) {
        // The bytes up to the first newline belong to a line that began before the window.
        const qsizetype first = window.indexOf('\n');
        if (first < 0) {
            // The whole window lies inside one line. The later read that meets its newline counts
            // it in droppedLines.
            dropping_ = true;
            warn(Reason::LineTooLong, 0);
            return result;
        }
        from = first + 1;
    }
    split(window.constData() + from, window.size() - from, result);
    return result;
}

void AgentFileReader::reset()
{
    offset_ = 0;
    followed_.reset();
    pending_.clear();
    dropping_ = false;
}

// Walks the data newline by newline, carrying pending_ and dropping_ over from the previous read.
// While dropping_ is set, pending_ is empty. For "a\n\nbc" it returns "a", skips the empty line
// and keeps "bc" pending. A carriage return before a newline stays in the line.
void AgentFileReader::split(const char* data, qsizetype size, LineRead& into)
{
    const qsizetype cap = options_.maxLineBytes;
    qsizetype start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size_t(size - start));
        if (!found) {
            // The unfinished line: kept up to the bound, then dropped until its newline.
            if (dropping_)
                return;
            const qsizetype rest = size - start;
            // The bound covers the part already kept and the new bytes together: 60000 pending and
            // 6000 more exceed the default 65536, while exactly 65536 is kept.
            if (pending_.size() + rest > cap) {
                pending_.clear();
                pending_.squeeze();
                dropping_ = true;
                warn(Reason::LineTooLong, 0);
                return;
            }
            pending_.append(data + start, rest);
            return;
        }
        const qsizetype end = static_cast<const char*>(found) - data;
        into.sawNewline = true;
        const qsizetype length = end - start;
        if (dropping_) {
            // The newline ends the dropped line. Its warning was raised when dropping began, so
            // here it is only counted.
            dropping_ = false;
            ++into.droppedLines;
        } else if (pending_.size() + length > cap) {
            // The newline is already in hand, so the long line ends here and dropping_ needn't be
            // set.
            pending_.clear();
            ++into.droppedLines;
            warn(Reason::LineTooLong, 0);
        } else if (pending_.size() + length > 0) {
            // A line that lies wholly in this data is copied straight from it. One begun in an
            // earlier read is joined first, so "ab" pending and "cd" now give "abcd", and the
            // exchange leaves pending_ empty for the next line.
            if (pending_.isEmpty()) {
                into.lines.append(QByteArray(data + start, length));
            } else {
                pending_.append(data + start, length);
                into.lines.append(std::exchange(pending_, QByteArray()));
            }
        }
        start = end + 1;
    }
}

} // namespace zenquil
