/*
 * Writes tool definitions straight to a caller's JsonWriter, with writeToolList() calling
 * writeJson() for each one.
 */
#include "AgentControl/Tools/AgentControlToolDefinition.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlToolDefinition::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("name", name);
    writer.field("description", description);
    // A key on its own leaves its value open, so the schema must be written directly after it.
    writer.key("inputSchema");
    inputSchema.writeJson(writer);
    writer.endObject();
}

void AgentControlToolDefinition::writeToolList(JsonWriter& writer, const QList<AgentControlToolDefinition>& tools)
{
    writer.beginObject();
    writer.key("tools");
    writer.beginArray();
    // An empty list still yields "tools":[].
    for (const AgentControlToolDefinition& tool : tools)
        tool.writeJson(writer);
    writer.endArray();
    writer.endObject();
}

} // namespace zenquil
