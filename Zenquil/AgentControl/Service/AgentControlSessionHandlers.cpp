/*
 * Answers an agent's MCP requests by carrying each one from the session's thread to the GUI
 * thread, where the router is asked, and back again to be written as JSON. The plain lists share
 * one coroutine for that hop, while reads and calls first look up who is asking and check their
 * parameters before they make it. Two stores save work: the tool list is shared between sessions
 * through a cache, and the last read result belongs to one session. Both are touched on the
 * session's thread only, before the hop or after it, so neither takes a lock.
 */
#include "AgentControl/Service/AgentControlSessionHandlers.h"

#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/MCP/MCPServer.h"
#include "AgentControl/MCP/MCPThreadHop.h"
#include "AgentControl/Service/AgentControlRouter.h"
#include "AgentControl/Service/AgentControlToolListCache.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Support/JsonWriter.h"

#include <QJsonObject>

namespace zenquil {

namespace {

// An empty list still gives the full object, {"resources":[]}, so a client finds the key whether
// or not a router exists.
QByteArray resourceList(const QList<MCPResource>& resources)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("resources");
    writer.beginArray();
    for (const MCPResource& resource : resources) {
        writer.beginObject();
        writer.field("uri", resource.uri);
        writer.field("name", resource.name);
        writer.optionalField("description", resource.description);
        writer.optionalField("mimeType", resource.mimeType);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    return writer.take();
}

QByteArray templateList(const QList<MCPResourceTemplate>& templates)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("resourceTemplates");
    writer.beginArray();
    for (const MCPResourceTemplate& entry : templates) {
        writer.beginObject();
        writer.field("uriTemplate", entry.uriTemplate);
        writer.field("name", entry.name);
        writer.optionalField("description", entry.description);
        writer.optionalField("mimeType", entry.mimeType);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    return writer.take();
}

QByteArray toolList(const QList<AgentControlToolDefinition>& tools)
{
    JsonWriter writer;
    AgentControlToolDefinition::writeToolList(writer, tools);
    return writer.take();
}

// The document is embedded as a JSON string, not as nested JSON, so its quotes are escaped: a text
// of {"a":1} is written as "{\"a\":1}". That escaping is the cost which LastReadResult avoids for
// a repeated read.
QByteArray readResult(const QString& uri, const QString& text)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("contents");
    writer.beginArray();
    writer.beginObject();
    writer.field("uri", uri);
    writer.field("mimeType", "application/json");
    writer.field("text", text);
    writer.endObject();
    writer.endArray();
    writer.endObject();
    return writer.take();
}

// The last answer to a read, kept by the session's thread: a poll of an unchanged document gets
// the same text back from the router (shared), so its answer is not escaped again.
struct LastReadResult {
    QString uri;
    QString text;
    QByteArray result;

    // An empty result means that nothing is stored yet. Without that test a first read with an
    // empty URI and an empty text would match the blank members and return no JSON at all. Reading
    // A, A, then B encodes A once, reuses it, then encodes B in its place; a later A is encoded
    // anew.
    QByteArray resultFor(const QString& readURI, const QString& readText)
    {
        if (result.isEmpty() || readURI != uri || readText != text) {
            result = readResult(readURI, readText);
            uri = readURI;
            text = readText;
        }
        return result;
    }
};

QByteArray callResult(const MCPToolCallResult& result)
{
    JsonWriter writer;
    result.writeJson(writer);
    return writer.take();
}

// Returns the exception instead of throwing it, so that each caller has a visible throw where its
// flow ends. The detail is read as Latin-1, so keep these messages to that character set.
MCPException sessionInvalidParams(const char* detail)
{
    return MCPException(MCPError::invalidParams(QString::fromLatin1(detail)));
}

// A list read on the GUI thread, written on the session's.
template <class Item>
QCoro::Task<QByteArray> listOnGUI(std::shared_ptr<AgentControlRouter> router,
                                  QList<Item> (AgentControlRouter::*list)() const,
                                  QByteArray (*write)(const QList<Item>&), AgentControlSessionHandlers::Threads threads,
                                  CancelToken cancel)
{
    // With no router there is nothing to ask, so the empty list is written right here without a
    // thread hop.
    if (!router)
        co_return write({});
    // The member function is called inside the closure, so the router's state is read on the GUI
    // thread and not here. The captured shared pointer keeps the router alive until then.
    std::function<QCoro::Task<QList<Item>>()> work = [router, list]() -> QCoro::Task<QList<Item>> {
        co_return ((*router).*list)();
    };
    // Only the items cross back between the threads; the JSON is written after the hop, so
    // encoding a long list takes no time from the GUI thread.
    const QList<Item> items = co_await runOnThread<QList<Item>>(threads.gui, threads.http, std::move(work), cancel);
    co_return write(items);
}

} // namespace

// Each handler captures its own copies of what it needs and none captures the server, so the
// handlers do not hold on to the object that stores them.
void AgentControlSessionHandlers::install(MCPServer& server, std::shared_ptr<AgentControlRouter> router,
                                          std::shared_ptr<AgentControlTokenStore> tokenStore, QString sessionID,
                                          Threads threads, std::shared_ptr<AgentControlToolListCache> toolLists)
{
    // This lambda is not a coroutine itself. It passes the captures as by-value parameters, which
    // live in listOnGUI's own frame, so it needs no local copies as the coroutine handlers below
    // do.
    server.setRequestHandler(QStringLiteral("resources/list"), [router, threads](QJsonValue, CancelToken cancel) {
        return listOnGUI<MCPResource>(router, &AgentControlRouter::resources, &resourceList, threads, cancel);
    });
    server.setRequestHandler(QStringLiteral("resources/templates/list"),
                             [router, threads](QJsonValue, CancelToken cancel) {
                                 return listOnGUI<MCPResourceTemplate>(router, &AgentControlRouter::resourceTemplates,
                                                                       &templateList, threads, cancel);
                             });
    // The list is some 14 KB that never changes for a router: encoded once, not per request.
    server.setRequestHandler(
        QStringLiteral("tools/list"),
        [router, threads, toolLists](QJsonValue, CancelToken cancel) -> QCoro::Task<QByteArray> {
            // Captures belong to the closure and not to the coroutine's frame, while the router
            // and the cache are used again after the co_await. The locals keep both valid even if
            // the handler is gone by then.
            const auto routerCopy = router;
            const auto threadsCopy = threads;
            const auto cache = toolLists;
            if (!routerCopy)
                co_return toolList({});
            if (std::optional<QByteArray> cached = cache->find(routerCopy))
                co_return *std::move(cached);
            // Other requests can run during this wait, so two sessions that both miss will both
            // fetch the list. That costs a second encoding but no second entry, because store
            // replaces the one of the same router.
            QByteArray encoded = co_await listOnGUI<AgentControlToolDefinition>(routerCopy, &AgentControlRouter::tools,
                                                                                &toolList, threadsCopy, cancel);
            // Reached only when the fetch succeeded: an exception or a cancellation that throws
            // leaves the cache as it was, and the next request tries again.
            cache->store(routerCopy, encoded);
            co_return encoded;
        });

    // Made once per install, so each session has its own. It is shared because a read in progress
    // must be able to keep it after the handler is gone.
    auto lastRead = std::make_shared<LastReadResult>();
    server.setRequestHandler(
        QStringLiteral("resources/read"),
        [router, tokenStore, sessionID, threads, lastRead](QJsonValue params,
                                                           CancelToken cancel) -> QCoro::Task<QByteArray> {
            // Copies: the coroutine outlives this call.
            const auto routerCopy = router;
            const auto threadsCopy = threads;
            const auto lastReadCopy = lastRead;
            // The token store and the session ID are used only before the first suspension, so
            // they need no copies in the frame. The caller found here stays fixed for this read,
            // even if its scope changes during the hop.
            const std::optional<AgentControlSource> source = tokenStore->source(sessionID);
            if (!routerCopy || !source)
                throw MCPException(MCPError::invalidRequest(QStringLiteral("Zenquil resource session is unavailable")));
            // toObject gives an empty object when params is missing or is not an object, so those
            // cases end in the same uri error below.
            const QJsonValue uri = params.toObject().value(QLatin1String("uri"));
            if (!uri.isString())
                throw sessionInvalidParams("uri must be a string");
            const QString uriText = uri.toString();
            const AgentControlSource caller = *source;
            // Captured by value since it runs on another thread. The cancel token goes both to the
            // router and to the hop, so that each of them can see a cancellation.
            std::function<QCoro::Task<QString>()> work = [routerCopy, uriText, caller, cancel]() {
                return routerCopy->read(uriText, caller, cancel);
            };
            const QString text =
                co_await runOnThread<QString>(threadsCopy.gui, threadsCopy.http, std::move(work), cancel);
            // Back on the session's thread, the kept result can be used without a lock. When two
            // reads overlap, the later to finish is the one kept, and each still gets its own
            // answer because both URI and text are compared.
            co_return lastReadCopy->resultFor(uriText, text);
        });

    server.setRequestHandler(
        QStringLiteral("tools/call"),
        [router, tokenStore, sessionID, threads](QJsonValue params, CancelToken cancel) -> QCoro::Task<QByteArray> {
            const auto routerCopy = router;
            const auto threadsCopy = threads;
            const std::optional<AgentControlSource> source = tokenStore->source(sessionID);
            if (!routerCopy || !source)
                throw MCPException(MCPError::invalidRequest(QStringLiteral("Zenquil tool session is unavailable")));
            const QJsonObject object = params.toObject();
            const QJsonValue name = object.value(QLatin1String("name"));
            if (!name.isString())
                throw sessionInvalidParams("name must be a string");
            std::optional<QJsonObject> arguments;
            // A missing arguments key and an explicit null both leave the optional empty, while {}
            // passes on an object with no members. Other values, such as [] or "x", are refused
            // before the router is reached.
            if (const QJsonValue given = object.value(QLatin1String("arguments")); !given.isUndefined() && !given.isNull()) {
                if (!given.isObject())
                    throw sessionInvalidParams("arguments must be an object");
                arguments = given.toObject();
            }
            const QString toolName = name.toString();
            const AgentControlSource caller = *source;
            // The router receives the caller along with the tool's name and arguments, so it can
            // judge the call by the source looked up for this very request.
            std::function<QCoro::Task<MCPToolCallResult>()> work = [routerCopy, toolName, arguments, caller, cancel]() {
                return routerCopy->callTool(toolName, arguments, caller, cancel);
            };
            const MCPToolCallResult result =
                co_await runOnThread<MCPToolCallResult>(threadsCopy.gui, threadsCopy.http, std::move(work), cancel);
            co_return callResult(result);
        });
}

} // namespace zenquil
