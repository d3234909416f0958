/*
 * Sets up the router's references to the workspace and settings, which it doesn't own, and looks
 * up a legacy file by name without needing either.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"

#include "Platform/Settings/PersistenceHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace zenquil {

AgentControlDiagnosticsRouter::AgentControlDiagnosticsRouter(AppState& appState, AppSettings& appSettings)
    : appState_(appState)
    , appSettings_(appSettings)
{
}

AgentControlDiagnosticFileInfo AgentControlDiagnosticsRouter::legacyFileInfo(const QString& fileName)
{
    AgentControlDiagnosticFileInfo info;
    info.logicalPath = fileName;
    const QString traces = PersistenceHelpers::resolvedTracingDirectory();
    // With no traces folder there is no parent to search, so the file is reported as absent.
    if (traces.isEmpty())
        return info;
    // QFileInfo only stats the path; nothing here opens the file.
    const QFileInfo file(QDir(QFileInfo(traces).path()).filePath(fileName));
    // A directory of that name counts as existing but keeps a size of 0.
    info.exists = file.exists();
    if (file.isFile())
        info.byteCount = file.size();
    return info;
}

} // namespace zenquil
