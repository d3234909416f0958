#pragma once

#include "Platform/Tracing/SpanAttributes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// One span line read back from a trace file. `id` is new on every read, so two reads of
// one line give equal contents under different ids.
struct StoredSpan {
    QUuid id;
    QString name;
    QString traceId;
    QString spanId;
    std::optional<QString> parentSpanId; // absent for a root span
    qint64 startEpochMs = 0;
    qint64 endEpochMs = 0;
    qint64 durationMs = 0; // endEpochMs - startEpochMs, computed on reading
    SpanAttributes attributes;

    bool operator==(const StoredSpan&) const = default;
    // Equal in everything but the id.
    bool hasSameContents(const StoredSpan& other) const;
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::StoredSpan)
