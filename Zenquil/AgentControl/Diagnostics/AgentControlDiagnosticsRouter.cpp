#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"

#include "Platform/Settings/PersistenceHelpers.h"
#include "Support/JsonReader.h"
#include "Support/TextTrim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// Reads up to `count` bytes from the descriptor's position; false when a read fails.
bool readUpTo(int fd, qint64 count, QByteArray& out)
{
    char buffer[65536];
    qint64 remaining = count;
    while (remaining > 0) {
        const auto want = std::size_t(std::min<qint64>(qint64(sizeof buffer), remaining));
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buffer, qsizetype(got));
        remaining -= got;
    }
    return true;
}

std::optional<QByteArray> boundedBytes(int fd)
{
    struct stat st{};
    // A FIFO or device carrying a trace file's name could block or never end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 size = st.st_size;
    QByteArray bytes;
    if (size <= AgentControlDiagnosticsRouter::kWholeFileBytes) {
        // The writer may append meanwhile; what it adds past the bound is not read.
        if (!readUpTo(fd, AgentControlDiagnosticsRouter::kWholeFileBytes, bytes))
            return std::nullopt;
        return bytes;
    }
    bytes.reserve(qsizetype(AgentControlDiagnosticsRouter::kWholeFileBytes + 1));
    if (!readUpTo(fd, AgentControlDiagnosticsRouter::kHeadBytes, bytes))
        return std::nullopt;
    if (::lseek(fd, off_t(size - AgentControlDiagnosticsRouter::kTailBytes), SEEK_SET) < 0)
        return std::nullopt;
    bytes.append('\n');
    if (!readUpTo(fd, AgentControlDiagnosticsRouter::kTailBytes, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace

AgentControlDiagnosticsRouter::AgentControlDiagnosticsRouter(AppState& appState, AppSettings& appSettings)
    : appState_(appState)
    , appSettings_(appSettings)
{
}

std::optional<QString> AgentControlDiagnosticsRouter::boundedUTF8Contents(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = boundedBytes(fd);
    ::close(fd); // a failed close changes nothing for a reader
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

QStringList AgentControlDiagnosticsRouter::splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (!TextTrim::isLineBreak(c))
            continue;
        if (i > start)
            lines.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (size > start)
        lines.append(text.sliced(start).toString());
    return lines;
}

std::optional<qint64> AgentControlDiagnosticsRouter::integer(const QJsonValue& value)
{
    return JsonReader::asTruncatedInt(value);
}

AgentControlDiagnosticFileInfo AgentControlDiagnosticsRouter::legacyFileInfo(const QString& fileName)
{
    AgentControlDiagnosticFileInfo info;
    info.logicalPath = fileName;
    const QString traces = PersistenceHelpers::resolvedTracingDirectory();
    if (traces.isEmpty())
        return info;
    // QFileInfo only stats the path; nothing here opens the file.
    const QFileInfo file(QDir(QFileInfo(traces).path()).filePath(fileName));
    info.exists = file.exists();
    if (file.isFile())
        info.byteCount = file.size();
    return info;
}

} // namespace zenquil
