/*
 * Works out the application's private data folder below the user's generic data location, either
 * as a plain path or created level by level. Both ways take the last part from the same place, so
 * they agree on the folder. An empty path means that there is no writable location or that
 * creating a level failed.
 */
#include "Services/Persistence/PersistenceHelpers.h"

#include "Services/BuildInfo.h"
#include "Services/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Support/PrivateFile.h"

#include <QStandardPaths>

namespace zenquil {

QString PersistenceHelpers::folderNameForBundleIdentifier(QStringView bundleIdentifier)
{
    // "org.example.app" gives "app"; empty pieces are skipped, so "org.example." gives "example".
    const QList<QStringView> pieces = bundleIdentifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("zenquil") : pieces.last().toString();
}

QString PersistenceHelpers::appSupportSubdirectory()
{
    // A validated development run takes precedence over the bundle identifier.
    if (const auto run = RecursiveDevelopmentRunContext::validateProcessLaunch())
        return run->persistenceSubdirectory();
    return folderNameForBundleIdentifier(QString::fromUtf8(BuildInfo::kBundleIdentifier));
}

QString PersistenceHelpers::appSupportDirectory()
{
    // Not AppDataLocation: that adds the organisation and application names to the path.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + appSupportSubdirectory();
}

QString PersistenceHelpers::ensureAppSupportDirectory(QString* error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("No writable data folder");
        return {};
    }
    const QString subdirectory = appSupportSubdirectory();
    // A development run's folder lies two levels down: every level we add is private.
    const QStringList pieces = subdirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For "a/b" this ensures base/a, then base/a/b; the base itself is not passed to
    // ensurePrivateDirectory.
    QString path = base;
    for (const QString& piece : pieces) {
        path += QLatin1Char('/') + piece;
        if (!PrivateFile::ensurePrivateDirectory(path, error))
            return {};
    }
    return path;
}

} // namespace zenquil
