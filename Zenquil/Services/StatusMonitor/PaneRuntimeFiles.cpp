#include "Services/StatusMonitor/PaneRuntimeFiles.h"

#include "Support/PrivateFile.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

QList<PaneRuntimeFiles::Kind> PaneRuntimeFiles::allKinds()
{
    return {Kind::StatusPayload,       Kind::ClaudeSettings,     Kind::ClaudeAttention, Kind::ClaudeHookLog,
            Kind::ClaudeHookLogScript, Kind::CodexSessionRecord, Kind::CodexHookScript};
}

QString PaneRuntimeFiles::path(const QString& folder, const QUuid& paneID, Kind kind)
{
    // A relative path would put the files in whatever folder the application runs in.
    if (!QDir::isAbsolutePath(folder))
        return {};
    const auto name = [&](const char* prefix, const char* extension) {
        return folder + QLatin1String(prefix) + Uuid::format(paneID) + QLatin1String(extension);
    };
    switch (kind) {
    case Kind::StatusPayload:
        return name("zenquil-status-", ".json");
    case Kind::ClaudeSettings:
        return name("zenquil-settings-", ".json");
    case Kind::ClaudeAttention:
        return name("zenquil-claude-attention-", ".json");
    case Kind::ClaudeHookLog:
        return name("zenquil-claude-hooklog-", ".jsonl");
    case Kind::ClaudeHookLogScript:
        return name("zenquil-claude-hooklog-script-", ".py");
    case Kind::CodexSessionRecord:
        return name("zenquil-codex-session-", ".json");
    case Kind::CodexHookScript:
        return name("zenquil-codex-hook-", ".py");
    }
    return {};
}

bool PaneRuntimeFiles::createEmpty(const QString& path, unsigned mode, QString* error)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        if (error)
            *error = QStringLiteral("not an absolute path");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // unlink never follows a link, and O_EXCL refuses anything that reappears in between.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = PrivateFile::errorText(errno);
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = PrivateFile::errorText(errno);
        return false;
    }
    // The umask does not decide who may read what an agent writes here.
    const bool modeSet = ::fchmod(fd, mode) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!modeSet) {
        if (error)
            *error = PrivateFile::errorText(savedErrno);
        return false;
    }
    return true;
}

bool PaneRuntimeFiles::remove(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace zenquil
