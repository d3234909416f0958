/*
 * Derives five paths from one runtime folder and pane ID, then writes, empties or removes the
 * files at them. The settings name the status, attention and script paths, and the script names
 * the hook log, so the files only work together when they come from the same set of paths. The
 * write and create methods do nothing when the status path is empty; removeAll() has no such check
 * and passes on every path.
 */
#include "Services/StatusMonitor/Claude/ClaudeHookFilesWriter.h"

#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Claude/ClaudeHookLogScript.h"
#include "Services/StatusMonitor/Claude/ClaudeSettingsDocument.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/PrivateFile.h"

#include <QFile>

#include <sys/stat.h>

namespace zenquil {

ClaudeHookFilesWriter::ClaudeHookFilesWriter(const QString& runtimeFolder, const QUuid& paneID)
{
    using Kind = PaneRuntimeFiles::Kind;
    const auto path = [&](Kind kind) { return PaneRuntimeFiles::path(runtimeFolder, paneID, kind); };
    statusFilePath_ = path(Kind::StatusPayload);
    settingsFilePath_ = path(Kind::ClaudeSettings);
    attentionFilePath_ = path(Kind::ClaudeAttention);
    hookLogFilePath_ = path(Kind::ClaudeHookLog);
    hookLogScriptFilePath_ = path(Kind::ClaudeHookLogScript);
}

void ClaudeHookFilesWriter::writeSettings(bool hidePRStatus) const
{
    if (!hasRuntimeFiles())
        return;
    const QByteArray bytes = ClaudeSettingsDocument::serialize(
        ClaudeSettingsDocument::make(statusFilePath_, attentionFilePath_, hookLogScriptFilePath_, hidePRStatus));
    // An empty serialization leaves the settings file as it was and records nothing.
    if (bytes.isEmpty())
        return;
    PrivateFile::write(settingsFilePath_, bytes);
    TracingService::shared().record(
        QStringLiteral("statusline.settings_file.written"),
        {{QStringLiteral("path"), settingsFilePath_}, {QStringLiteral("bytes"), QString::number(bytes.size())}});
}

void ClaudeHookFilesWriter::writeHookLogScript() const
{
    if (!hasRuntimeFiles())
        return;
    PrivateFile::Options options;
    options.mode = 0700;
    // The chmod after the write asks for 0700 whatever mode the write left, since the umask does
    // not apply to it. Without the execute bit the script could not be run by its path.
    PrivateFile::write(hookLogScriptFilePath_, ClaudeHookLogScript::text(hookLogFilePath_), options);
    ::chmod(QFile::encodeName(hookLogScriptFilePath_).constData(), 0700);
}

void ClaudeHookFilesWriter::createEmptyReadFiles() const
{
    if (!hasRuntimeFiles())
        return;
    // The settings and the script are left out because their content comes from the two write
    // methods. Calling this once hooks are running would discard what they have already written.
    for (const QString* path : {&statusFilePath_, &hookLogFilePath_, &attentionFilePath_})
        PaneRuntimeFiles::createEmpty(*path);
}

void ClaudeHookFilesWriter::removeAll() const
{
    for (const QString* path :
         {&statusFilePath_, &settingsFilePath_, &attentionFilePath_, &hookLogFilePath_, &hookLogScriptFilePath_})
        PaneRuntimeFiles::remove(*path);
}

} // namespace zenquil
