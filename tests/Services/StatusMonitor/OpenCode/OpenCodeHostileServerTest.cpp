#include "Services/StatusMonitor/OpenCode/HostileOpenCodeServer.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>


namespace zenquil {
namespace {

using namespace std::chrono_literals;
using Behaviour = testing::HostileOpenCodeServer::Behaviour;
using testing::FakeProvider;
using testing::spinEventLoop;
using testing::waitUntil;

// A pane bound to a server that then turns hostile, normal, hostile and normal again. After
// every step: what the pane's requests and decoding hold stays within its budget, at most one
// request beside the event stream is under way, the pane holds at most two connections; once
// the server is normal, every hostile answer has ended, the next read is served, and nothing
// of the hostile answers is held, in the second round as in the first.
class OpenCodeHostileServerTest : public testing::StatusMonitorTestBase {
protected:
    OpenCodeHostileServerTest()
    {
        folder = QDir(root()).canonicalPath() + QStringLiteral("/app");
        QDir().mkpath(folder);
        options.startupRetryInterval = 10ms;
        // A normal answer must come within these, so they grow with the machine's load.
        options.startupTimeout = testing::scaledDeadline(2s);
        options.pollInterval = 15ms;
        options.latePollInterval = 20ms;
        options.reconnectStep = 10ms;
        options.reconnectCap = 40ms;
        options.portHolder = [](int) -> QCoro::Task<TcpPortHolder::Finding> { co_return TcpPortHolder::Finding{}; };
        // Scaled down, so a round is quick: each bound is what matters, not its size.
        limits.request = testing::scaledDeadline(5s);
        limits.requestDeadline = testing::scaledDeadline(150ms);
        limits.events = testing::scaledDeadline(300ms);
        limits.answerBytes = 1024 * 1024;
        limits.health = {16 * 1024, 256};
        limits.session = {256 * 1024, 4096};
        limits.sessionList = {256 * 1024, 4096};
    }

    QByteArray record() const
    {
        return R"({"id":"ses_hostile0000001","title":"Tab 1/api","directory":")" + folder.toUtf8() +
               R"(","cost":0.5,"tokens":{"input":3,"output":4,"reasoning":0,"cache":{"read":0,"write":0}},)"
               R"("version":"1.19.5","time":{"created":)" + QByteArray::number(startMs + 1000) + "}}";
    }

    StatusProviderContext context(int port) const
    {
        StatusProviderContext c;
        c.paneID = QUuid::createUuid();
        c.paneName = QStringLiteral("api");
        c.tabID = QUuid::createUuid();
        c.tabName = QStringLiteral("Tab 1");
        c.workingDirectory = folder;
        c.harness = Harness::OpenCode;
        c.processStartTime = Date::fromUnixSeconds(double(startMs) / 1000.0);
        c.opencodePort = port;
        return c;
    }

    int successes() const
    {
        int count = 0;
        for (const TracingService::RecordedEvent& e : events())
            count += e.name == QStringLiteral("statusline.opencode.poll.success") ? 1 : 0;
        return count;
    }

    // The last spans and what the server answered last, for a failure's message.
    QString lastEvents(const testing::HostileOpenCodeServer& server) const
    {
        QStringList lines;
        const QList<TracingService::RecordedEvent> all = events();
        for (qsizetype i = std::max<qsizetype>(0, all.size() - 8); i < all.size(); ++i)
            lines << all[i].name + u' ' + all[i].attributes.value(QStringLiteral("error"));
        QStringList answers;
        for (qsizetype i = std::max<qsizetype>(0, server.behaviours.size() - 8); i < server.behaviours.size(); ++i)
            answers << QString::fromLatin1(testing::HostileOpenCodeServer::name(server.behaviours[i]));
        return lines.join(QStringLiteral("; ")) + QStringLiteral("; answers: ") + answers.join(QStringLiteral(", "));
    }

    // Where the pane's work budget stands, for a failure's message.
    static std::string budgetState(URLSessionOpenCodeClient& client)
    {
        OpenCodeWorkBudget& budget = client.workBudget();
        return "budget " + std::to_string(qint64(budget.balance())) + " units, " + std::to_string(budget.charged()) +
               " charged, " + std::to_string(budget.overdrafts()) + " overdrafts, " + std::to_string(budget.looks()) +
               " looks; " + std::to_string(client.eventWork().frames) + " frames, " +
               std::to_string(client.eventWork().bytesRead) + " bytes read";
    }

    // One sequence; false once a bound failed (the failures name the step).
    void run(unsigned seed, const std::vector<Behaviour>& script, int steps)
    {
        testing::HostileOpenCodeServer server("ses_hostile0000001", record(), seed, 200 * 1024);
        server.setScript(script);
        auto client = std::make_shared<URLSessionOpenCodeClient>(server.port(), QMap<QString, QString>{}, limits);
        OpenCodeSessionClaims claims;
        OpenCodeStatusProvider provider(context(server.port()), client, std::make_unique<FakeProvider>(), options,
                                        &claims);
        provider.start();
        ASSERT_TRUE(waitUntil([&] { return successes() > 0; })) << budgetState(*client);
        const qint64 budget = client->budgetBytes();

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            server.setHostile(true);
            for (int step = 0; step < steps; ++step) {
                spinEventLoop(10ms);
                ASSERT_LE(client->liveBytes(), budget) << "step " << step;
                ASSERT_LE(client->requestsInFlight(), 2) << "step " << step;
                ASSERT_LE(client->connectionCount(), 2) << "step " << step;
            }
            server.setHostile(false);
            const int before = successes();
            // Every hostile answer ends by its deadline or a bound, and the next read is served.
            ASSERT_TRUE(waitUntil([&] { return successes() > before + 1; }))
                << "no read served after the hostile answers; " << client->requestsInFlight() << " requests and "
                << client->connectionCount() << " connections under way, " << client->liveBytes()
                << " bytes held; " << budgetState(*client) << "; last: " << lastEvents(server).toStdString();
            ASSERT_TRUE(waitUntil([&] { return client->requestsInFlight() <= 2 && client->connectionCount() <= 2; }))
                << client->requestsInFlight() << " requests and " << client->connectionCount()
                << " connections under way; " << budgetState(*client);
            ASSERT_TRUE(waitUntil([&] { return server.openConnections() <= 2; }))
                << server.openConnections() << " connections left open; " << budgetState(*client);
            // Nor does the server keep anything of the connections that ended.
            ASSERT_TRUE(waitUntil([&] { return server.bufferedConnections() <= 2; }))
                << server.bufferedConnections() << " connections' bytes kept by the server; " << budgetState(*client);
            EXPECT_LE(client->peakLiveBytes(), budget);
            ASSERT_TRUE(waitUntil([&] { return client->liveBytes() < 64 * 1024; }))
                << client->liveBytes() << " bytes still held; " << client->requestsInFlight() << " requests and "
                << client->connectionCount() << " connections under way, " << server.openConnections()
                << " open on the server; " << budgetState(*client);
        }
        provider.stop();
    }

    const qint64 startMs = 1'800'000'000'000;
    QString folder;
    OpenCodeStatusProvider::Options options;
    URLSessionOpenCodeClient::Limits limits;
};

TEST_F(OpenCodeHostileServerTest, NamedHostileAnswersCostAPaneOneBoundedRequest)
{
    const struct {
        const char* name;
        std::vector<Behaviour> script;
    } cases[] = {
        {"a drip that never ends", {Behaviour::Drip}},
        {"stalled answers", {Behaviour::Stall}},
        {"endless one-byte chunks", {Behaviour::EndlessChunks}},
        {"endless chunk extensions", {Behaviour::Extensions}},
        {"endless interim heads", {Behaviour::InterimHeads}},
        {"a body of zeros under the cap", {Behaviour::BigBody}},
        {"connections closed unsaid", {Behaviour::SilentClose}},
        {"an endless answer after a refused one", {Behaviour::BigBody, Behaviour::EndlessChunks}},
        {"endless events of 520,000 values", {Behaviour::WideEvents}},
        {"endless updates of the session", {Behaviour::EndlessUpdates}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(0, c.script, 30);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(OpenCodeHostileServerTest, SeededHostileAnswersCostAPaneOneBoundedRequest)
{
    for (const unsigned seed : testing::hostileSeeds(50)) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (ZENQUIL_HOSTILE_SEED=" + std::to_string(seed) + ")");
        run(seed, {}, 20);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace zenquil
