/*
 * Builds the record a development run keeps about itself and converts it to and from JSON. current
 * fills it from the process, encode writes it and decode reads it back, so the key names and value
 * types in those two must change together. decode gives a complete manifest or nothing, never a
 * partly filled one.
 */
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeManifest.h"

#include "Platform/Build/BuildInfo.h"
#include "Support/Iso8601.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <limits>
#include <unistd.h>

namespace zenquil {

namespace {

QString executablePath()
{
    // applicationFilePath needs an application object; before one exists the /proc link is
    // resolved instead.
    if (QCoreApplication::instance())
        return QDir::cleanPath(QCoreApplication::applicationFilePath());
    return QDir::cleanPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

QDateTime wholeSecondsUtc(const QDateTime& t)
{
    // Drops the fraction: 12:00:05.750 becomes 12:00:05, in keeping with the whole-second
    // timestamp field.
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

RecursiveDevelopmentRuntimeManifest RecursiveDevelopmentRuntimeManifest::current(
    RecursiveDevelopmentRuntimeState state, const RecursiveDevelopmentRunContext::Run& run, const QString& windowTitle)
{
    RecursiveDevelopmentRuntimeManifest manifest;
    manifest.runID = Uuid::formatLowercase(run.id);
    manifest.state = state;
    manifest.pid = qint32(::getpid());
    manifest.bundleURL = executablePath();
    manifest.commit = commitEntry(BuildInfo::infoDictionary());
    manifest.windowTitle = windowTitle;
    manifest.timestamp = wholeSecondsUtc(QDateTime::currentDateTimeUtc());
    return manifest;
}

QString RecursiveDevelopmentRuntimeManifest::commitEntry(const QVariantMap& infoDictionary)
{
    // infoDictionary() leaves an empty commit out, so a build without one reports "unknown"; an
    // empty string comes back only from a dictionary that holds one.
    const auto it = infoDictionary.constFind(QString::fromLatin1(BuildInfo::kSourceCommitKey));
    if (it == infoDictionary.constEnd() || it->typeId() != QMetaType::QString)
        return QStringLiteral("unknown");
    return it->toString();
}

QByteArray RecursiveDevelopmentRuntimeManifest::encode() const
{
    JsonWriter w;
    w.beginObject();
    w.field("schemaVersion", schemaVersion);
    w.field("runID", runID);
    w.field("state", recursiveDevelopmentRuntimeStateRawValue(state));
    w.field("pid", qint64(pid));
    w.field("bundleURL", bundleURL);
    w.field("commit", commit);
    w.field("windowTitle", windowTitle);
    w.field("timestamp", Iso8601::format(timestamp));
    w.endObject();
    return w.take();
}

std::optional<RecursiveDevelopmentRuntimeManifest> RecursiveDevelopmentRuntimeManifest::decode(const QByteArray& json)
{
    const auto object = JsonReader::parseObject(json);
    if (!object)
        return std::nullopt;
    JsonDecoder d(*object);
    RecursiveDevelopmentRuntimeManifest m;
    // Taken as read, without comparing it to kSchemaVersion.
    m.schemaVersion = d.requireInt(u"schemaVersion");
    m.runID = d.requireString(u"runID");
    const QString stateText = d.requireString(u"state");
    // Kept in 64 bits until the range check below, since narrowing 2147483648 to qint32 at once
    // would give a negative pid.
    const qint64 pid = d.requireInt(u"pid");
    m.bundleURL = d.requireString(u"bundleURL");
    m.commit = d.requireString(u"commit");
    m.windowTitle = d.requireString(u"windowTitle");
    const QString timestampText = d.requireString(u"timestamp");
    // One check covers all the reads above; the state and timestamp texts are interpreted only
    // after it passes.
    if (!d.ok())
        return std::nullopt;
    const auto state = recursiveDevelopmentRuntimeStateFromRawValue(stateText);
    const auto timestamp = Iso8601::parse(timestampText);
    if (!state || !timestamp || pid < std::numeric_limits<qint32>::min() || pid > std::numeric_limits<qint32>::max())
        return std::nullopt;
    m.state = *state;
    m.pid = qint32(pid);
    m.timestamp = *timestamp;
    return m;
}

} // namespace zenquil
