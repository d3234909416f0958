/*
 * Writes a breach as one JSON object and reads it back strictly. fromJsonLine parses the text and
 * hands the object to fromJson, which draws the fields through one decoder and gives nothing at
 * all if a step failed, so a caller never sees a partly filled record. Because the stored time
 * drops fractions of a second, a decoded record may differ from the one that was written.
 */
#include "Platform/Invariants/InvariantViolation.h"

#include "Support/Iso8601.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

QByteArray InvariantViolation::toJson() const
{
    JsonWriter w;
    w.beginObject();
    w.field("id", Uuid::format(id));
    w.field("invariantID", invariantID);
    w.field("integration", integration);
    w.field("severity", Invariant::severityRawValue(severity));
    w.field("description", description);
    w.field("timestamp", Iso8601::format(timestamp));
    w.key("context");
    w.beginObject();
    // QMap iterates in key order, so equal contexts give the same text: entries inserted as "b",
    // "a" are written as "a", "b".
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        w.field(it.key(), it.value());
    w.endObject();
    w.endObject();
    return w.take();
}

std::optional<InvariantViolation> InvariantViolation::fromJson(const QJsonValue& value, DecodeError* error)
{
    JsonDecoder d(value);
    InvariantViolation v;
    if (d.requireObject()) {
        const QString idText = d.requireString(u"id");
        // Parsed only while the decoder has no error, so an id that could not be read is not
        // reported as an invalid UUID. Severity and timestamp follow the same pattern.
        if (d.ok()) {
            if (const auto id = Uuid::parse(idText))
                v.id = *id;
            else
                d.failCorrupted(u"id", QStringLiteral("Invalid UUID string."));
        }
        v.invariantID = d.requireString(u"invariantID");
        v.integration = d.requireString(u"integration");
        const QString severity = d.requireString(u"severity");
        if (d.ok()) {
            // The match is exact: "error" is accepted, while "Error" fails the whole record.
            if (const auto s = Invariant::severityFromRawValue(severity))
                v.severity = *s;
            else
                d.failCorrupted(u"severity", QStringLiteral("Unknown severity."));
        }
        v.description = d.requireString(u"description");
        const QString timestamp = d.requireString(u"timestamp");
        if (d.ok()) {
            if (const auto date = Iso8601::parseDate(timestamp))
                v.timestamp = *date;
            else
                d.failCorrupted(u"timestamp", QStringLiteral("Expected an ISO 8601 date."));
        }
        JsonDecoder context = d.child(u"context");
        if (d.ok()) {
            for (const QString& key : context.keys()) {
                const QString text = context.requireString(key);
                // Stops at the first value that is not a string. The check is on the outer
                // decoder, so it relies on a failure in the child showing there.
                if (!d.ok())
                    break;
                v.context.insert(key, text);
            }
        }
    }
    // Failures above all end here. `error` is written only in this case, so callers must test the
    // result first.
    if (!d.ok()) {
        if (error)
            *error = *d.error();
        return std::nullopt;
    }
    return v;
}

std::optional<InvariantViolation> InvariantViolation::fromJsonLine(const QByteArray& line, DecodeError* error)
{
    QString parseError;
    const auto object = JsonReader::parseObject(line, &parseError);
    if (!object) {
        if (error)
            *error = DecodeError::dataCorrupted(QString(), parseError);
        return std::nullopt;
    }
    return fromJson(*object, error);
}

} // namespace zenquil
