#include "Services/Dashboards/DashboardFileReader.h"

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

// Opened without blocking and only when it is a regular file; -1 otherwise. Its size in size.
int openRegular(const QString& path, qint64& size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = qint64(st.st_size);
    return fd;
}

} // namespace

std::optional<QByteArray> DashboardFileReader::readRegularFile(const QString& path, qint64 maxBytes)
{
    qint64 size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes = readUpTo(fd, maxBytes);
    ::close(fd); // a failed close changes nothing for a reader
    return bytes;
}

std::optional<QString> DashboardFileReader::decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<DashboardFileReader::Text> DashboardFileReader::readNewestUtf8Text(const QString& path, qint64 maxBytes)
{
    qint64 size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return std::nullopt;
    const bool truncated = size > maxBytes;
    std::optional<QByteArray> bytes;
    if (!truncated || ::lseek(fd, size - maxBytes, SEEK_SET) >= 0)
        bytes = readUpTo(fd, maxBytes);
    ::close(fd);
    if (!bytes)
        return std::nullopt;
    Text result;
    result.truncated = truncated;
    result.bytesRead = bytes->size();
    if (truncated) {
        // The first line is most likely a part of one: it starts after the first line break.
        const qsizetype lineEnd = bytes->indexOf('\n');
        bytes->remove(0, lineEnd < 0 ? bytes->size() : lineEnd + 1);
    }
    std::optional<QString> text = decodeUtf8(*bytes);
    if (!text)
        return std::nullopt;
    result.text = std::move(*text);
    return result;
}

} // namespace zenquil
