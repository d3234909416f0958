/*
 * Drives an AgentControlService through start, stop, credential registration and revocation,
 * mostly against a scripted HTTP application whose bind can be held or made to fail, and once
 * against the real one over a loopback socket. The fixture owns the tracing, limits and token
 * store handed to the service, so outcomes can be read from recorded event names, the store and
 * the fake's counters. The service is built on first use, so a test that changes the limits must
 * do so before it first calls service(). Session disconnects arrive through the event loop, which
 * has to turn before they are checked.
 */
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlHTTPApplicationControl.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Service/AgentControlServiceError.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "LoopbackHTTPClient.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QTest>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zenquil {
namespace {

// The HTTP side held at its bind until the test lets it go.
class GatedApplication final : public AgentControlHTTPApplicationControl {
public:
    std::optional<int> port = 4711; // nothing: the bind fails
    bool gated = false;
    int starts = 0;
    int stops = 0;
    // Arguments in call order. An empty hash means the disconnect was not tied to one token, as
    // when a whole pane is revoked.
    QList<std::pair<std::optional<QUuid>, std::optional<AgentControlTokenHash>>> disconnects;

    // The bind returns on a later turn of the loop once the gate is cancelled.
    CancelToken gate;
    // Cancelling is the success path here: the sleep in start() ends early and the bind goes on to
    // its port check.
    void release() { gate.cancel(); }

    QCoro::Task<int> start() override
    {
        // Counted ahead of the gate, so a held bind already shows up as a start.
        ++starts;
        // The hour outlasts any wait in these tests, so in practice only release() ends it.
        if (gated)
            co_await sleepFor(std::chrono::hours(1), gate);
        // Checked after the gate. The text matters: the failed state is compared with it word for
        // word.
        if (!port)
            throw std::runtime_error("Address already in use");
        co_return *port;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_return;
    }
    void setResourceRouter(std::shared_ptr<AgentControlRouter>) override {}
    QCoro::Task<void> disconnectSessions(std::optional<QUuid> paneID,
                                         std::optional<AgentControlTokenHash> tokenHash) override
    {
        disconnects.append({paneID, tokenHash});
        co_return;
    }
};

AgentControlSource sourceNamed(const QString& name)
{
    // Both IDs are new on every call, so two sources with the same name are still different panes.
    // To replace a credential, a test has to keep the source and register it again.
    return {Uuid::create(), name, Uuid::create(), QStringLiteral("Tab"), AgentControlScope::Pane};
}

class AgentControlServiceTest : public ::testing::Test {
protected:
    void SetUp() override { tracing_.setTestCaptureEnabled(true); }

    int recorded(const QString& name) const
    {
        int count = 0;
        for (const auto& event : tracing_.recordedEventsForTesting())
            count += event.name == name ? 1 : 0;
        return count;
    }
    // Runs what is already queued; a gated bind stays where it is.
    void settle() { QCoreApplication::processEvents(); }
    // True for any state other than Starting, a failure included, so the caller still has to check
    // which one it got.
    bool leftStarting()
    {
        return zenquil::testing::waitForCondition([this] { return service().state().kind != AgentControlServerState::Kind::Starting; });
    }

    // Members are destroyed in reverse order: service_ goes first, while the tracing, limits and
    // store it was given still exist.
    TracingService tracing_;
    AgentControlLimits limits_;
    std::shared_ptr<AgentControlTokenStore> store_ = std::make_shared<AgentControlTokenStore>(tracing_);
    std::shared_ptr<GatedApplication> application_ = std::make_shared<GatedApplication>();
    std::unique_ptr<AgentControlService> service_;

    AgentControlService& service()
    {
        if (!service_)
            service_ = std::make_unique<AgentControlService>(store_, limits_, application_, tracing_);
        return *service_;
    }
};

TEST_F(AgentControlServiceTest, StartsOnceAndServesTheLoopbackEndpoint)
{
    application_->gated = true;
    // Detached because waiting here would hang on the gate. The state is checked with no loop turn
    // in between, so the service has to enter Starting before it first suspends.
    startDetached(service().start());
    EXPECT_EQ(service().state().kind, AgentControlServerState::Kind::Starting);
    // A credential carries the endpoint, which is not known until the bind returns a port.
    EXPECT_THROW(service().registerCredential(sourceNamed("early")), AgentControlServiceError);
    QCoro::waitFor(service().start()); // a no-op while starting
    application_->release();
    ASSERT_TRUE(leftStarting()) << "the released bind never returned";
    ASSERT_EQ(service().state().kind, AgentControlServerState::Kind::Ready);
    EXPECT_EQ(service().endpoint()->toString(), "http://127.0.0.1:4711/mcp");
    QCoro::waitFor(service().start());
    // Three start() calls reached the service, one while starting and one when ready, yet only the
    // first may bind.
    EXPECT_EQ(application_->starts, 1);
    EXPECT_EQ(recorded("agent_control.server.starting"), 1);
    EXPECT_EQ(recorded("agent_control.server.started"), 1);

    // Registered so that the store has something to lose: the count of 0 after the stop shows that
    // stopping drops credentials.
    const AgentControlCredential credential = service().registerCredential(sourceNamed("A"));
    EXPECT_EQ(credential.endpoint.toString(), "http://127.0.0.1:4711/mcp");
    QCoro::waitFor(service().stop());
    EXPECT_EQ(service().state(), AgentControlServerState::stopped());
    EXPECT_FALSE(service().endpoint());
    EXPECT_EQ(store_->registrationCount(), 0);
    EXPECT_EQ(recorded("agent_control.server.stopped"), 1);
    // A second stop finds nothing running and must not record another stopped event.
    QCoro::waitFor(service().stop());
    EXPECT_EQ(recorded("agent_control.server.stopped"), 1);
}

TEST_F(AgentControlServiceTest, AFailedStartStaysFailedUntilStopped)
{
    application_->port.reset();
    // The bind's exception does not come out of start(); it ends up in the service's state.
    QCoro::waitFor(service().start());
    EXPECT_EQ(service().state(), AgentControlServerState::failed("Address already in use"));
    EXPECT_EQ(recorded("agent_control.server.start_failed"), 1);
    try {
        service().registerCredential(sourceNamed("A"));
        ADD_FAILURE() << "registered while failed";
    } catch (const AgentControlServiceError& error) {
        EXPECT_EQ(error.domain(), "AgentControlService");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), "Zenquil control server is unavailable.");
    }
    // A failed service ignores start(), so the bind count stays at 1. Only after a stop() does the
    // next start bind again, this time with port 5000.
    QCoro::waitFor(service().start());
    EXPECT_EQ(application_->starts, 1);

    QCoro::waitFor(service().stop());
    EXPECT_EQ(recorded("agent_control.server.stopped"), 1);
    application_->port = 5000;
    QCoro::waitFor(service().start());
    EXPECT_EQ(service().endpoint()->toString(), "http://127.0.0.1:5000/mcp");
}

TEST_F(AgentControlServiceTest, AStopDuringStartClosesTheListenerWhenTheBindReturns)
{
    application_->gated = true;
    startDetached(service().start());
    bool stopped = false;
    // The lambda captures nothing on purpose. A coroutine keeps its parameters in its own frame,
    // but captures would live in the temporary closure, which is gone once this statement ends.
    startDetached([](AgentControlService* s, bool* done) -> QCoro::Task<void> {
        co_await s->stop();
        *done = true;
    }(&service(), &stopped));
    // Gives the stop a chance to finish too early; it has to keep waiting for the held bind.
    settle();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(service().state().kind, AgentControlServerState::Kind::Starting);

    application_->release();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return stopped; }, 2000));
    EXPECT_EQ(service().state(), AgentControlServerState::stopped());
    // The bind did succeed, so the listener has to be closed once, and the service must never
    // report itself as started.
    EXPECT_EQ(application_->stops, 1);
    EXPECT_EQ(recorded("agent_control.server.started"), 0);
    EXPECT_EQ(recorded("agent_control.server.stopped"), 1);
}

TEST_F(AgentControlServiceTest, CredentialsReplaceRevokeAndRespectTheLimit)
{
    // Set before the first service() call, which builds the service from these limits.
    limits_.maxRegisteredCredentials = 2;
    QCoro::waitFor(service().start());
    const AgentControlSource a = sourceNamed("A");
    const QString first = service().registerCredential(a).bearerToken;
    const QString second = service().registerCredential(a).bearerToken;
    EXPECT_NE(first, second);
    settle();
    // The first registration had nothing to replace; the second disconnects the sessions of the
    // token it pushed out, named by that token's hash.
    ASSERT_EQ(application_->disconnects.size(), 1);
    EXPECT_EQ(application_->disconnects[0].first, a.paneID);
    EXPECT_EQ(application_->disconnects[0].second, AgentControlTokenHash::of(first));
    EXPECT_EQ(recorded("agent_control.credential.registered"), 2);

    service().registerCredential(sourceNamed("B"));
    try {
        // A and B fill both places, so a third pane is refused.
        service().registerCredential(sourceNamed("C"));
        ADD_FAILURE() << "registered past the limit";
    } catch (const AgentControlAuthorizationFailure& failure) {
        EXPECT_EQ(failure.kind(), AgentControlAuthorizationFailure::Kind::TooManyRequests);
    }
    // At the limit A can still register, because it replaces its own entry instead of adding one.
    EXPECT_NO_THROW(service().registerCredential(a));

    service().revoke(a.paneID, std::nullopt, std::nullopt, std::nullopt);
    service().revoke(Uuid::create(), QStringLiteral("P"), Uuid::create(), QStringLiteral("T"));
    settle();
    // Two from replacing A's token, then one from each revoke, which puts A's revoke at index 2.
    // The unknown pane still asks for a disconnect but records no revoked event.
    EXPECT_EQ(application_->disconnects.size(), 4);
    EXPECT_EQ(application_->disconnects[2].first, a.paneID);
    EXPECT_FALSE(application_->disconnects[2].second);
    EXPECT_EQ(recorded("agent_control.credential.revoked"), 1);
    EXPECT_FALSE(store_->tokenHash(a.paneID));

    service().updateScope(AgentControlScope::Global);
    EXPECT_EQ(recorded("agent_control.scope.updated"), 1);
}

// With the real HTTP application: replaced and revoked tokens lose their sessions, and a
// restarted server knows none of the earlier tokens.
TEST_F(AgentControlServiceTest, RealServerClosesReplacedSessionsAndForgetsTokensOnRestart)
{
    auto http = std::make_shared<AgentControlHTTPApplication>(store_, limits_, nullptr, tracing_);
    AgentControlService live(store_, limits_, http, tracing_);
    QCoro::waitFor(live.start());
    ASSERT_EQ(live.state().kind, AgentControlServerState::Kind::Ready);
    // The Host header below needs the port that was really bound.
    const quint16 port = quint16(live.endpoint()->port());
    const AgentControlSource a = sourceNamed("A");
    const auto headersFor = [&](const QString& token, const QByteArray& session = {}) {
        test::LoopbackHTTPClient::Headers h{{"Host", "127.0.0.1:" + QByteArray::number(port)},
                                            {"Authorization", "Bearer " + token.toUtf8()},
                                            {"Accept", "application/json, text/event-stream"},
                                            {"Content-Type", "application/json"}};
        // An initialize request has no session yet, so the header is left out.
        if (!session.isEmpty())
            h.append({"MCP-Session-Id", session});
        return h;
    };
    const QByteArray init =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    const QByteArray ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    test::LoopbackHTTPClient client(port);

    const QString oldToken = live.registerCredential(a).bearerToken;
    const QByteArray oldSession = client.request("POST", "/mcp", headersFor(oldToken), init)->header("MCP-Session-Id");
    const QString newToken = live.registerCredential(a).bearerToken;
    const QByteArray newSession = client.request("POST", "/mcp", headersFor(newToken), init)->header("MCP-Session-Id");
    // The replaced session is closed asynchronously, so poll for the event before trying the old
    // token.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return recorded("agent_control.session.closed") == 1; }, 3000));
    EXPECT_EQ(client.request("POST", "/mcp", headersFor(oldToken, oldSession), ping)->status, 401);
    EXPECT_EQ(client.request("POST", "/mcp", headersFor(newToken, newSession), ping)->status, 200);

    live.revoke(a.paneID, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return recorded("agent_control.session.closed") == 2; }, 3000));

    const QString beforeRestart = live.registerCredential(a).bearerToken;
    QCoro::waitFor(live.stop());
    QCoro::waitFor(live.start());
    const quint16 again = quint16(live.endpoint()->port());
    test::LoopbackHTTPClient second(again);
    auto h = headersFor(beforeRestart);
    // headersFor still uses the first port. Entry 0 is Host, and it is corrected so that the token
    // is the only thing left to refuse.
    h[0].second = "127.0.0.1:" + QByteArray::number(again);
    const auto refused = second.request("POST", "/mcp", h, init);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->errorMessage(), "Invalid Request: Invalid bearer token");
    QCoro::waitFor(live.stop());
}

} // namespace
} // namespace zenquil
