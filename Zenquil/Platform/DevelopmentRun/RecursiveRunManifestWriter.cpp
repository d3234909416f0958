/*
 * Writes a run's manifest file into a folder belonging to that run. The void write finds the
 * user's data folder and fills in the manifest, then the other write encodes it, creates the
 * folders and stores the bytes. The first drops the second's result, so its caller sees a failure
 * only in the trace.
 */
#include "Platform/DevelopmentRun/RecursiveRunManifestWriter.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/PrivateFile.h"

#include <QDir>
#include <QStandardPaths>

namespace zenquil {

namespace {

// Each folder we add on the way to the run folder is private, not only the last one.
bool ensureRunFolder(const QString& dataFolder, const QString& subdirectory)
{
    // Other applications share the user's data folder, so it only has to exist; the private
    // variant is for the folders below it.
    if (!PrivateFile::ensureDirectory(dataFolder))
        return false;
    QString path = QDir::cleanPath(dataFolder);
    // A run gives three pieces, "zenquil-recursive-runs", the id and "zenquil.dev", each made
    // after its parent.
    for (const QString& piece : subdirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + piece;
        if (!PrivateFile::ensurePrivateDirectory(path))
            return false;
    }
    return true;
}

} // namespace

QString RecursiveRunManifestWriter::runFolder(const RecursiveDevelopmentRunContext::Run& run, const QString& dataFolder)
{
    return QDir::cleanPath(dataFolder + QLatin1Char('/') + run.persistenceSubdirectory());
}

void RecursiveRunManifestWriter::write(RecursiveDevelopmentRuntimeState state,
                                       const RecursiveDevelopmentRunContext::Run& run, const QString& title)
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    write(RecursiveDevelopmentRuntimeManifest::current(state, run, title), run, dataFolder);
}

bool RecursiveRunManifestWriter::write(const RecursiveDevelopmentRuntimeManifest& manifest,
                                       const RecursiveDevelopmentRunContext::Run& run, const QString& dataFolder)
{
    const QByteArray bytes = manifest.encode();
    // The order matters: an empty data folder is turned away first, as the joined path would
    // otherwise start at the root, and the folders must exist before the file is written.
    const bool written = !dataFolder.isEmpty() && !bytes.isEmpty()
                         && ensureRunFolder(dataFolder, run.persistenceSubdirectory())
                         && PrivateFile::write(runFolder(run, dataFolder) + QLatin1Char('/') + QLatin1String(kFileName),
                                               bytes);
    if (!written) {
        TracingService::shared().record(QStringLiteral("recursive_development.run.manifest_failed"),
                                        {{QStringLiteral("state"), recursiveDevelopmentRuntimeStateRawValue(manifest.state)}});
    }
    return written;
}

} // namespace zenquil
