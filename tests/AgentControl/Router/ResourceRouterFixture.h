/*
 * Drives an AgentControlResourceRouter from plain synchronous tests: read() and callTool() wrap
 * the router's coroutines, wait for them and return the result or the error as data. The router
 * works on the appState and settings of the snapshot fixture. It takes over the fake diagnostics
 * object, while `diagnostics` keeps a plain pointer to it for the test's use. Spans go to the
 * fixture's own TracingService, from which takeReadSpans() empties them.
 */
#pragma once

#include "../Diagnostics/FakeDiagnosticsRouting.h"
#include "../Snapshots/SnapshotFixture.h"
#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

namespace zenquil::resourcerouter {

// Writes nothing and accepts every write.
class NullSettingsWriter final : public AgentControlSettingsWriter {
public:
    bool saveProfiles(AppSettings&) override { return true; }
    bool saveStatusLine(AppSettings&) override { return true; }
    bool saveActiveTools(AppSettings&) override { return true; }
    bool saveOptionCatalog(AppSettings&, Harness) override { return true; }
};

// After a read exactly one of the four members is set: the text on success, otherwise the one for
// the kind of exception caught.
struct ReadOutcome {
    std::optional<QString> text;
    std::optional<MCPError> error;
    bool cancelled = false;
    bool otherError = false;

    // Gives an empty object when there is no text or the text is not a JSON object, so check
    // `text` first where that difference matters.
    QJsonObject object() const { return QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).object(); }
};

// There is no member for cancellation: a Cancelled thrown by a tool call ends up in `otherError`.
struct ToolOutcome {
    std::optional<MCPToolCallResult> result;
    std::optional<MCPError> error;
    bool otherError = false;
};

// The snapshot fixture's workspace behind a router whose diagnostics side is a fake, with a
// private trace service that keeps what was recorded.
class ResourceRouterFixture : public snapshots::SnapshotFixture {
protected:
    ResourceRouterFixture()
    {
        // Turned on before the router is built, so anything it records from its construction on is
        // kept.
        tracing.setTestCaptureEnabled(true);
        auto fake = std::make_unique<test::FakeDiagnosticsRouting>();
        // The pointer has to be taken before the move below, which leaves `fake` empty.
        diagnostics = fake.get();
        router = std::make_unique<AgentControlResourceRouter>(appState, settings, std::make_shared<NullSettingsWriter>(),
                                                              tracing, std::move(fake));
    }

    ReadOutcome read(const QString& uri, const AgentControlSource& source, CancelToken cancel = {})
    {
        return QCoro::waitFor(readLater(*router, uri, source, cancel));
    }
    ToolOutcome callTool(const QString& name, const std::optional<QJsonObject>& arguments,
                         const AgentControlSource& source)
    {
        return QCoro::waitFor(callLater(*router, name, arguments, source));
    }

    // The read spans recorded so far, taken off the record.
    QList<SpanAttributes> takeReadSpans()
    {
        QList<SpanAttributes> spans;
        for (const TracingService::RecordedEvent& event : tracing.recordedEventsForTesting()) {
            if (event.name == QLatin1String("agent_control.resource.read"))
                spans.append(event.attributes);
        }
        // Clears the whole record, not just the read spans, so look at events of other names
        // before calling this.
        tracing.setRecordedEventsForTesting({});
        return spans;
    }

    // Declared ahead of `router`, so it is still alive when the router that was given it is
    // destroyed.
    TracingService tracing;
    test::FakeDiagnosticsRouting* diagnostics = nullptr;
    std::unique_ptr<AgentControlResourceRouter> router;

private:
    // From a turn of the event loop, errors caught inside: waitFor never returns for a task
    // that is done before its loop starts, nor for one that throws.
    static QCoro::Task<ReadOutcome> readLater(AgentControlResourceRouter& router, QString uri,
                                              AgentControlSource source, CancelToken cancel)
    {
        co_await sleepFor(std::chrono::milliseconds(0));
        ReadOutcome outcome;
        try {
            // The parameters are copies held in the coroutine's frame, so they stay valid each
            // time it is suspended.
            outcome.text = co_await router.read(uri, source, cancel);
        } catch (const MCPException& e) {
            outcome.error = e.error();
        } catch (const Cancelled&) {
            outcome.cancelled = true;
        } catch (...) {
            outcome.otherError = true;
        }
        co_return outcome;
    }
    static QCoro::Task<ToolOutcome> callLater(AgentControlResourceRouter& router, QString name,
                                              std::optional<QJsonObject> arguments, AgentControlSource source)
    {
        co_await sleepFor(std::chrono::milliseconds(0));
        ToolOutcome outcome;
        try {
            // Passes a new token that nothing else holds, so a test cannot cancel a tool call
            // through this helper.
            outcome.result = co_await router.callTool(name, arguments, source, CancelToken());
        } catch (const MCPException& e) {
            outcome.error = e.error();
        } catch (...) {
            outcome.otherError = true;
        }
        co_return outcome;
    }
};

} // namespace zenquil::resourcerouter
