/*
 * Reads and writes the optional display members of a custom field's output as JSON, with the
 * byte-array overloads wrapping the decoder and writer ones.
 */
#include "Models/CustomFieldRenderValue.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

// Tests presence, not content: an empty text or a percent of 0 still counts.
bool CustomFieldRenderValue::hasAnyMember() const
{
    return text || percent || tint || icon;
}

std::optional<CustomFieldRenderValue> CustomFieldRenderValue::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    CustomFieldRenderValue v;
    v.text = d.optionalString(u"text");
    v.percent = d.optionalDouble(u"percent");
    // A missing tint is accepted, while a name outside the enum's raw values records an error on
    // the decoder.
    if (const auto raw = d.optionalString(u"tint")) {
        v.tint = customFieldTintFromRawValue(*raw);
        if (!v.tint)
            d.failCorrupted(u"tint", QStringLiteral("Unknown tint."));
    }
    v.icon = d.optionalString(u"icon");
    // One check covers the reads above, so no partly read value is returned.
    if (d.failed())
        return std::nullopt;
    return v;
}

std::optional<CustomFieldRenderValue> CustomFieldRenderValue::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<CustomFieldRenderValue>(text, error);
}

void CustomFieldRenderValue::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("text", text);
    w.optionalField("percent", percent);
    if (tint)
        w.field("tint", customFieldTintRawValue(*tint));
    w.optionalField("icon", icon);
    w.endObject();
}

QByteArray CustomFieldRenderValue::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
