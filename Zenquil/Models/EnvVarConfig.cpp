#include "Models/EnvVarConfig.h"

#include "Support/JsonReader.h"

namespace zenquil {

EnvVarConfig EnvVarConfig::userDefined(const QString& name)
{
    EnvVarConfig v;
    v.id = name;
    v.label = name;
    v.description = userDefinedDescription();
    v.isUserAdded = true;
    return v;
}

void EnvVarConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("isAvailable", isAvailable);
    writer.field("isDefaultEnabled", isDefaultEnabled);
    if (!defaultValue.isEmpty())
        writer.field("defaultValue", defaultValue);
    if (isUserAdded)
        writer.field("isUserAdded", true);
    // Informational only: reading takes this mark from the catalog.
    if (isAppControlled)
        writer.field("isAppControlled", true);
    writer.endObject();
}

std::optional<EnvVarConfig> EnvVarConfig::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    const QJsonObject object = decoder.object();
    // These two never fail the decoding: a value of the wrong type counts as absent.
    const bool userAdded = JsonReader::asBool(object.value(QLatin1String("isUserAdded"))).value_or(false);
    const QString value = JsonReader::asString(object.value(QLatin1String("defaultValue"))).value_or(QString());

    EnvVarConfig result;
    if (userAdded) {
        result = userDefined(decoder.requireString(u"id"));
    } else {
        const QString name = decoder.requireString(u"id");
        if (decoder.failed())
            return std::nullopt;
        // Either catalog, whatever file is read: the settings merge sorts them out per tool.
        const std::optional<EnvVarConfig> entry = catalogEntry(name);
        if (!entry) {
            decoder.failCorrupted(u"id", QStringLiteral("Unknown env var: ") + name);
            return std::nullopt;
        }
        result = *entry;
    }
    result.isAvailable = decoder.requireBool(u"isAvailable");
    result.isDefaultEnabled = decoder.requireBool(u"isDefaultEnabled");
    result.defaultValue = value;
    if (decoder.failed())
        return std::nullopt;
    return result;
}

QList<EnvVarConfig> EnvVarConfig::listFromJson(const QJsonValue& array)
{
    QList<EnvVarConfig> result;
    const QJsonArray elements = array.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // A decoder of its own per element, so one bad element does not spoil the rest.
        JsonDecoder element(elements.at(i), QStringLiteral("[%1]").arg(i));
        if (std::optional<EnvVarConfig> v = fromJson(element))
            result.append(*v);
    }
    return result;
}

void EnvVarConfig::writeJsonArray(JsonWriter& writer, const QList<EnvVarConfig>& variables)
{
    writer.beginArray();
    for (const EnvVarConfig& v : variables)
        v.writeJson(writer);
    writer.endArray();
}

} // namespace zenquil
