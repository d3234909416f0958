#include "Platform/Tracing/TraceFileReader.h"

#include "Support/AgentFileOpen.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// Up to maxBytes from the descriptor's position; nothing on a read error.
std::optional<QByteArray> readUpTo(int fd, qint64 maxBytes)
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        const qint64 want = std::min<qint64>(sizeof buffer, maxBytes - bytes.size());
        const ssize_t got = ::read(fd, buffer, std::size_t(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

QByteArrayView withoutCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

std::optional<TraceFileReader::Contents> TraceFileReader::read(const QString& path, qint64 maxBytes)
{
    const int fd = AgentFileOpen::open(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const qint64 size = qint64(st.st_size);
    Contents contents;
    contents.truncated = size > maxBytes;
    std::optional<QByteArray> head;
    std::optional<QByteArray> newest;
    if (contents.truncated) {
        // One byte more than the bound: a first line of exactly the bound ends in its break there.
        head = readUpTo(fd, kFirstLineBytes + 1);
        if (head && ::lseek(fd, off_t(size - maxBytes), SEEK_SET) >= 0)
            newest = readUpTo(fd, maxBytes);
    } else {
        // The writer may append meanwhile; what it adds past the bound is not read.
        newest = readUpTo(fd, maxBytes);
        if (newest)
            head = newest->first(std::min<qsizetype>(newest->size(), kFirstLineBytes + 1));
    }
    ::close(fd); // a failed close changes nothing for a reader
    if (!head || !newest)
        return std::nullopt;
    contents.bytesRead = newest->size();
    const qsizetype headEnd = head->indexOf('\n');
    if (headEnd >= 0 && headEnd <= kFirstLineBytes)
        contents.firstLine = withoutCarriageReturn(QByteArrayView(*head).first(headEnd)).toByteArray();
    else if (headEnd < 0 && head->size() <= kFirstLineBytes && !contents.truncated)
        contents.firstLine = withoutCarriageReturn(*head).toByteArray(); // a file of one line without its break
    if (contents.truncated) {
        // The first line is most likely a part of one: it starts after the first line break.
        const qsizetype lineEnd = newest->indexOf('\n');
        newest->remove(0, lineEnd < 0 ? newest->size() : lineEnd + 1);
    }
    contents.newest = std::move(*newest);
    return contents;
}

TraceFileReader::Lines TraceFileReader::lines(QByteArrayView bytes)
{
    Lines result;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = withoutCarriageReturn(bytes.sliced(start, end - start));
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (std::optional<QString> text = decodeUtf8(line))
            result.lines.append(std::move(*text));
        else
            ++result.damaged;
    }
    return result;
}

std::optional<QString> TraceFileReader::decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zenquil
