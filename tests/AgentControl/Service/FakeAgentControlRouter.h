/*
 * Answers resource and tool requests with fixed or echoed data, so that a test can inspect what
 * the server passed to its router. Reads and calls are logged before they are answered, so the
 * ones that end in an exception are logged too. Two tool names steer callTool into a delay or a
 * failure, and any other name succeeds. The logs and flags are plain members without a lock, so
 * they depend on calls staying on one thread.
 */
#pragma once

#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Service/AgentControlRouter.h"
#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace zenquil::test {

// A router over nothing: the real tool catalogue, one resource, and calls that echo what they
// got. It notes whether every call came on the GUI thread.
class FakeAgentControlRouter final : public AgentControlRouter {
public:
    struct Call {
        QString name;
        // Keeps a call without arguments apart from one with an empty object.
        std::optional<QJsonObject> arguments;
        AgentControlSource source;
    };

    QList<Call> calls;
    QList<std::pair<QString, AgentControlSource>> reads;
    // Sticky: once set, nothing here clears it.
    bool offGUIThread = false;
    // A call of "slow_tool" waits this long before it answers.
    std::chrono::milliseconds slowCall{2000};
    // Stays false while a slow call is still waiting, so a test can tell whether it ran to its
    // end.
    bool slowCallFinished = false;

    QList<MCPResource> resources() const override
    {
        note();
        return {MCPResource{QStringLiteral("zenquil://workspace"), QStringLiteral("Workspace"),
                            QStringLiteral("Tabs and panes"), QStringLiteral("application/json")}};
    }
    QList<MCPResourceTemplate> resourceTemplates() const override
    {
        note();
        return {MCPResourceTemplate{QStringLiteral("zenquil://tabs/{tabID}"), QStringLiteral("Tab"), std::nullopt,
                                    QStringLiteral("application/json")}};
    }
    QList<AgentControlToolDefinition> tools() const override
    {
        note();
        // Only the listing is real; callTool accepts names outside this catalogue.
        return AgentControlMutationToolCatalogue::tools();
    }

    QCoro::Task<QString> read(QString uri, AgentControlSource source, CancelToken) override
    {
        note();
        reads.append({uri, source});
        if (uri != QLatin1String("zenquil://workspace"))
            throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown Zenquil resource")));
        co_return QStringLiteral("{\"tabs\":[]}");
    }

    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken) override
    {
        note();
        calls.append({name, arguments, source});
        if (name == QLatin1String("slow_tool")) {
            // The cancel token is ignored, so cancelling does not shorten the wait.
            co_await sleepFor(slowCall);
            slowCallFinished = true;
        }
        if (name == QLatin1String("failing_tool"))
            throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown tab")));
        // A call of "x" answers {"operation":"x","status":"succeeded"}.
        JsonWriter writer;
        writer.beginObject();
        writer.field("operation", name);
        writer.field("status", "succeeded");
        writer.endObject();
        co_return MCPToolCallResult::json(writer.take());
    }

private:
    void note() const
    {
        // The application object lives on the GUI thread, so it must exist before any call. The
        // cast lets the const listing methods set the flag as well.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            const_cast<FakeAgentControlRouter*>(this)->offGUIThread = true;
    }
};

} // namespace zenquil::test
