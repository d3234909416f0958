/*
 * Builds a JSON object with one HTTP server entry named "zenquil" and appends it to the command
 * line as the value of a flag.
 */
#include "AgentControl/Injection/ClaudeAgentControlAdapter.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlHarnessLaunchContext ClaudeAgentControlAdapter::prepare(AgentControlHarnessLaunchContext context) const
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("mcpServers");
    writer.beginObject();
    writer.key("zenquil");
    writer.beginObject();
    writer.field("type", "http");
    writer.field("url", context.endpoint.toString());
    writer.key("headers");
    writer.beginObject();
    // The text holds the variable's name, not the token: a key of ABC gives "Bearer ${ABC}", which
    // keeps the token off the command line.
    writer.field("Authorization", QStringLiteral("Bearer ${") + context.tokenEnvironmentKey + QLatin1Char('}'));
    writer.endObject();
    writer.endObject();
    writer.endObject();
    writer.endObject();
    const QByteArray json = writer.take();
    if (json.isEmpty())
        throw AgentControlHarnessInjectionError::invalidConfiguration(Harness::Claude);
    // Flag and value must stay two neighbouring arguments, because removingControlArguments drops
    // them as such a pair at the next launch.
    context.commandArguments << QStringLiteral("--mcp-config") << QString::fromUtf8(json);
    return context;
}

} // namespace zenquil
