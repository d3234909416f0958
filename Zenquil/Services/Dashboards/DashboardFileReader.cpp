#include "Services/Dashboards/DashboardFileReader.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

std::optional<QByteArray> DashboardFileReader::readRegularFile(const QString& path, std::optional<qint64> maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray bytes;
        bool failed = false;
        char buffer[65536];
        while (!maxBytes || bytes.size() < *maxBytes) {
            const qint64 want = maxBytes ? std::min<qint64>(sizeof buffer, *maxBytes - bytes.size()) : qint64(sizeof buffer);
            const ssize_t got = ::read(fd, buffer, std::size_t(want));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, got);
        }
        if (!failed)
            result = std::move(bytes);
    }
    ::close(fd); // a failed close changes nothing for a reader
    return result;
}

std::optional<QString> DashboardFileReader::decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> DashboardFileReader::readUtf8Text(const QString& path)
{
    const auto bytes = readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    return decodeUtf8(*bytes);
}

} // namespace zenquil
