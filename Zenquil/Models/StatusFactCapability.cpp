/*
 * Converts a status fact capability to and from JSON, with the two enumerations stored as their
 * raw words. Decoding goes key by key and stops at the first failure, so the error that remains
 * belongs to the key that caused it. The byte-array forms wrap the decoder and writer forms.
 */
#include "Models/StatusFactCapability.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<StatusFactCapability> StatusFactCapability::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    StatusFactCapability c;

    const QString owner = d.requireString(u"owner");
    // Stopping here keeps the read's own error; going on would look up the result of a failed read
    // as an owner.
    if (d.failed())
        return std::nullopt;
    const auto o = statusFactOwnerFromRawValue(owner);
    if (!o) {
        // The read itself succeeded, so an unknown word has to be recorded as an error on the
        // decoder by hand.
        d.failCorrupted(u"owner", QStringLiteral("Unknown status fact owner."));
        return std::nullopt;
    }
    c.owner = *o;

    std::vector<JsonDecoder> harnesses = d.elements(u"supportedHarnesses");
    if (d.failed())
        return std::nullopt;
    const auto set = decodeHarnessSet(harnesses);
    // This asks whether a set came back, not whether it has members.
    if (!set)
        return std::nullopt;
    c.supportedHarnesses = *set;

    const QString missing = d.requireString(u"missingBehavior");
    if (d.failed())
        return std::nullopt;
    const auto b = missingStatusFactBehaviorFromRawValue(missing);
    if (!b) {
        d.failCorrupted(u"missingBehavior", QStringLiteral("Unknown missing-value behaviour."));
        return std::nullopt;
    }
    c.missingBehavior = *b;
    return c;
}

std::optional<StatusFactCapability> StatusFactCapability::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<StatusFactCapability>(text, error);
}

void StatusFactCapability::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("owner", statusFactOwnerRawValue(owner));
    w.key("supportedHarnesses");
    // The set is the value of the key written just before, so the two calls must stay together.
    writeHarnessSet(w, supportedHarnesses);
    w.field("missingBehavior", missingStatusFactBehaviorRawValue(missingBehavior));
    w.endObject();
}

QByteArray StatusFactCapability::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
