/*
 * Creates user-defined status-line fields and converts them to and from JSON. Decoding starts from
 * a default-constructed field and overwrites what the record holds, so omitted optional keys keep
 * their defaults. It also notes whether the record lacked keys that writeJson() writes, which
 * tells the caller that the stored form is incomplete.
 */
#include "Models/CustomStatusLineField.h"

#include "Models/RecordDecoding.h"
#include "Models/StatusLineConfig.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

CustomStatusLineField::CustomStatusLineField()
    : id(makeID())
    , supportedHarnesses(StatusLineConfig::allHarnesses())
{
}

QString CustomStatusLineField::makeID()
{
    return QStringLiteral("custom:") + Uuid::format(Uuid::create());
}

bool CustomStatusLineField::operator==(const CustomStatusLineField& other) const
{
    // A new persistent member must be added here by hand, since this comparison is not defaulted.
    return id == other.id && label == other.label && sfSymbol == other.sfSymbol && command == other.command
        && refreshIntervalSeconds == other.refreshIntervalSeconds && timeoutSeconds == other.timeoutSeconds
        && supportedHarnesses == other.supportedHarnesses;
}

std::optional<CustomStatusLineField> CustomStatusLineField::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    // The fresh id made here is replaced by the required one below. A record without
    // "timeoutSeconds" keeps 10.
    CustomStatusLineField f;
    f.id = d.requireString(u"id");
    f.label = d.requireString(u"label");
    // A null symbol reads as the default but still counts as present.
    const bool hasSymbolKey = d.contains(u"sfSymbol");
    if (const auto symbol = d.optionalString(u"sfSymbol"))
        f.sfSymbol = *symbol;
    f.command = d.requireString(u"command");
    if (const auto refresh = d.optionalInt(u"refreshIntervalSeconds"))
        f.refreshIntervalSeconds = *refresh;
    if (const auto timeout = d.optionalInt(u"timeoutSeconds"))
        f.timeoutSeconds = *timeout;
    const bool hasHarnessesKey = d.contains(u"supportedHarnesses");
    if (auto elements = d.optionalElements(u"supportedHarnesses")) {
        // Stops on an earlier error before the elements are decoded.
        if (d.failed())
            return std::nullopt;
        // A set that cannot be decoded rejects the whole field instead of falling back to the
        // default tools.
        const auto set = decodeHarnessSet(*elements);
        if (!set)
            return std::nullopt;
        f.supportedHarnesses = *set;
    }
    if (d.failed())
        return std::nullopt;
    // Both keys must be present to clear the flag: a record with "sfSymbol" but no
    // "supportedHarnesses" loads with the default tools and is marked.
    f.needsPersistenceMigration = !(hasSymbolKey && hasHarnessesKey);
    return f;
}

std::optional<CustomStatusLineField> CustomStatusLineField::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<CustomStatusLineField>(text, error);
}

void CustomStatusLineField::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("label", label);
    w.field("sfSymbol", sfSymbol);
    w.field("command", command);
    w.field("refreshIntervalSeconds", refreshIntervalSeconds);
    w.field("timeoutSeconds", timeoutSeconds);
    w.key("supportedHarnesses");
    writeHarnessSet(w, supportedHarnesses);
    w.endObject();
}

QByteArray CustomStatusLineField::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
