/*
 * Converts one check record to and from JSON, either inside a larger document or as a whole text.
 * The byte-array forms wrap the decoder and writer forms, which PullRequest also uses for its list
 * of checks.
 */
#include "Models/StatusCheck.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<StatusCheck> StatusCheck::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    StatusCheck c;
    c.name = d.requireString(u"name");
    c.status = d.requireString(u"status");
    c.conclusion = d.optionalString(u"conclusion");
    c.detailsUrl = d.optionalString(u"detailsUrl");
    // A missing name or status rejects the record; an absent conclusion or details URL does not.
    if (d.failed())
        return std::nullopt;
    return c;
}

std::optional<StatusCheck> StatusCheck::fromJson(const QByteArray& text, DecodeError* error)
{
    // Runs the overload above on the parsed text.
    return decodeRecordDocument<StatusCheck>(text, error);
}

void StatusCheck::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("name", name);
    w.field("status", status);
    w.optionalField("conclusion", conclusion);
    w.optionalField("detailsUrl", detailsUrl);
    w.endObject();
}

QByteArray StatusCheck::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
