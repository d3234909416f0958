/*
 * A test double for the diagnostics interface that needs no files or workspace. Tests set
 * readText, readFailure and readDelay, let the code under test call in, then inspect reads, calls
 * and offGUIThread. A read is recorded first, then waits, then fails or answers; a tool call is
 * recorded and answered at once, untouched by the read settings.
 */
#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouting.h"
#include "AgentControl/MCP/MCPException.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace zenquil::test {

// Stands in for the diagnostics side behind the resource router: lists the four diagnostics
// resources and one tool, records every read and call, and answers as told. It notes whether
// every call came on the GUI thread.
class FakeDiagnosticsRouting final : public AgentControlDiagnosticsRouting {
public:
    struct Read {
        AgentControlResourceURI uri;
        AgentControlSource source;
        std::optional<AgentControlDiagnosticResourceQuery> resourceQuery;
    };
    struct Call {
        QString name;
        std::optional<QJsonObject> arguments;
        AgentControlSource source;
    };
    // Cancel throws Cancelled without a cancelled token, MCP throws mcpError as an MCPException,
    // and Other throws a std::runtime_error, an exception of no MCP kind.
    enum class Failure { None, MCP, Other, Cancel };

    QList<Read> reads;
    QList<Call> calls;
    // Once set it stays set, so one check at the end of a test covers the calls made before it.
    bool offGUIThread = false;

    // How the next reads answer: the text, or a failure of that sort.
    QString readText = QStringLiteral("{\"diagnostic\":true}");
    // Stays in force until the test changes it; a failed read does not reset it.
    Failure readFailure = Failure::None;
    MCPError mcpError = MCPError::invalidRequest(QStringLiteral("global scope is required; current scope is tab"));
    // A read first waits this long (cancellable through the read's token).
    std::chrono::milliseconds readDelay{0};

    QList<MCPResource> resources() const override
    {
        note();
        const QString json = QStringLiteral("application/json");
        return {
            {QStringLiteral("zenquil://diagnostics/summary"), QStringLiteral("Zenquil diagnostic summary"),
             QStringLiteral("Scoped app, build, capture, and session diagnostics."), json},
            {QStringLiteral("zenquil://diagnostics/traces"), QStringLiteral("Zenquil traces"),
             QStringLiteral("Recent scoped trace records with metadata, truncation state, and time-window query "
                            "parameters."),
             json},
            {QStringLiteral("zenquil://diagnostics/invariants"), QStringLiteral("Zenquil invariants"),
             QStringLiteral("Recent scoped invariant occurrences."), json},
            {QStringLiteral("zenquil://diagnostics/logs"), QStringLiteral("Zenquil unified logs"),
             QStringLiteral("Recent bounded unified-log event metadata. Global scope required."), json},
        };
    }

    QList<AgentControlToolDefinition> tools() const override
    {
        note();
        AgentControlToolDefinition tool;
        tool.name = QStringLiteral("diagnostics_query_traces");
        tool.description = QStringLiteral("Query scoped trace records by time, IDs, and event names.");
        return {tool};
    }

    QCoro::Task<QString> read(AgentControlResourceURI uri, AgentControlSource source,
                              std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                              CancelToken cancel) override
    {
        note();
        // Recorded before the delay and the failures, so a cancelled or failing read shows up here
        // too.
        reads.append({uri, source, resourceQuery});
        if (readDelay.count() > 0)
            co_await sleepFor(readDelay, cancel);
        // Tested after the wait and before the other failures, so a token cancelled in the
        // meantime wins over an MCP or Other setting.
        if (cancel.isCancelled() || readFailure == Failure::Cancel)
            throw Cancelled();
        if (readFailure == Failure::MCP)
            throw MCPException(mcpError);
        if (readFailure == Failure::Other)
            throw std::runtime_error("reader broke");
        co_return QString(readText); // QCoro moves from an lvalue it is given
    }

    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken) override
    {
        note();
        // Recorded before the name is checked, so a refused call is listed as well. The exception
        // reaches the caller when it awaits the task.
        calls.append({name, arguments, source});
        if (name != QLatin1String("diagnostics_query_traces"))
            throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown Zenquil diagnostic tool")));
        JsonWriter writer;
        writer.beginObject();
        writer.field("diagnostics", name);
        writer.endObject();
        co_return MCPToolCallResult::json(writer.take());
    }

private:
    // Needs a QCoreApplication, whose thread is taken as the GUI thread. The cast is there because
    // resources() and tools() are const yet must set the flag; the double itself must therefore
    // not be a const object.
    void note() const
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            const_cast<FakeDiagnosticsRouting*>(this)->offGUIThread = true;
    }
};

} // namespace zenquil::test
