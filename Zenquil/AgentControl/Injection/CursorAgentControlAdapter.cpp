/*
 * Turns a pane's launch context into one that starts Cursor's agent with a plugin folder of its
 * own. The two JSON texts are built first, then the folder is prepared and both files are written
 * into it, and only then is the context changed. Every failure that prepare() detects itself ends
 * in the same invalid-configuration error.
 */
#include "AgentControl/Injection/CursorAgentControlAdapter.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Injection/CursorAgentControlPlugin.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

QByteArray manifest(const QString& pluginName)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("name", pluginName);
    writer.field("version", "1.0.0");
    writer.endObject();
    return writer.take();
}

// The result has the shape {"mcpServers":{"<serverName>":{"type":"stdio","command":"<bridge>"}}}.
QByteArray serverConfiguration(const QString& serverName, const QString& bridge)
{
    // No arguments and no environment: the bridge inherits both variables from the agent.
    JsonWriter writer;
    writer.beginObject();
    writer.key("mcpServers");
    writer.beginObject();
    writer.key(serverName);
    writer.beginObject();
    writer.field("type", "stdio");
    writer.field("command", bridge);
    writer.endObject();
    writer.endObject();
    writer.endObject();
    return writer.take();
}

} // namespace

AgentControlHarnessLaunchContext CursorAgentControlAdapter::prepare(AgentControlHarnessLaunchContext context) const
{
    const auto invalid = AgentControlHarnessInjectionError::invalidConfiguration(Harness::Cursor);
    if (!context.cursorBridgeExecutable)
        throw invalid;
    const QString folder = CursorAgentControlPlugin::directory(context.paneID);
    if (folder.isEmpty())
        throw invalid;

    // Derived from the pane alone, so each launch of a pane writes the same name, both as the
    // plugin's and as its server's.
    const QString name = QStringLiteral("zenquil-") + Uuid::formatLowercase(context.paneID);
    const QByteArray manifestJSON = manifest(name);
    const QByteArray serversJSON = serverConfiguration(name, *context.cursorBridgeExecutable);
    // The files are replaced by rename in folders checked to be ours: a link planted at a
    // file's name is replaced, never written through.
    const bool written = !manifestJSON.isEmpty() && !serversJSON.isEmpty()
                         && CursorAgentControlPlugin::prepareFolder(folder)
                         && PrivateFile::write(folder + QStringLiteral("/.cursor-plugin/plugin.json"), manifestJSON)
                         && PrivateFile::write(folder + QStringLiteral("/mcp.json"), serversJSON);
    // A failure may come after the folder or the first file was made, so the folder is taken away
    // whole; remove() does nothing when it does not exist.
    if (!written) {
        CursorAgentControlPlugin::remove(folder);
        throw invalid;
    }
    // Reached only with both files in place, so the agent is never pointed at a half-written
    // folder.
    context.commandArguments << QStringLiteral("--plugin-dir") << folder;
    context.cursorPluginDirectory = folder;
    return context;
}

} // namespace zenquil
