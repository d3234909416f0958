#include "Platform/Settings/PersistenceHelpers.h"

#include "Platform/Build/BuildInfo.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Support/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zenquil {

QString PersistenceHelpers::folderNameForBundleIdentifier(QStringView bundleIdentifier)
{
    const QList<QStringView> pieces = bundleIdentifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("zenquil") : pieces.last().toString();
}

QString PersistenceHelpers::appSupportSubdirectory()
{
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
    QString path = base;
    for (const QString& piece : pieces) {
        path += QLatin1Char('/') + piece;
        if (!PrivateFile::ensurePrivateDirectory(path, error))
            return {};
    }
    return path;
}

QString PersistenceHelpers::resolvedAppSubfolder(const QString& name)
{
    const QString base = appSupportDirectory();
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(base + QLatin1Char('/') + name).absoluteFilePath());
}

QString PersistenceHelpers::resolvedTracingDirectory()
{
    return resolvedAppSubfolder(QStringLiteral("traces"));
}

QString PersistenceHelpers::resolvedInvariantDirectory()
{
    return resolvedAppSubfolder(QStringLiteral("invariants"));
}

} // namespace zenquil
