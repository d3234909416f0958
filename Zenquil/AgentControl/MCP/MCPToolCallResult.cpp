/*
 * Builds a tool's answer and writes it as JSON, passing structured content through as ready text.
 */
#include "AgentControl/MCP/MCPToolCallResult.h"

#include "Support/JsonWriter.h"

namespace zenquil {

// The text must already be a valid JSON object, because writeJson() later inserts it unparsed.
MCPToolCallResult MCPToolCallResult::json(const QByteArray& objectText)
{
    MCPToolCallResult result;
    result.textContent.append(QString::fromUtf8(objectText));
    result.structuredContent = objectText;
    return result;
}

void MCPToolCallResult::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.key("content");
    writer.beginArray();
    // An empty list still writes "content":[], so the member is always present.
    for (const QString& text : textContent) {
        writer.beginObject();
        writer.field("type", "text");
        writer.field("text", text);
        writer.endObject();
    }
    writer.endArray();
    if (structuredContent) {
        writer.key("structuredContent");
        writer.rawValue(*structuredContent);
    }
    writer.optionalField("isError", isError);
    writer.endObject();
}

} // namespace zenquil
