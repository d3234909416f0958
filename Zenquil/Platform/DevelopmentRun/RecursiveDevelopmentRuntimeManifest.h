#pragma once

#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zenquil {

// What a development run says about itself in "recursive-development-runtime.json".
struct RecursiveDevelopmentRuntimeManifest {
    static constexpr qint64 kSchemaVersion = 1;

    qint64 schemaVersion = kSchemaVersion;
    QString runID; // lower case
    RecursiveDevelopmentRuntimeState state = RecursiveDevelopmentRuntimeState::Starting;
    qint32 pid = 0;
    QString bundleURL; // a file-system path, not a URL
    QString commit;
    QString windowTitle;
    QDateTime timestamp; // UTC, whole seconds

    // The manifest of this process now: its pid, executable and build commit.
    static RecursiveDevelopmentRuntimeManifest current(RecursiveDevelopmentRuntimeState state,
                                                       const RecursiveDevelopmentRunContext::Run& run,
                                                       const QString& windowTitle);
    // "ZNQSourceCommit" as stored (an empty one stays empty); "unknown" when it is missing or
    // not a string.
    static QString commitEntry(const QVariantMap& infoDictionary);

    // Compact JSON; the timestamp as internet date-time text in UTC.
    QByteArray encode() const;
    // Every key required with its own type; nothing for anything else.
    static std::optional<RecursiveDevelopmentRuntimeManifest> decode(const QByteArray& json);

    bool operator==(const RecursiveDevelopmentRuntimeManifest&) const = default;
};

} // namespace zenquil
