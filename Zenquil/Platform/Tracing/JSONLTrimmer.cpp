#include "Platform/Tracing/JSONLTrimmer.h"

#include "Support/PrivateFile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

bool fail(QString* error, const QString& what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, PrivateFile::errorText(code));
    return false;
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() is lazy: the text must be taken for the check to run.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The first line holding the metadata pair, with its "\n"; empty when there is none.
QByteArray metadataLine(const QByteArray& content)
{
    const QByteArrayView needle(JSONLTrimmer::kMetadataText);
    qsizetype start = 0;
    while (start <= content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        const QByteArrayView line(content.constData() + start, end - start);
        if (line.contains(needle))
            return line.toByteArray() + '\n';
        start = end + 1;
    }
    return {};
}

} // namespace

QByteArray JSONLTrimmer::trimmedContent(const QByteArray& content, qint64 maxBytes, const QString& marker,
                                        bool preserveMetadata)
{
    const QByteArray markerBytes = marker.toUtf8() + '\n';
    const QByteArray metadata = preserveMetadata && isValidUtf8(content) ? metadataLine(content) : QByteArray();
    const qint64 budget = maxBytes - markerBytes.size() - metadata.size();
    const qint64 cut = std::max<qint64>(0, content.size() - std::max<qint64>(0, budget));
    // The tail starts after the first line break at or past the cut, so it holds whole lines.
    const qsizetype newline = content.indexOf('\n', qsizetype(cut));
    const QByteArray tail = newline < 0 ? QByteArray() : content.mid(newline + 1);
    return metadata + markerBytes + tail;
}

bool JSONLTrimmer::trimIfNeeded(const QString& path, qint64 maxBytes, const QString& marker, bool preserveMetadata,
                                QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open file"), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Cannot read file attributes"), code);
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= maxBytes) {
        ::close(fd);
        return true;
    }

    QByteArray content;
    content.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(error, QStringLiteral("Cannot read file"), code);
        }
        if (n == 0)
            break;
        content.append(buffer, qsizetype(n));
    }
    ::close(fd);
    // The file may have shrunk since the size was read; only an over-long file is rewritten.
    if (content.isEmpty() || content.size() <= maxBytes)
        return true;

    return PrivateFile::write(path, trimmedContent(content, maxBytes, marker, preserveMetadata), error);
}

} // namespace zenquil
