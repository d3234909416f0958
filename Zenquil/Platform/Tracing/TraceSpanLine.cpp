/*
 * Turns one line of JSON text into either a span or a set of metadata members. Both entry points
 * parse the line themselves and use the same "_type" test, so a line accepted by one is refused by
 * the other.
 */
#include "Platform/Tracing/TraceSpanLine.h"

#include "Support/JsonReader.h"

#include <QJsonObject>

namespace zenquil {

namespace {

bool isMetadata(const QJsonObject& object)
{
    // A missing "_type" reads as an undefined value, which is unequal to the string, so such a
    // line counts as a span candidate.
    return object.value(QLatin1String("_type")) == QJsonValue(QStringLiteral("metadata"));
}

} // namespace

std::optional<TraceSpanLine> TraceSpanLine::decode(QStringView line)
{
    const auto object = JsonReader::parseObject(line.toUtf8());
    if (!object || isMetadata(*object))
        return std::nullopt;
    const auto name = JsonReader::asString(object->value(QLatin1String("name")));
    const auto traceId = JsonReader::asString(object->value(QLatin1String("traceId")));
    const auto spanId = JsonReader::asString(object->value(QLatin1String("spanId")));
    const auto start = JsonReader::asTruncatedInt(object->value(QLatin1String("startEpochMs")));
    const auto end = JsonReader::asTruncatedInt(object->value(QLatin1String("endEpochMs")));
    if (!name || !traceId || !spanId || !start || !end)
        return std::nullopt;
    TraceSpanLine span;
    // Optional, unlike the five above: without a readable value the span is still accepted as long
    // as the subtraction below fits.
    span.writtenDurationMs = JsonReader::asTruncatedInt(object->value(QLatin1String("durationMs")));
    qint64 elapsed = 0;
    // The order of the times is not checked: start 250 and end 100 give -150. Start -1 with the
    // largest int64 as end overflows, and then the span survives only through its written
    // duration.
    if (!__builtin_sub_overflow(*end, *start, &elapsed))
        span.elapsedMs = elapsed;
    else if (!span.writtenDurationMs)
        return std::nullopt;
    span.name = *name;
    span.traceId = *traceId;
    span.spanId = *spanId;
    span.parentSpanId = JsonReader::asString(object->value(QLatin1String("parentSpanId")));
    span.startEpochMs = *start;
    span.endEpochMs = *end;
    const QJsonValue attributes = object->value(QLatin1String("attributes"));
    if (attributes.isObject()) {
        const QJsonObject members = attributes.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            if (!it.value().isString()) {
                // Drops what earlier turns inserted: {"a":"x","b":1} stores a, meets the number at
                // b and ends with no attributes, while the span itself is kept.
                span.attributes.clear();
                break;
            }
            span.attributes.insert(it.key(), it.value().toString());
        }
    }
    return span;
}

std::optional<QHash<QString, QString>> TraceSpanLine::metadata(QStringView line)
{
    const auto object = JsonReader::parseObject(line.toUtf8());
    if (!object || !isMetadata(*object))
        return std::nullopt;
    QHash<QString, QString> members;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // "_type" is itself a string, so it is among the members returned.
        if (it.value().isString())
            members.insert(it.key(), it.value().toString());
    }
    return members;
}

} // namespace zenquil
