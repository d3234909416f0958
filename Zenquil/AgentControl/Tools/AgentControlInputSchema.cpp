/*
 * Builds the JSON Schema of a tool's input object from its properties and required names, either
 * as a QJsonObject or straight into a JsonWriter. The two forms are built separately, so a member
 * added to value must be added to writeJson as well.
 */
#include "AgentControl/Tools/AgentControlInputSchema.h"

#include "Support/JsonWriter.h"

#include <QJsonArray>

#include <utility>

namespace zenquil {

AgentControlInputSchema::AgentControlInputSchema(AgentControlToolSchema::Properties properties, QStringList required)
    : properties_(std::move(properties))
    , required_(std::move(required))
{
}

AgentControlInputSchema AgentControlToolSchema::inputSchema(Properties properties, QStringList required)
{
    return AgentControlInputSchema(std::move(properties), std::move(required));
}

QJsonObject AgentControlInputSchema::value() const
{
    QJsonObject members;
    // QJsonObject keeps its keys sorted, so the order of properties_ is lost here, while writeJson
    // follows it.
    for (const auto& [name, schema] : properties_)
        members.insert(name, schema.value());
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), members},
                       {QStringLiteral("additionalProperties"), false}};
    // With no required names the key is left out instead of holding an empty array.
    if (!required_.isEmpty())
        object.insert(QStringLiteral("required"), QJsonArray::fromStringList(required_));
    return object;
}

void AgentControlInputSchema::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("type", "object");
    writer.key("properties");
    writer.beginObject();
    for (const auto& [name, schema] : properties_) {
        writer.key(name);
        schema.writeJson(writer);
    }
    writer.endObject();
    // Under JSON Schema, false makes a validator reject an argument that properties does not name.
    writer.field("additionalProperties", false);
    if (!required_.isEmpty())
        writer.field("required", required_);
    writer.endObject();
}

} // namespace zenquil
