#pragma once

#include "Platform/Tracing/SpanAttributes.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

namespace zenquil {

// One span line of a trace file, as the span exporter writes it.
struct TraceSpanLine {
    QString name;
    QString traceId;
    QString spanId;
    std::optional<QString> parentSpanId; // absent for a root span
    qint64 startEpochMs = 0;
    qint64 endEpochMs = 0;
    // endEpochMs - startEpochMs; nothing when that does not fit 64 bits.
    std::optional<qint64> elapsedMs;
    // The "durationMs" the writer recorded, when the line has one.
    std::optional<qint64> writtenDurationMs;
    // Empty when a value is not a string: one value of another type makes the map unusable.
    SpanAttributes attributes;

    // Nothing when the line is no readable span: not an object, a metadata line, one of the
    // five required members missing or of the wrong type (a time not finite or outside int64
    // included), or times whose difference does not fit 64 bits and no written duration.
    static std::optional<TraceSpanLine> decode(QStringView line);
    // The string members of a metadata line ("_type": "metadata"); nothing for any other line.
    static std::optional<QHash<QString, QString>> metadata(QStringView line);
};

} // namespace zenquil
