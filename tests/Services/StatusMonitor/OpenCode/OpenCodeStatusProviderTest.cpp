/*
 * Scripts a pane's OpenCode server and checks what the status provider binds, reports and asks for
 * in return. Many tests use an in-memory server whose records and event queues they change while
 * the provider runs; the others put the real HTTP client in front of a loopback server. A test
 * changes the script, spins the event loop until a trace event, callback or counter shows that the
 * step is over, and then compares. Traces, violations and session claims are shared by the panes
 * of a test, so loops over cases clear or stop what the last case left.
 */
#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Services/StatusMonitor/OpenCode/FakeWorkClock.h"
#include "Services/StatusMonitor/OpenCode/HostileOpenCodeServer.h"
#include "Services/StatusMonitor/OpenCode/HostileSessionIDs.h"
#include "Services/StatusMonitor/OpenCode/LoopbackHttpServer.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <variant>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;
using testing::spinEventLoop;
using testing::waitUntil;

// An orderly end of the stream: next() turns it into an empty optional, where a StreamFailure
// becomes an exception.
struct StreamEnd {};
// Null: the connection closed.
struct StreamFailure {
    std::exception_ptr error;
};
using StreamItem = std::variant<OpenCodeEvent, StreamEnd, StreamFailure>;

// One connection of the fake event stream: the test feeds it, the provider drains it.
struct FakeConnection {
    // Read from the front, filled at the back. The test keeps its own pointer to the connection,
    // so it can tell from an empty queue that the provider has taken everything.
    std::deque<StreamItem> items;
    // Set by the stream's destructor, which is how a test sees that the provider let go of its
    // stream.
    bool dropped = false;
    // The server has taken the subscription.
    bool open = true;
};

// Waits by looking at the shared connection every 2 ms, so the test can feed it at any time
// without a signal. The connection outlives the stream, which lets the test inspect it after the
// provider has destroyed the stream.
class FakeEventStream final : public OpenCodeEventStream {
public:
    explicit FakeEventStream(std::shared_ptr<FakeConnection> connection) : connection_(std::move(connection)) {}
    ~FakeEventStream() override { connection_->dropped = true; }

    QCoro::Task<std::optional<OpenCodeEvent>> next(CancelToken token) override
    {
        // The coroutine keeps its own reference, so the queue stays alive, and the member is not
        // touched again, even if the stream object goes while this call sleeps.
        const std::shared_ptr<FakeConnection> connection = connection_;
        for (;;) {
            // Queued items come before cancellation: the token is looked at only in the sleep
            // below, so a cancelled call still hands out what is already there.
            if (!connection->items.empty()) {
                StreamItem item = connection->items.front();
                connection->items.pop_front();
                if (std::holds_alternative<StreamEnd>(item))
                    co_return std::nullopt;
                if (const auto* failure = std::get_if<StreamFailure>(&item)) {
                    if (failure->error)
                        std::rethrow_exception(failure->error);
                    // A StreamFailure without an error becomes this transport error with code 1;
                    // the reconnect test expects its message in the trace.
                    throw OpenCodeTransportError(1, QStringLiteral("Connection closed"));
                }
                co_return std::get<OpenCodeEvent>(item);
            }
            // sleepFor gives false when the token was cancelled, which ends the wait with an
            // exception instead of a stream end.
            const bool slept = co_await sleepFor(2ms, token);
            if (!slept)
                throw Cancelled();
        }
    }
    // Answers whether the server took the subscription. An open connection gives true at once,
    // even with a failure queued, because `open` is checked first.
    QCoro::Task<bool> opened(CancelToken token) override
    {
        const std::shared_ptr<FakeConnection> connection = connection_;
        for (;;) {
            if (connection->open)
                co_return true;
            // An end or a failure in front means the subscription was refused. It is left in the
            // queue, so the following next() still reports it. A queued event is no refusal, and
            // the wait goes on.
            if (!connection->items.empty() && !std::holds_alternative<OpenCodeEvent>(connection->items.front()))
                co_return false;
            if (!co_await sleepFor(2ms, token))
                throw Cancelled();
        }
    }

private:
    std::shared_ptr<FakeConnection> connection_;
};

// A pane's OpenCode server as the test scripts it.
class FakeOpenCodeServer final : public OpenCodeServerClient {
public:
    // Throws to fail the request.
    std::function<OpenCodeHealth()> healthAnswer = [] { return OpenCodeHealth{true, QStringLiteral("opencode 1.4.2")}; };
    // The server's records. Tests edit them in place to change what later lists and reads return,
    // and rename() writes the new title back here.
    QList<OpenCodeSession> sessions;
    bool failLists = false;
    // Makes every session read fail with 404, the same answer an unknown id gets.
    bool failReads = false;
    // Fills each new connection before the provider reads it.
    std::function<void(FakeConnection&, int index)> onConnect;
    std::chrono::milliseconds renameDelay{0};
    // While set, a session read waits.
    bool holdReads = false;
    int readsInFlight = 0;
    // The highest value readsInFlight has reached. A value of 1 at the end of a test proves that
    // no two reads overlapped, even briefly between two checks.
    int mostReadsInFlight = 0;

    int healthCalls = 0;
    int listCalls = 0;
    // Ids in the order they were asked for, noted before any hold, so a read that is still waiting
    // is counted too.
    QStringList reads;
    QList<std::pair<QString, QString>> renames;
    // Connections stay in the list after they end, so the size counts all subscriptions so far and
    // an index names the same one for the whole test.
    QList<std::shared_ptr<FakeConnection>> connections;

    QCoro::Task<OpenCodeHealth> health(CancelToken) override
    {
        ++healthCalls;
        // An answer that throws does so inside the coroutine, so the provider meets it as a failed
        // request when it awaits the result. The call is counted before that.
        co_return healthAnswer();
    }
    QCoro::Task<QList<OpenCodeSession>> listSessions(CancelToken) override
    {
        ++listCalls;
        if (failLists)
            throw OpenCodeServerClientError::unexpectedStatus(500);
        // Copied first: this compiler moves a member named in co_return.
        QList<OpenCodeSession> copy = sessions;
        co_return copy;
    }
    QCoro::Task<OpenCodeSession> session(QString id, CancelToken token) override
    {
        reads << id;
        ++readsInFlight;
        mostReadsInFlight = std::max(mostReadsInFlight, readsInFlight);
        while (holdReads) {
            // On cancellation the count goes down before the throw; otherwise a stopped provider
            // would leave it at 1 and the tests that wait for 0 would run out of time.
            if (!co_await sleepFor(2ms, token)) {
                --readsInFlight;
                throw Cancelled();
            }
        }
        --readsInFlight;
        // Looked up after the hold, so a held read returns the record as it is on release. A title
        // changed while the read waited is therefore in the answer.
        const qsizetype index = find(id);
        if (failReads || index < 0)
            throw OpenCodeServerClientError::unexpectedStatus(404);
        OpenCodeSession copy = sessions[index];
        co_return copy;
    }
    QCoro::Task<OpenCodeSession> rename(QString id, QString title, CancelToken token) override
    {
        // Noted before the delay, so a test can wait for the rename to begin and then stop the
        // provider in the middle of it.
        renames << std::pair(id, title);
        if (renameDelay.count() > 0)
            co_await sleepFor(renameDelay, token);
        // Searched after the pause, because the test may have changed the list while the coroutine
        // was suspended and an earlier index could be out of date.
        const qsizetype index = find(id);
        if (index < 0)
            throw OpenCodeServerClientError::unexpectedStatus(404);
        sessions[index].title = title;
        OpenCodeSession copy = sessions[index];
        co_return copy;
    }
    std::unique_ptr<OpenCodeEventStream> events() override
    {
        auto connection = std::make_shared<FakeConnection>();
        // Added before the hook runs, so size minus one is this connection's index: 0 for the
        // first, 1 for the first reconnect. The hook can still fill or close it before the
        // provider holds the stream.
        connections << connection;
        if (onConnect)
            onConnect(*connection, int(connections.size()) - 1);
        return std::make_unique<FakeEventStream>(connection);
    }

    qsizetype find(const QString& id) const
    {
        for (qsizetype i = 0; i < sessions.size(); ++i)
            if (sessions[i].id == id)
                return i;
        // Signals an unknown id; session() and rename() both turn it into a 404.
        return -1;
    }

    // Null until the provider subscribes for the first time, so tests wait for a connection before
    // they feed one.
    std::shared_ptr<FakeConnection> last() const { return connections.isEmpty() ? nullptr : connections.last(); }
};

// Has the return type of a health answer, though it ends by throwing, so that it can be assigned
// to healthAnswer as it is.
OpenCodeHealth refuse() { throw OpenCodeTransportError(1, QStringLiteral("Connection refused")); }

// The client's endings of a stream that dropped events it had read.
StreamFailure fellBehind()
{
    // Told apart from a plain closed connection by its message and its code 0, where the fake's
    // closed connection has code 1. The cut tests expect a read of the session after this one and
    // none after the other.
    return {std::make_exception_ptr(OpenCodeTransportError(0, URLSessionOpenCodeClient::eventsFellBehindMessage()))};
}
// Status 0 stands for the event over its cap. Status 500, built by the same function, is an
// ordinary error in the cut test and leads to no read.
StreamFailure eventOverCap() { return {std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(0))}; }

// A pane's OpenCode on a loopback port as far as the provider asks it, for the one session
// record: answerHealth says whether a health check is answered at all, events gives what a new
// connection to the event stream gets after its head.
testing::LoopbackHttpServer::Handler openCodeServing(QByteArray id, QByteArray record, std::function<bool()> answerHealth,
                                                     std::function<QByteArray()> events)
{
    using Server = testing::LoopbackHttpServer;
    // Captures by value because the handler outlives this call. What the two callbacks themselves
    // hold by reference still has to outlive the HTTP server.
    return [=](const Server::Request& request, QTcpSocket& socket) {
        if (request.target == "/global/health") {
            // When the callback says no, nothing is written and the socket stays open, so the
            // request lasts until the client's own time limit.
            if (answerHealth())
                socket.write(Server::response(200, R"({"healthy":true,"version":"1.19.5"})"));
        } else if (request.target == "/session") {
            socket.write(Server::response(200, "[" + record + "]"));
        } else if (request.target == "/session/" + id) {
            socket.write(Server::response(200, record));
        } else if (request.target == "/event") {
            // The head has no content length, so the response stays an open stream. The events
            // callback runs once for each connection and can give a reconnect something else than
            // the first.
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + events());
        } else {
            socket.write(Server::response(404, "{}"));
        }
    };
}

// Sets up one folder, one set of short timings and one claims object for the panes of a test.
// Tests adjust `options` and `portFinding` before they start a pane, since make() passes the
// options on when the provider is built.
class OpenCodeStatusProviderTest : public testing::StatusMonitorTestBase {
protected:
    OpenCodeStatusProviderTest()
    {
        // The reporter is one object for the whole process, so what an earlier test left is
        // cleared as the capture begins.
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
        // Canonical, so that the text equals what the sessions carry even when the temporary root
        // is reached through a link.
        folder = QDir(root()).canonicalPath() + QStringLiteral("/app");
        QDir().mkpath(folder);
        // A health check every 10 ms within a window of 150 ms leaves room for about fifteen
        // attempts, so tests can ask for more than three without being tight.
        options.startupRetryInterval = 10ms;
        options.startupTimeout = 150ms;
        // An hour keeps the regular poll out of the tests: a read that shows up was caused by a
        // start, an event or a reconnect. The poll tests shorten it themselves.
        options.pollInterval = 1h;
        options.latePollInterval = 20ms;
        // Pauses between connections grow from 20 ms up to 60 ms, so a wait of 150 ms is long
        // enough to show a reconnect that should not happen.
        options.reconnectStep = 20ms;
        options.reconnectCap = 60ms;
        // As before the look at the port: nothing of the pane's is seen.
        options.portHolder = [this](int port) -> QCoro::Task<TcpPortHolder::Finding> {
            // Notes each look, so tests can count them. The finding is read at the time of the
            // look, so a change to `portFinding` reaches a provider that is already running.
            lookedAtPorts << port;
            co_return portFinding;
        };
    }
    ~OpenCodeStatusProviderTest() override
    {
        // The providers go first, while violations are still captured, so whatever they report as
        // they end is cleared below and does not reach the next test.
        providers.clear();
        InvariantReporter::shared().clearViolationsForTesting();
        InvariantReporter::shared().setTestCaptureEnabled(false);
    }

    StatusProviderContext context(const QString& paneName = QStringLiteral("api"))
    {
        StatusProviderContext c;
        c.paneID = QUuid::createUuid();
        c.paneName = paneName;
        // Every pane gets fresh ids. The tab and pane names together make the title the tests
        // expect, `Tab 1/api` for the default pane.
        c.tabID = QUuid::createUuid();
        c.tabName = QStringLiteral("Tab 1");
        c.workingDirectory = folder;
        c.harness = Harness::OpenCode;
        // Seconds from the same constant the sessions are dated by: 1,800,000,000,000 ms becomes
        // 1,800,000,000 s, so an offset in session() is the exact distance from the pane's start.
        c.processStartTime = Date::fromUnixSeconds(double(startMs) / 1000.0);
        // Nothing listens here in the tests with the in-memory server, which ignores the port. The
        // number only has to turn up in the traces; tests with a loopback server put their own in
        // its place.
        c.opencodePort = 4100;
        return c;
    }

    OpenCodeSession session(const QString& id, qint64 createdOffsetMs, std::optional<QString> directory = {})
    {
        OpenCodeSession s;
        s.id = id;
        // Without a directory the session belongs to the pane's folder. An offset of -3000 means
        // it was made three seconds before the pane's process started.
        s.directory = directory ? *directory : folder;
        s.time = OpenCodeSessionTime{startMs + createdOffsetMs, startMs + createdOffsetMs};
        return s;
    }

    // The server's record of a session in the pane's folder, made this long after the start.
    QByteArray sessionRecord(const QByteArray& id, qint64 createdOffsetMs) const
    {
        // The id and folder are spliced into the text without escaping, so this suits plain ids
        // only. The test with hostile ids builds its records with a JSON writer.
        return R"({"id":")" + id + R"(","title":"Tab 1/api","directory":")" + folder.toUtf8() +
               R"(","time":{"created":)" + QByteArray::number(startMs + createdOffsetMs) + "}}";
    }

    // A provider with a fake baseline, recording what it reports.
    struct Pane {
        std::unique_ptr<OpenCodeStatusProvider> provider;
        // Points into the provider, which owns the baseline, so it must not be used once the
        // provider has been reset.
        FakeProvider* baseline = nullptr;
        // The lists hold one entry per callback in the order they came. Tests compare whole lists,
        // so a repeated or extra report fails as clearly as a missing one.
        QList<StatusLineData> updates;
        QList<PaneAttentionEvent> attention;
        QList<bool> activity;
        QStringList bound;
        int stops = 0;
        QList<bool> stopsFailed; // one per stop: whether its turn failed
        int replies = 0;
        int raceLost = 0;
    };

    Pane& make(const StatusProviderContext& c, std::shared_ptr<OpenCodeServerClient> server)
    {
        // Held on the heap because the callbacks below keep its address and callers keep a
        // reference. Both stay valid when the vector grows with the next pane.
        auto pane = std::make_unique<Pane>();
        auto baseline = std::make_unique<FakeProvider>();
        // Taken before the ownership moves to the provider, since the test needs to send baseline
        // updates later.
        pane->baseline = baseline.get();
        pane->provider =
            std::make_unique<OpenCodeStatusProvider>(c, std::move(server), std::move(baseline), options, &claims);
        Pane* p = pane.get();
        p->provider->onUpdate = [p](const StatusLineData& d) { p->updates << d; };
        p->provider->onAttention = [p](const PaneAttentionEvent& e) { p->attention << e; };
        p->provider->onActivityChanged = [p](bool working) { p->activity << working; };
        p->provider->onOpencodeStopped = [p](bool failed) {
            ++p->stops;
            p->stopsFailed << failed;
        };
        p->provider->onSessionBound = [p](const QString& id) { p->bound << id; };
        p->provider->onPermissionReplied = [p] { ++p->replies; };
        p->provider->onPortRaceLost = [p] { ++p->raceLost; };
        providers.push_back(std::move(pane));
        return *p;
    }

    Pane& startPane(std::shared_ptr<OpenCodeServerClient> server, const StatusProviderContext& c)
    {
        Pane& p = make(c, std::move(server));
        // Started after all callbacks are set, so nothing the provider reports during its start is
        // lost.
        p.provider->start();
        return p;
    }
    Pane& startPane(std::shared_ptr<OpenCodeServerClient> server) { return startPane(std::move(server), context()); }

    // Gathers events of all panes since the last clear, in the order they were recorded. It cannot
    // tell panes apart, so tests that count events clear them between cases.
    QList<TracingService::RecordedEvent> named(const QString& name) const
    {
        QList<TracingService::RecordedEvent> out;
        for (const TracingService::RecordedEvent& e : events())
            if (e.name == name)
                out << e;
        return out;
    }
    QStringList violations() const
    {
        QStringList ids;
        for (const InvariantViolation& v : InvariantReporter::shared().violationsForTesting())
            ids << v.invariantID;
        return ids;
    }
    bool ended(const QString& span) const { return !named(span).isEmpty(); }

    // A bound pane whose first read is done.
    Pane& boundPane(std::shared_ptr<FakeOpenCodeServer> server)
    {
        // Made two seconds after the pane's start, which is within the window, so the provider
        // binds it without a restored id.
        server->sessions = {session(QStringLiteral("ses_bound000000001"), 2000)};
        Pane& p = startPane(server);
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.poll.success")); }));
        return p;
    }

    // A fixed start instead of the current time, so the offsets of sessions do not depend on how
    // long a test takes.
    const qint64 startMs = 1'800'000'000'000;
    QString folder;
    OpenCodeStatusProvider::Options options;
    // Its default means that nothing of the pane is seen, which the port tests expect to end as a
    // lost race.
    TcpPortHolder::Finding portFinding;
    QList<int> lookedAtPorts;
    // Shared by the panes of a test through a pointer, which is how one pane learns that another
    // has taken a session.
    OpenCodeSessionClaims claims;
    // Declared after `claims`, so it is destroyed before it: the providers hold a pointer to the
    // claims.
    std::vector<std::unique_ptr<Pane>> providers;
};

TEST_F(OpenCodeStatusProviderTest, APaneWithoutAPortReportsOnceAndStillDeliversTheBaseline)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    StatusProviderContext c = context();
    c.opencodePort.reset();
    Pane& p = startPane(server, c);
    // Nothing is expected to happen, so there is no condition to wait for. The fixed time gives a
    // wrong health check the chance to show.
    spinEventLoop(100ms);
    EXPECT_EQ(violations(), QStringList{QStringLiteral("opencode.port_missing")});
    EXPECT_EQ(InvariantReporter::shared().violationsForTesting().value(0).context.value(QStringLiteral("pane.name")),
              QStringLiteral("api"));
    EXPECT_EQ(server->healthCalls, 0);
    // The violation's own event, and no span of the provider.
    EXPECT_EQ(eventNames(QStringLiteral("statusline.opencode")),
              QStringList{QStringLiteral("statusline.opencode.port_missing")});
    // The baseline has to pass through even though the provider has no server to ask.
    StatusLineData base;
    base.version = QStringLiteral("0.9");
    p.baseline->onUpdate(base);
    ASSERT_EQ(p.updates.size(), 1);
    EXPECT_EQ(p.updates[0].version, QStringLiteral("0.9"));
}

TEST_F(OpenCodeStatusProviderTest, AServerThatNeverAnswersLosesThePortRaceOnce)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    server->healthAnswer = refuse;
    Pane& p = startPane(server);
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.session.unbindable")); }));
    // Taken after the provider gave up. The same number 100 ms later, ten retry intervals on,
    // shows that the asking has ended.
    const int calls = server->healthCalls;
    spinEventLoop(100ms);
    // A pane that lost its port race gets a new provider: this one asks no more.
    EXPECT_EQ(server->healthCalls, calls);
    EXPECT_GT(calls, 3);
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.server.waiting")).size(), 1);
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.server.waiting"))[0].attributes.value("retry_attempt"), "1");
    const auto race = named(QStringLiteral("opencode.port_allocation.failed"));
    ASSERT_EQ(race.size(), 1);
    EXPECT_EQ(race[0].attributes.value("reason"), "race_lost");
    EXPECT_EQ(race[0].attributes.value("port"), "4100");
    EXPECT_EQ(race[0].attributes.value("late_bound"), "true");
    EXPECT_EQ(race[0].attributes.value("error"), "Connection refused");
    // The report carries the number of the last attempt, and as nothing is asked afterwards it
    // equals the count of health calls.
    EXPECT_EQ(race[0].attributes.value("retry_attempt"), QString::number(calls));
    EXPECT_EQ(race[0].attributes.value("provider"), "opencode");
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.session.unbindable"))[0].attributes.value("reason"),
              "startup_timeout");
    EXPECT_EQ(p.raceLost, 1);
    EXPECT_EQ(violations(), QStringList{QStringLiteral("opencode.session.rebindable")});
    EXPECT_EQ(InvariantReporter::shared().violationsForTesting()[0].context.value("app_directory"), folder);
    EXPECT_FALSE(p.provider->boundSessionID());
    EXPECT_TRUE(p.activity.isEmpty());
}

// Only a port someone else holds has been lost: the pane's own OpenCode that is still coming
// up (Bun on a busy machine) is waited for, and is never restarted for it.
TEST_F(OpenCodeStatusProviderTest, APortNobodyElseHoldsIsWaitedForWhileThePanesOpenCodeLives)
{
    using Listener = TcpPortHolder::Listener;
    using Finding = TcpPortHolder::Finding;
    // Cases that must end by something else than the grace get an hour of it, so running into the
    // grace would fail the test. Cases that end by the grace get 200 ms. No expected listener
    // means that the wait did not begin and the race was lost at the deadline.
    const struct {
        const char* name;
        Finding atTheDeadline;
        // What the port looks like once the wait began; nothing: unchanged.
        std::optional<Finding> later;
        std::chrono::milliseconds grace;
        bool raceLost;
        QString listener;     // of "statusline.opencode.server.slow_start"; empty: no such span
        QString aliveAtTheEnd; // of "statusline.opencode.server.not_started"; empty: no such span
    } cases[] = {
        {"another process holds the port", {Listener::Other, true}, {}, 1h, true, {}, {}},
        {"no process of the pane is seen", {Listener::None, false}, {}, 1h, true, {}, {}},
        {"the pane's OpenCode lives, the port is free", {Listener::None, true}, {}, 200ms, false, "none", "true"},
        {"the pane's OpenCode listens already", {Listener::Own, true}, {}, 200ms, false, "own", "true"},
        {"another process takes the port meanwhile", {Listener::None, true}, Finding{Listener::Other, true}, 1h, true,
         "none", {}},
        {"the pane's OpenCode ends meanwhile", {Listener::None, true}, Finding{Listener::None, false}, 1h, false, "none",
         "false"},
    };
    for (const auto& c : cases) {
        clearEvents();
        InvariantReporter::shared().clearViolationsForTesting();
        portFinding = c.atTheDeadline;
        options.startupGrace = c.grace;
        auto server = std::make_shared<FakeOpenCodeServer>();
        server->healthAnswer = refuse;
        Pane& p = startPane(server);
        // The port may change only after the wait has begun. Changed earlier, the new finding
        // could be the one seen at the deadline, and the case would test the wrong path.
        if (c.later) {
            ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.server.slow_start")); }))
                << c.name;
            portFinding = *c.later;
        }
        ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.session.unbindable")); }))
            << c.name;
        EXPECT_EQ(p.raceLost, c.raceLost ? 1 : 0) << c.name;
        EXPECT_EQ(named(QStringLiteral("opencode.port_allocation.failed")).size(), c.raceLost ? 1 : 0) << c.name;
        // value(0) gives 0 for an empty list, so a missing look fails the comparison instead of
        // reading out of range.
        EXPECT_EQ(lookedAtPorts.value(0), 4100) << c.name;
        const auto slow = named(QStringLiteral("statusline.opencode.server.slow_start"));
        ASSERT_EQ(slow.size(), c.listener.isEmpty() ? 0 : 1) << c.name;
        if (!slow.isEmpty()) {
            EXPECT_EQ(slow[0].attributes.value("listener"), c.listener) << c.name;
            EXPECT_EQ(slow[0].attributes.value("error"), "Connection refused") << c.name;
            EXPECT_EQ(slow[0].attributes.value("port"), "4100") << c.name;
        }
        const auto notStarted = named(QStringLiteral("statusline.opencode.server.not_started"));
        ASSERT_EQ(notStarted.size(), c.aliveAtTheEnd.isEmpty() ? 0 : 1) << c.name;
        if (!notStarted.isEmpty()) {
            EXPECT_EQ(notStarted[0].attributes.value("process_alive"), c.aliveAtTheEnd) << c.name;
        }
        EXPECT_EQ(violations(), QStringList{QStringLiteral("opencode.session.rebindable")}) << c.name;
        // A server that did not start is still looked for; one that lost its race is not.
        const int calls = server->healthCalls;
        // Silence cannot be waited for, so the lost race gets a fixed 60 ms, three late poll
        // intervals. The other branch returns as soon as one more call is seen.
        if (c.raceLost) {
            spinEventLoop(60ms);
            EXPECT_EQ(server->healthCalls, calls) << c.name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return server->healthCalls > calls; })) << c.name;
        }
        // Panes that still look for their server would go on adding events to the next case, so
        // they are removed before the next clear.
        providers.clear();
        lookedAtPorts.clear();
    }
}

TEST_F(OpenCodeStatusProviderTest, APanesOpenCodeThatAnswersLateInItsWaitIsBound)
{
    portFinding = {TcpPortHolder::Listener::None, true};
    // Long enough that the wait cannot run out here: what ends it is the answer.
    options.startupGrace = 1h;
    auto server = std::make_shared<FakeOpenCodeServer>();
    server->healthAnswer = refuse;
    Pane& p = startPane(server);
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.server.slow_start")); }));
    // Still asked at the retry interval, and the port looked at each time.
    const int calls = server->healthCalls;
    const qsizetype looks = lookedAtPorts.size();
    ASSERT_TRUE(waitUntil([&] { return server->healthCalls > calls + 3; }));
    // At least four more calls were made, but the look belonging to the last one may still be due.
    // So three looks are enough.
    EXPECT_GT(lookedAtPorts.size(), looks + 2);

    portFinding = {TcpPortHolder::Listener::Own, true};
    server->healthAnswer = [] { return OpenCodeHealth{true, QStringLiteral("1.4.2")}; };
    server->sessions = {session(QStringLiteral("ses_continued0001"), 2000)};
    ASSERT_TRUE(waitUntil([&] { return !p.bound.isEmpty(); }));
    EXPECT_EQ(p.bound, QStringList{QStringLiteral("ses_continued0001")});
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.session.bound")).value(0).attributes.value("late_bound"), "true");
    EXPECT_EQ(p.raceLost, 0);
    EXPECT_FALSE(ended(QStringLiteral("opencode.port_allocation.failed")));
    EXPECT_FALSE(ended(QStringLiteral("statusline.opencode.server.not_started")));
    EXPECT_FALSE(ended(QStringLiteral("statusline.opencode.session.unbindable")));
    EXPECT_TRUE(violations().isEmpty());
}

// OpenCode takes the connections made in the first moment after its port opens and never
// answers them. Such a health check lasts its request's time-out, longer than the window here
// as 15 s is against OpenCode's first second; the attempt after it is late, and binds at once.
TEST_F(OpenCodeStatusProviderTest, AHealthCheckOpenCodeNeverAnswersCostsOneTimeOutThenTheLateAttemptBinds)
{
    const QByteArray id = "ses_restored00001";
    // The first check finds 0 and stays unanswered; the count is then 1, so the second is
    // answered. The final value of 2 shows that one retry was enough.
    int healthChecks = 0;
    // The record was made an hour before the pane's start, far outside the window. It binds
    // because its id is the restored one.
    testing::LoopbackHttpServer http(openCodeServing(
        id, sessionRecord(id, -3600000), [&] { return healthChecks++ > 0; }, [] { return QByteArray(); }));
    StatusProviderContext pane = context();
    pane.opencodePort = http.port();
    pane.opencodeSessionID = QString::fromLatin1(id);
    URLSessionOpenCodeClient::Limits timeouts;
    // Three windows long, 450 ms against 150 ms, so the window is already over when the first
    // attempt fails and the second one counts as late.
    timeouts.request = options.startupTimeout * 3;
    Pane& p = startPane(std::make_shared<URLSessionOpenCodeClient>(pane.opencodePort, QMap<QString, QString>(), timeouts),
                        pane);
    ASSERT_TRUE(waitUntil([&] { return !p.bound.isEmpty(); }));
    EXPECT_EQ(p.bound, QStringList{QString::fromLatin1(id)});
    EXPECT_EQ(healthChecks, 2);
    const auto waiting = named(QStringLiteral("statusline.opencode.server.waiting"));
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].attributes.value("retry_attempt"), "1");
    EXPECT_EQ(waiting[0].attributes.value("error"), "The request timed out.");
    const auto bound = named(QStringLiteral("statusline.opencode.session.bound"));
    ASSERT_EQ(bound.size(), 1);
    // Attempt 2, though the window has passed: the port is not reported lost while the provider
    // still has this late attempt to make.
    EXPECT_EQ(bound[0].attributes.value("retry_attempt"), "2");
    EXPECT_EQ(bound[0].attributes.value("late_bound"), "true");
    EXPECT_EQ(p.raceLost, 0);
    EXPECT_FALSE(ended(QStringLiteral("statusline.opencode.session.unbindable")));
    EXPECT_TRUE(violations().isEmpty());
}

// A server that answers, even as unhealthy, holds the port, so this is giving up without a lost
// race. The provider keeps looking slowly and can still bind.
TEST_F(OpenCodeStatusProviderTest, AnUnhealthyServerGivesUpWithoutARaceAndBindsASessionMadeLater)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    server->healthAnswer = [] { return OpenCodeHealth{false, std::nullopt}; };
    Pane& p = startPane(server);
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.session.unbindable")); }));
    EXPECT_EQ(p.raceLost, 0);
    EXPECT_FALSE(ended(QStringLiteral("opencode.port_allocation.failed")));
    EXPECT_EQ(violations(), QStringList{QStringLiteral("opencode.session.rebindable")});

    // The user's first prompt, minutes after the start, makes the session; the slow look finds it.
    server->healthAnswer = [] { return OpenCodeHealth{true, QStringLiteral("1.4.2")}; };
    // The first session was made two minutes before the start and is passed over. The second came
    // five minutes after it, beyond the start-up window, and is taken by the late look.
    server->sessions = {session(QStringLiteral("ses_old0000000001"), -120000),
                        session(QStringLiteral("ses_prompted00001"), 300000)};
    ASSERT_TRUE(waitUntil([&] { return !p.bound.isEmpty(); }));
    EXPECT_EQ(p.bound, QStringList{QStringLiteral("ses_prompted00001")});
    const auto bound = named(QStringLiteral("statusline.opencode.session.bound"));
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(bound[0].attributes.value("late_bound"), "true");
    EXPECT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.sse.connected")); }));
}

// A pane of a tab not shown at launch starts its process only when the tab is shown, long
// after the restore made its provider: its window, its port and its session's creation time
// count from then, so it binds, restored or fresh.
TEST_F(OpenCodeStatusProviderTest, APaneWhoseProcessStartsLaterBindsOnceItRuns)
{
    const struct {
        const char* name;
        std::optional<QString> restored;
        QString expected;
    } cases[] = {
        {"restored with its session", QStringLiteral("ses_restored00001"), QStringLiteral("ses_restored00001")},
        {"fresh, its session made by the process", {}, QStringLiteral("ses_madelater0001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        InvariantReporter::shared().clearViolationsForTesting();
        // Shared with the option's lambda, so the test can move the provider's time by an hour
        // without waiting.
        auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        options.clock = [clock] { return *clock; };
        auto started = std::make_shared<bool>(false);
        auto asked = std::make_shared<int>(0);
        auto server = std::make_shared<FakeOpenCodeServer>();
        // Nothing listens on the port before the process runs.
        server->healthAnswer = [started] {
            if (!*started)
                refuse();
            return OpenCodeHealth{true, QStringLiteral("1.4.2")};
        };
        StatusProviderContext ctx = context();
        ctx.opencodeSessionID = c.restored;
        // Counting the questions tells the test that the provider is running and waiting, which
        // the absence of health calls alone could not show.
        ctx.paneProcessStarted = [started, asked] {
            ++*asked;
            return *started;
        };
        Pane& p = startPane(server, ctx);

        // Far more than the window passes before the tab is shown.
        *clock += 1h;
        ASSERT_TRUE(waitUntil([&] { return *asked > 3; }));
        // No health call, trace or violation so far, although the hour on the clock is far beyond
        // the window of 150 ms: the window has not begun.
        EXPECT_EQ(server->healthCalls, 0);
        EXPECT_EQ(p.raceLost, 0);
        EXPECT_TRUE(eventNames(QStringLiteral("statusline.opencode")).isEmpty());
        EXPECT_TRUE(violations().isEmpty());

        // The tab is shown an hour after the restore; the process makes its session at once.
        const qint64 shownMs = qint64(Date::now().unixSeconds() * 1000.0);
        OpenCodeSession made = session(c.expected, 0);
        // The restored session was made a day before startMs and is matched by its id. The fresh
        // one is dated two seconds after the tab is shown and is matched by time.
        made.time = OpenCodeSessionTime{c.restored ? startMs - 86'400'000 : shownMs + 2000, shownMs + 2000};
        // The first record has the same creation time and lies in a subfolder, so the folder is
        // what keeps it from being chosen.
        server->sessions = {session(QStringLiteral("ses_elsewhere0001"), 0, folder + "/sub"), made};
        server->sessions[0].time = made.time;
        *started = true;
        ASSERT_TRUE(waitUntil([&] { return !p.bound.isEmpty(); }));
        EXPECT_EQ(p.bound, QStringList{c.expected});
        // Not late, though an hour went by: the window is counted from the start of the process.
        EXPECT_EQ(named(QStringLiteral("statusline.opencode.session.bound")).value(0).attributes.value("late_bound"),
                  "false");
        EXPECT_EQ(p.raceLost, 0);
        EXPECT_FALSE(ended(QStringLiteral("opencode.port_allocation.failed")));
        EXPECT_FALSE(ended(QStringLiteral("statusline.opencode.session.unbindable")));
        EXPECT_TRUE(violations().isEmpty());
        providers.clear();
    }
    options.clock = {};
}

// Follows one pane from the first health check through binding, naming and the first read to the
// first snapshot, each of which leaves a trace or a callback.
TEST_F(OpenCodeStatusProviderTest, AHealthyServerBindsNamesAndFollowsTheSession)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    // The name, the blanks and the line break around the number are there to show that the version
    // is cleaned before it is reported.
    server->healthAnswer = [] { return OpenCodeHealth{true, QStringLiteral("  opencode 1.4.2\n")}; };
    OpenCodeSession s = session(QStringLiteral("ses_abcdefghijklmnop"), 2000);
    s.status = QStringLiteral("idle");
    server->sessions = {s};
    Pane& p = startPane(server);
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.poll.success")); }));

    EXPECT_EQ(p.bound, QStringList{QStringLiteral("ses_abcdefghijklmnop")});
    EXPECT_EQ(p.provider->detectedVersion(), QStringLiteral("1.4.2"));
    const auto serverBound = named(QStringLiteral("statusline.opencode.server.bound"));
    ASSERT_EQ(serverBound.size(), 1);
    EXPECT_EQ(serverBound[0].attributes.value("retry_attempt"), "1");
    EXPECT_EQ(serverBound[0].attributes.value("late_bound"), "false");
    EXPECT_EQ(serverBound[0].attributes.value("version"), "1.4.2");
    const auto sessionBound = named(QStringLiteral("statusline.opencode.session.bound"));
    ASSERT_EQ(sessionBound.size(), 1);
    // Prefixes in traces hold the first twelve characters of the id, `ses_` included.
    EXPECT_EQ(sessionBound[0].attributes.value("session_id_prefix"), "ses_abcdefgh");
    // The title is the tab name and the pane name joined by a slash. Comparing the whole list also
    // shows that the session was renamed once.
    EXPECT_EQ(server->renames, (QList<std::pair<QString, QString>>{{"ses_abcdefghijklmnop", "Tab 1/api"}}));
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.session.named")).value(0).attributes.value("title"),
              "Tab 1/api");
    // The first read finds it idle: the activity is reported, without a stop.
    EXPECT_EQ(p.activity, QList<bool>{false});
    EXPECT_EQ(p.stops, 0);
    EXPECT_EQ(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Idle);
    EXPECT_TRUE(violations().isEmpty());
    EXPECT_EQ(server->connections.size(), 1);
    // No snapshot before the baseline's first one; then the session's title rides along.
    EXPECT_TRUE(p.updates.isEmpty());
    // An empty baseline is enough to release the first snapshot, so the title and version in it
    // come from the session and the server.
    p.baseline->onUpdate(StatusLineData{});
    ASSERT_EQ(p.updates.size(), 1);
    EXPECT_EQ(p.updates[0].sessionName, QStringLiteral("Tab 1/api"));
    EXPECT_EQ(p.updates[0].version, QStringLiteral("1.4.2"));
}

TEST_F(OpenCodeStatusProviderTest, VersionTextsAreNormalised)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QStringLiteral("opencode 1.4.2"), QStringLiteral("1.4.2")},
        {QStringLiteral(" 1.4.2 \n"), QStringLiteral("1.4.2")},
        {QStringLiteral("opencode"), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The last three inputs hold no number, so no version is left: `opencode` alone must not pass
    // as a version.
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(OpenCodeStatusProvider::normalizeVersion(raw), expected) << raw.value_or("nil").toStdString();

    // A bare name leaves no version, and the drift is recorded with what came.
    auto server = std::make_shared<FakeOpenCodeServer>();
    server->healthAnswer = [] { return OpenCodeHealth{true, QStringLiteral("opencode")}; };
    server->sessions = {session(QStringLiteral("ses_x00000000001"), 0)};
    startPane(server);
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.session.bound")); }));
    const auto drift = named(QStringLiteral("statusline.opencode.version.drift"));
    ASSERT_EQ(drift.size(), 1);
    // The raw text is kept in the drift event, while the binding event says `unknown`, so a
    // changed format can be told from a missing version.
    EXPECT_EQ(drift[0].attributes.value("raw_version"), "opencode");
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.server.bound"))[0].attributes.value("version"), "unknown");
}

TEST_F(OpenCodeStatusProviderTest, TheSessionIsChosenByFolderCreationTimeAndRestoredId)
{
    const QString other = QDir(root()).canonicalPath() + QStringLiteral("/other");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    const QString link = QDir(root()).canonicalPath() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(folder, link));
    // In the right folder and made at the exact start, so its parent id is the one thing that
    // rules it out.
    OpenCodeSession child = session(QStringLiteral("ses_child0000001"), 0);
    child.parentID = QStringLiteral("ses_parent");

    // An empty `chosen` means that the pane stays unbound. The violations are compared as a whole
    // list, so an extra one fails the case.
    struct Case {
        const char* name;
        QList<OpenCodeSession> sessions;
        std::optional<QString> expected; // the restored pane's id
        std::optional<QString> chosen;
        QStringList violations;
    };
    // Offsets are in milliseconds from the pane's start. With 50000 and -3000 the second wins, as
    // 3 seconds is nearer than 50, and with -10000 and 10000 the later one does. The case of the
    // missing restored session must stay last, because the checks after the loop read the events
    // and violations it leaves.
    const Case cases[] = {
        {"the later of two equally near", {session("ses_before000001", -10000), session("ses_after0000001", 10000)},
         {}, QStringLiteral("ses_after0000001"), {}},
        {"the nearest", {session("ses_far00000001", 50000), session("ses_near0000001", -3000)}, {},
         QStringLiteral("ses_near0000001"), {}},
        {"a linked folder matches", {session("ses_linked000001", 1000, link)}, {}, QStringLiteral("ses_linked000001"),
         {}},
        {"subfolders, other folders and children never",
         {session("ses_sub000000001", 0, folder + "/sub"), session("ses_other0000001", 0, other), child}, {},
         std::nullopt, {"opencode.session.rebindable"}},
        {"61 seconds after the start is outside", {session("ses_late00000001", 61000)}, {}, std::nullopt,
         {"opencode.session.rebindable"}},
        {"ids unsafe in a path are refused",
         {session("../../etc", 0), session("a/b", 0), session("..", 0), session("ses?x=1", 0)}, {}, std::nullopt,
         {"opencode.session.rebindable"}},
        {"the restored session, however old", {session("ses_fresh0000001", 0), session("ses_restored0001", -7200000)},
         QStringLiteral("ses_restored0001"), QStringLiteral("ses_restored0001"), {}},
        {"a fresh one when the restored is gone", {session("ses_fresh0000001", 1000)}, QStringLiteral("ses_gone00000001"),
         QStringLiteral("ses_fresh0000001"), {"opencode.session.rebindable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        InvariantReporter::shared().clearViolationsForTesting();
        auto server = std::make_shared<FakeOpenCodeServer>();
        server->sessions = c.sessions;
        StatusProviderContext ctx = context();
        ctx.opencodeSessionID = c.expected;
        Pane& p = startPane(server, ctx);
        // Either trace ends the start-up, so a case that binds where it should not fails at the
        // comparison and not by running out of time.
        ASSERT_TRUE(waitUntil([&] {
            return ended(QStringLiteral("statusline.opencode.session.bound"))
                || ended(QStringLiteral("statusline.opencode.session.unbindable"));
        }));
        EXPECT_EQ(p.provider->boundSessionID(), c.chosen);
        EXPECT_EQ(violations(), c.violations);
        // The pane object lives on until the test ends, so its provider is stopped here to keep it
        // from adding events to the next case.
        p.provider->stop();
    }
    // The restored session that is gone: both prefixes, and how many others were there.
    const auto missing = named(QStringLiteral("statusline.opencode.session.expected_missing"));
    ASSERT_FALSE(missing.isEmpty());
    // One other session was on the server, the fresh one that was bound in place of the missing
    // one.
    EXPECT_EQ(missing[0].attributes.value("matching_session_count"), "1");
    const QMap<QString, QString> violation = InvariantReporter::shared().violationsForTesting().value(0).context;
    EXPECT_EQ(violation.value("expected_session_id_prefix"), "ses_gone0000");
    EXPECT_EQ(violation.value("bound_session_id_prefix"), "ses_fresh000");
}

// A server's session whose id is not in OpenCode's form is never the pane's, however near its
// start: it would be stored and put on the next launch's command line.
TEST_F(OpenCodeStatusProviderTest, ASessionIDNotInOpenCodesFormFromTheServerIsNeverBound)
{
    const QString good = testing::realOpenCodeSessionID();
    for (const testing::NamedSessionID& hostile : testing::hostileOpenCodeSessionIDs()) {
        SCOPED_TRACE(hostile.name);
        // Written with the JSON writer, so quotes or control characters in a hostile id arrive as
        // part of the id and do not break the list.
        const auto record = [&](const QString& id, qint64 createdOffsetMs) {
            JsonWriter w;
            w.beginObject();
            w.field("id", id);
            w.field("title", "Tab 1/api");
            w.field("directory", folder);
            w.key("time");
            w.beginObject();
            w.field("created", startMs + createdOffsetMs);
            w.endObject();
            w.endObject();
            return w.take();
        };
        // The hostile one is the nearest to the start; the pane's own comes later.
        const QByteArray list = "[" + record(hostile.id, 0) + "," + record(good, 5000) + "]";
        // Built once outside the handler, since the records do not change during the case.
        const QByteArray own = record(good, 5000);
        using Server = testing::LoopbackHttpServer;
        // The handler refers to locals of this loop pass. The provider is stopped and destroyed
        // before the pass ends, so no request can reach it afterwards.
        Server http([&](const Server::Request& request, QTcpSocket& socket) {
            if (request.target == "/global/health")
                socket.write(Server::response(200, R"({"healthy":true,"version":"1.19.5"})"));
            else if (request.target == "/session")
                socket.write(Server::response(200, list));
            else if (request.target == "/session/" + good.toUtf8())
                socket.write(Server::response(200, own));
            else if (request.target == "/event")
                socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
            else
                socket.write(Server::response(404, "{}"));
        });
        StatusProviderContext pane = context();
        pane.opencodePort = http.port();
        Pane& p = startPane(std::make_shared<URLSessionOpenCodeClient>(pane.opencodePort, QMap<QString, QString>()), pane);
        ASSERT_TRUE(waitUntil([&] { return !p.bound.isEmpty(); }));
        EXPECT_EQ(p.bound, QStringList{good});
        EXPECT_EQ(p.provider->boundSessionID(), good);
        // Every request is checked, so an id that was used in a path and then dropped would show
        // here, even though the binding came out right.
        for (const Server::Request& request : http.requests)
            EXPECT_TRUE(request.target == "/global/health" || request.target == "/session" || request.target == "/event"
                        || request.target == "/session/" + good.toUtf8())
                << request.target.left(80).toStdString();
        p.provider->stop();
        providers.clear();
    }
}

// Both panes have the same folder and the same start time, so the claims are what keeps the second
// from taking the first one's session.
TEST_F(OpenCodeStatusProviderTest, TwoPanesInOneFolderNeverBindOneSession)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    server->sessions = {session(QStringLiteral("ses_first0000001"), 1000)};
    Pane& a = startPane(server, context(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return !a.bound.isEmpty(); }));
    Pane& b = startPane(server, context(QStringLiteral("b")));
    // The second pane has seen the list and found nothing free. Adding its session before this
    // point would not show that it had passed over the first.
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.session.waiting")); }));
    EXPECT_TRUE(b.bound.isEmpty());
    // The second pane's process makes its own session a moment later.
    server->sessions << session(QStringLiteral("ses_second000001"), 1500);
    ASSERT_TRUE(waitUntil([&] { return !b.bound.isEmpty(); }));
    EXPECT_EQ(a.bound, QStringList{QStringLiteral("ses_first0000001")});
    EXPECT_EQ(b.bound, QStringList{QStringLiteral("ses_second000001")});

    // Once the first pane is gone, its session is free for a restored pane again.
    a.provider.reset();
    StatusProviderContext restored = context(QStringLiteral("c"));
    restored.opencodeSessionID = QStringLiteral("ses_first0000001");
    Pane& c = startPane(server, restored);
    ASSERT_TRUE(waitUntil([&] { return !c.bound.isEmpty(); }));
    EXPECT_EQ(c.bound, QStringList{QStringLiteral("ses_first0000001")});
}

TEST_F(OpenCodeStatusProviderTest, EventsDriveActivityStopsAndPermissions)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    Pane& p = boundPane(server);
    const QString id = QStringLiteral("ses_bound000000001");
    ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr; }));
    // One batch holds the pane's own events and those of a child session, so what is ignored is
    // tested together with what is handled.
    server->last()->items = {OpenCodeEvent::heartbeat(),
                             OpenCodeEvent::sessionBusy(id),
                             OpenCodeEvent::sessionIdle(id),
                             OpenCodeEvent::sessionIdle(id),
                             OpenCodeEvent::sessionBusy(QStringLiteral("ses_child")),
                             OpenCodeEvent::permissionAsked(QStringLiteral("ses_child"), "bash", {}),
                             OpenCodeEvent::permissionAsked(id, QStringLiteral("edit"), {"a.txt", "b.txt"}),
                             OpenCodeEvent::permissionAsked(id, QStringLiteral("edit"), {}),
                             OpenCodeEvent::permissionReplied(id, QStringLiteral("edit")),
                             OpenCodeEvent::other(QStringLiteral("server.connected"))};
    ASSERT_TRUE(waitUntil([&] { return p.replies == 1; }));
    spinEventLoop(30ms);
    // Busy gives true, the first idle false, and the second idle false again. The child's busy
    // adds nothing.
    EXPECT_EQ(p.activity, (QList<bool>{true, false, false}));
    // The first idle ends work and counts as a stop; the second finds the pane already idle and
    // does not.
    EXPECT_EQ(p.stops, 1);
    const auto stop = named(QStringLiteral("statusline.opencode.stop.fired"));
    ASSERT_EQ(stop.size(), 1);
    EXPECT_EQ(stop[0].attributes.value("previous_lifecycle"), "working");
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.sse.session_idle"))[0].attributes.value("lifecycle"), "working");
    // Two requests of the pane's own session. The child's request for `bash` came first and is
    // absent, so entry 0 is the `edit` with two paths.
    ASSERT_EQ(p.attention.size(), 2);
    EXPECT_EQ(p.attention[0].source(), PaneAttentionEvent::Source::OpenCodePermissionRequest);
    EXPECT_EQ(p.attention[0].reason(), "Permission needed for edit (2 requested paths)");
    EXPECT_EQ(p.attention[1].reason(), "Permission needed for edit");
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.permission.fired"))[0].attributes.value("patterns"), "2");

    // An update of the session is read at once; one of another session is not.
    const int reads = int(server->reads.size());
    // Both updates are handled in order, so the one read that follows belongs to the second.
    server->last()->items = {OpenCodeEvent::sessionUpdated(QStringLiteral("ses_child")),
                             OpenCodeEvent::sessionUpdated(id)};
    ASSERT_TRUE(waitUntil([&] { return server->reads.size() > reads; }));
    spinEventLoop(30ms);
    EXPECT_EQ(server->reads.size(), reads + 1);
}

// OpenCode reports an error on the stream just before the turn it ended goes idle.
TEST_F(OpenCodeStatusProviderTest, AStopSaysWhetherOpenCodeReportedAnErrorInItsTurn)
{
    using E = OpenCodeEvent;
    const QString id = QStringLiteral("ses_bound000000001");
    const E busy = E::sessionBusy(id);
    const E idle = E::sessionIdle(id);
    const E error = E::sessionError(id);
    // Each list of events is played to a new pane, and stopsFailed has one entry per expected
    // stop. For busy, error, idle, idle, busy, idle the first idle stops as failed, the next adds
    // nothing, and the last stops as answered, which gives true, false.
    const struct {
        const char* name;
        QList<E> events;
        QList<bool> stopsFailed;
    } cases[] = {
        {"a turn that answers", {busy, idle}, {false}},
        {"an error, then idle twice", {busy, error, idle, idle}, {true}},
        {"a failed turn, then one that answers", {busy, error, idle, idle, busy, idle}, {true, false}},
        {"work after the error", {busy, error, busy, idle}, {false}},
        {"an error while idle", {idle, error, busy, idle}, {false}},
        {"another session's error", {busy, E::sessionError(QStringLiteral("ses_child")), idle}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_shared<FakeOpenCodeServer>();
        Pane& p = boundPane(server);
        ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr; }));
        for (const E& event : c.events)
            server->last()->items.push_back(event);
        // Events are handled in order: the reply comes last.
        server->last()->items.push_back(E::permissionReplied(id, QStringLiteral("edit")));
        ASSERT_TRUE(waitUntil([&] { return p.replies == 1; }));
        EXPECT_EQ(p.stopsFailed, c.stopsFailed);
        // The trace has to say the same as the callback, stop for stop, so both are compared with
        // the same list.
        QList<bool> traced;
        for (const TracingService::RecordedEvent& stop : named(QStringLiteral("statusline.opencode.stop.fired")))
            traced << (stop.attributes.value("turn_failed") == u"true");
        EXPECT_EQ(traced, c.stopsFailed);
        // Stopped before the events are cleared, so nothing of this pane is counted in the next
        // case.
        p.provider->stop();
        clearEvents();
    }
}

// The streams recorded from the pinned OpenCode, read through the client: a provider it cannot
// reach (retried, then given up with getaddrinfo ENOTFOUND), and a turn the provider refused
// followed by one it answered.
TEST_F(OpenCodeStatusProviderTest, TheRecordedStreamsOfRealTurnsNameTheFailedOnes)
{
    const struct {
        const char* file;
        const char* sessionID;
        QList<bool> stopsFailed;
    } cases[] = {
        {"unreachable-provider.sse", "ses_d800f121dffemwkvPlupk3i8Ww", {true}},
        {"failed-turn-then-answered-turn.sse", "ses_d80015027ffeJ16lvahpiPHnMd", {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(QStringLiteral(ZENQUIL_SOURCE_DIR "/tests/Services/StatusMonitor/OpenCode/streams/") +
                   QLatin1String(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray recorded = file.readAll();
        const QByteArray id = c.sessionID;
        // The events are sent once, then a permission reply to tell they were all read.
        int streams = 0;
        testing::LoopbackHttpServer http(openCodeServing(id, sessionRecord(id, 2000), [] { return true; }, [&] {
            // The first connection gets the whole recording and later ones get nothing. Without
            // this a reconnect would replay the turns and add stops.
            return streams++ > 0 ? QByteArray()
                                 : recorded + R"(data: {"type":"permission.replied","properties":{"sessionID":")" + id +
                                       R"(","permission":"edit"}})" + "\n\n";
        }));
        StatusProviderContext pane = context();
        pane.opencodePort = http.port();
        Pane& p = startPane(std::make_shared<URLSessionOpenCodeClient>(pane.opencodePort, QMap<QString, QString>()),
                            pane);
        // The reply was appended behind the recording, so once it arrives all recorded events have
        // been handled.
        ASSERT_TRUE(waitUntil([&] { return p.replies == 1; }));
        EXPECT_EQ(p.bound, QStringList{QString::fromLatin1(id)});
        EXPECT_EQ(p.stopsFailed, c.stopsFailed);
        p.provider->stop();
    }
}

// Each field of the snapshot has a source with the highest rank: the session first, then what the
// server's health said, then the baseline.
TEST_F(OpenCodeStatusProviderTest, SnapshotsLaySessionDataOverTheBaseline)
{
    StatusLineData base;
    base.version = QStringLiteral("opencode 0.1 (baseline)");
    // No total cost, but a duration of 5000 ms and line counts, so a case can tell a kept baseline
    // cost from a replaced one.
    base.cost = StatusLineData::Cost{std::nullopt, 5000.0, 3, 1, std::nullopt};

    struct Case {
        const char* name;
        OpenCodeSession session;
        std::optional<QString> displayName;
        std::optional<QString> modelID;
        std::optional<double> cost;
        std::optional<double> duration;
        std::optional<QString> version;
    };
    OpenCodeSession full = session("s", 0);
    full.model = OpenCodeSessionModel{QStringLiteral("model-7"), QStringLiteral("prov"), std::nullopt};
    full.cost = 0.25;
    full.tokens = OpenCodeSessionTokens{100, 20, 1, 2, 3};
    full.version = QStringLiteral("1.5.0");
    OpenCodeSession variant = session("s", 0);
    // With no model id or provider, the variant is what remains to show as a name.
    variant.model = OpenCodeSessionModel{std::nullopt, std::nullopt, QStringLiteral("high")};
    const OpenCodeSession bare = session("s", 0);
    const Case cases[] = {
        {"full", full, QStringLiteral("prov/model-7"), QStringLiteral("model-7"), 0.25, std::nullopt,
         QStringLiteral("1.5.0")},
        {"variant only", variant, QStringLiteral("high"), std::nullopt, std::nullopt, 5000.0,
         QStringLiteral("1.4.2")},
        {"bare", bare, std::nullopt, std::nullopt, std::nullopt, 5000.0, QStringLiteral("1.4.2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        auto server = std::make_shared<FakeOpenCodeServer>();
        OpenCodeSession s = c.session;
        // The address of the case makes the id different for each pass, so a claim from an earlier
        // pane cannot stand in the way.
        s.id = QStringLiteral("ses_snap%1").arg(qintptr(&c));
        server->sessions = {s};
        Pane& p = startPane(server);
        ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.poll.success")); }));
        p.baseline->onUpdate(base);
        // One baseline update gives one snapshot, and the session had been read before it was
        // sent.
        ASSERT_EQ(p.updates.size(), 1);
        const StatusLineData& d = p.updates[0];
        EXPECT_EQ(d.model ? d.model->displayName : std::nullopt, c.displayName);
        EXPECT_EQ(d.model ? d.model->id : std::nullopt, c.modelID);
        // A session's cost replaces the baseline's whole, duration and line counts included.
        EXPECT_EQ(d.cost ? d.cost->totalCostUsd : std::nullopt, c.cost);
        EXPECT_EQ(d.cost ? d.cost->totalDurationMs : std::nullopt, c.duration);
        // The full session brings 1.5.0, which wins over the server's 1.4.2. The others have no
        // version and show the server's, not the baseline's.
        EXPECT_EQ(d.version, c.version);
        if (c.session.tokens) {
            ASSERT_TRUE(d.contextWindow);
            EXPECT_EQ(d.contextWindow->totalInputTokens, 100);
            EXPECT_EQ(d.contextWindow->totalOutputTokens, 20);
            EXPECT_FALSE(d.contextWindow->usedPercentage);
        } else {
            EXPECT_FALSE(d.contextWindow);
        }
        p.provider->stop();
    }
}

TEST_F(OpenCodeStatusProviderTest, ThePollFollowsStatusAndKeepsTheLastSnapshotOnFailure)
{
    // Set before the pane is built. The reads in this test come from the poll, as the stream stays
    // silent.
    options.pollInterval = 25ms;
    auto server = std::make_shared<FakeOpenCodeServer>();
    Pane& p = boundPane(server);
    p.baseline->onUpdate(StatusLineData{});
    const auto setStatus = [&](const QString& status) {
        server->sessions[0].status = status;
        // The title repeats the status so that a snapshot shows which read it came from. Busy and
        // retry both count as working, and without the title the second read could not be seen.
        server->sessions[0].title = status;
    };
    setStatus(QStringLiteral("Busy"));
    ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Working; }));
    setStatus(QStringLiteral("retry"));
    ASSERT_TRUE(waitUntil([&] { return !p.updates.isEmpty() && p.updates.last().sessionName == "retry"; }));
    EXPECT_EQ(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Working);
    // Going from busy to retry is still the same turn, so no stop may have been reported yet.
    EXPECT_EQ(p.stops, 0);
    setStatus(QStringLiteral("idle"));
    ASSERT_TRUE(waitUntil([&] { return p.stops == 1; }));

    server->failReads = true;
    // A failed read must neither add a snapshot nor change the lifecycle, so the count from before
    // the failure is the one expected after it.
    const qsizetype delivered = p.updates.size();
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("statusline.opencode.poll.failed")); }));
    EXPECT_EQ(named(QStringLiteral("statusline.opencode.poll.failed"))[0].attributes.value("error"),
              "unexpectedStatus(404)");
    EXPECT_EQ(p.updates.size(), delivered);
    EXPECT_EQ(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Idle);

    // Stopped: no more reads.
    p.provider->stop();
    const qsizetype reads = server->reads.size();
    // More than three poll intervals of 25 ms, so a poll that was still running would have read
    // again.
    spinEventLoop(80ms);
    EXPECT_EQ(server->reads.size(), reads);
}

// A server slower than the poll holds one read, never a pile of them; an update that comes
// meanwhile waits for it and is read once more after it, so its data is not missed.
TEST_F(OpenCodeStatusProviderTest, ASlowReadHoldsOneRequestAndUpdatesWaitForIt)
{
    options.pollInterval = 5ms;
    auto server = std::make_shared<FakeOpenCodeServer>();
    Pane& p = boundPane(server);
    p.baseline->onUpdate(StatusLineData{});
    server->holdReads = true;
    ASSERT_TRUE(waitUntil([&] { return server->readsInFlight == 1; }));
    const qsizetype reads = server->reads.size();
    // Twelve poll intervals pass while one read is held, and none of them may start another.
    spinEventLoop(60ms);
    EXPECT_EQ(server->reads.size(), reads);
    EXPECT_TRUE(p.provider->isRefreshing());

    // An update while the read is held: the stream waits, then one more read follows.
    server->sessions[0].title = QStringLiteral("after the update");
    server->last()->items.push_back(OpenCodeEvent::sessionUpdated(server->sessions[0].id));
    server->last()->items.push_back(OpenCodeEvent::sessionBusy(server->sessions[0].id));
    spinEventLoop(30ms);
    // Still unknown: the first read had no status, and the queued busy event has to wait behind
    // the update's read.
    EXPECT_EQ(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Unknown);
    EXPECT_EQ(server->reads.size(), reads);
    server->holdReads = false;
    ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Working; }));
    // At least one more, not exactly one, because the poll of 5 ms goes on reading as well.
    EXPECT_GE(server->reads.size(), reads + 1);
    EXPECT_EQ(p.updates.last().sessionName, "after the update");
    EXPECT_EQ(server->mostReadsInFlight, 1);

    // Stopped while a read is held: it ends, and nothing waits for ever.
    server->holdReads = true;
    ASSERT_TRUE(waitUntil([&] { return server->readsInFlight == 1; }));
    // Stopping cancels the held read, and the fake lowers its count on the way out, which the next
    // line waits for.
    p.provider->stop();
    ASSERT_TRUE(waitUntil([&] { return server->readsInFlight == 0; }));
    EXPECT_FALSE(p.provider->isRefreshing());
    EXPECT_EQ(server->mostReadsInFlight, 1);
}

// However many updates of the session come while a read is under way, they cost one read
// after it: never a second read in flight, never more than one waiting. Events of the session
// that come among them still wait for those reads.
TEST_F(OpenCodeStatusProviderTest, EndlessUpdatesFoldIntoOneReadAfterTheOneInFlight)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    Pane& p = boundPane(server);
    const QString id = server->sessions[0].id;
    // Waiting until no refresh is under way gives a quiet start, so the reads counted below belong
    // to the updates fed in.
    ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr && !p.provider->isRefreshing(); }));
    // Adds a number of updates and waits until the provider has taken them. It gives false on a
    // time-out, which the caller asserts.
    const auto feed = [&](int count) {
        for (int i = 0; i < count; ++i)
            server->last()->items.push_back(OpenCodeEvent::sessionUpdated(id));
        // Taken one by one: once the stream is empty the provider has seen every update.
        return waitUntil([&] { return server->last()->items.empty(); });
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        server->holdReads = true;
        const qsizetype reads = server->reads.size();
        // The first update starts the held read, and the other 19,999 fold into the one that will
        // follow it.
        ASSERT_TRUE(feed(20000));
        EXPECT_EQ(server->reads.size(), reads + 1);
        EXPECT_EQ(server->readsInFlight, 1);
        // Another session's updates and heartbeats pass without waiting or reading.
        server->last()->items.push_back(OpenCodeEvent::sessionUpdated(QStringLiteral("ses_child")));
        server->last()->items.push_back(OpenCodeEvent::heartbeat());
        ASSERT_TRUE(feed(20000));
        EXPECT_EQ(server->reads.size(), reads + 1);
        // An event of the session waits behind the reads.
        server->last()->items.push_back(OpenCodeEvent::sessionBusy(id));
        // Taken from the stream but not yet acted on, so the empty queue alone does not show the
        // pane as working.
        ASSERT_TRUE(waitUntil([&] { return server->last()->items.empty(); }));
        EXPECT_EQ(server->reads.size(), reads + 1);
        EXPECT_NE(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Working);
        server->holdReads = false;
        ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Working; }));
        EXPECT_FALSE(p.provider->isRefreshing());
        // For 40,000 updates the server sees two reads: the one that was held and one after it.
        EXPECT_EQ(server->reads.size(), reads + 2);
        // The record is set to idle as well as the event, so a later read cannot turn the pane
        // back while the next round begins.
        server->sessions[0].status = QStringLiteral("idle");
        server->last()->items.push_back(OpenCodeEvent::sessionIdle(id));
        ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Idle; }));
    }
    EXPECT_EQ(server->mostReadsInFlight, 1);
}

TEST_F(OpenCodeStatusProviderTest, TheEventStreamReconnectsWithGrowingPausesUntilStopped)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    // Connections 1-3 fail at once; the fourth delivers one event, then fails; the rest end.
    server->onConnect = [](FakeConnection& c, int index) {
        // Index 3 is the fourth connection. Its one event marks it as a stream that worked, which
        // is what sets the count back.
        if (index == 3)
            c.items.push_back(OpenCodeEvent::heartbeat());
        if (index <= 3)
            c.items.push_back(StreamFailure{});
        else
            c.items.push_back(StreamEnd{});
    };
    Pane& p = boundPane(server);
    ASSERT_TRUE(waitUntil([&] { return server->connections.size() >= 6; }));
    QStringList attempts;
    for (const auto& e : named(QStringLiteral("statusline.opencode.sse.connecting")))
        attempts << e.attributes.value("attempt");
    // Three failures count up to attempt 4. The event on the fourth starts the count anew, so its
    // failure is number 1 and the next connections are 2 and 3.
    EXPECT_EQ(attempts.mid(0, 6), (QStringList{"1", "2", "3", "4", "2", "3"}));
    const auto disconnected = named(QStringLiteral("statusline.opencode.sse.disconnected"));
    // A stream that ends without an error is not a disconnection.
    ASSERT_EQ(disconnected.size(), 4);
    EXPECT_EQ(disconnected[0].attributes.value("error"), "Connection closed");
    EXPECT_EQ(disconnected[3].attributes.value("attempt"), "1");

    p.provider->stop();
    const qsizetype connections = server->connections.size();
    // Longer than the longest pause of 60 ms, so a reconnect that was still planned would have
    // been made.
    spinEventLoop(150ms);
    EXPECT_EQ(server->connections.size(), connections);
    EXPECT_TRUE(server->last()->dropped);
}

TEST_F(OpenCodeStatusProviderTest, StopWhileRenamingStartsNothingAfterwards)
{
    auto server = std::make_shared<FakeOpenCodeServer>();
    // Long enough to stop the provider while the server is still busy with the rename.
    server->renameDelay = 100ms;
    server->sessions = {session(QStringLiteral("ses_slowrename001"), 0)};
    Pane& p = startPane(server);
    ASSERT_TRUE(waitUntil([&] { return !server->renames.isEmpty(); }));
    p.provider->stop();
    // Twice the rename's delay, so its answer would have arrived. No stream and no read may follow
    // it.
    spinEventLoop(200ms);
    EXPECT_TRUE(server->connections.isEmpty());
    EXPECT_TRUE(server->reads.isEmpty());
    // The binding was reported before the rename was sent, so it stands although the provider was
    // stopped.
    EXPECT_EQ(p.bound, QStringList{QStringLiteral("ses_slowrename001")});
    // A stop during the start-up pauses ends the run quietly as well.
    auto waiting = std::make_shared<FakeOpenCodeServer>();
    waiting->healthAnswer = refuse;
    clearEvents();
    Pane& q = startPane(waiting);
    ASSERT_TRUE(waitUntil([&] { return waiting->healthCalls > 0; }));
    q.provider->stop();
    const int calls = waiting->healthCalls;
    spinEventLoop(200ms);
    EXPECT_EQ(waiting->healthCalls, calls);
    // A stop during the retries is not a failure to start: no lost race, no unbindable trace and
    // no violation.
    EXPECT_EQ(q.raceLost, 0);
    EXPECT_FALSE(ended(QStringLiteral("statusline.opencode.session.unbindable")));
    EXPECT_TRUE(violations().isEmpty());
}

// A stream cut with events it had read and dropped (behind its server, or an event over its
// cap) is followed by one read of the session once the next stream is up, so what the lost
// events said shows without the poll (an hour off here); one that broke or ended is not.
TEST_F(OpenCodeStatusProviderTest, AStreamCutWithDroppedEventsIsFollowedByOneReadOnceTheNextIsUp)
{
    using Lifecycle = OpenCodeStatusProvider::Lifecycle;
    // `reads` says whether the ending lost events. The first three did, so one read has to follow;
    // after the others the server had nothing unread to catch up on.
    const struct {
        const char* name;
        StreamItem ending;
        bool reads;
        // The next stream fails before the server takes it; the one after it is up.
        bool nextFailsFirst = false;
    } cases[] = {
        {"fell behind", fellBehind(), true},
        {"an event over its cap", eventOverCap(), true},
        {"fell behind, then a stream refused", fellBehind(), true, true},
        {"connection closed", StreamFailure{}, false},
        {"error status", StreamFailure{std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(500))},
         false},
        {"ended by the server", StreamEnd{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        auto server = std::make_shared<FakeOpenCodeServer>();
        Pane& p = boundPane(server);
        p.baseline->onUpdate(StatusLineData{});
        const QString id = server->sessions[0].id;
        ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr && !p.provider->isRefreshing(); }));
        // The record and the event agree at first, so the pane is working and the later idle in
        // the record is news.
        server->sessions[0].status = QStringLiteral("busy");
        server->last()->items.push_back(OpenCodeEvent::sessionBusy(id));
        ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == Lifecycle::Working; }));

        // What the lost events said: the turn ended, and cost this much.
        server->sessions[0].status = QStringLiteral("idle");
        server->sessions[0].cost = 1.25;
        const bool failsFirst = c.nextFailsFirst;
        // Set after the first connection was made, so it applies from index 1 on. New streams
        // start as not taken, and the test decides when the server accepts them.
        server->onConnect = [failsFirst](FakeConnection& connection, int index) {
            connection.open = false;
            if (failsFirst && index == 1)
                connection.items.push_back(StreamFailure{});
        };
        const qsizetype reads = server->reads.size();
        server->last()->items.push_back(c.ending);
        // The index of the stream that comes up: 1 normally, 2 when the connection at index 1 is
        // refused first.
        const int up = failsFirst ? 2 : 1;
        ASSERT_TRUE(waitUntil([&] { return server->connections.size() == up + 1; }));
        // Nothing is read before the server has taken the new stream.
        EXPECT_EQ(server->reads.size(), reads);
        server->connections[up]->open = true;
        if (c.reads) {
            ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == Lifecycle::Idle; }));
            // The read finds the session idle while the pane is working, so the stop the events
            // would have caused is still reported.
            EXPECT_EQ(p.stops, 1);
            ASSERT_TRUE(!p.updates.isEmpty() && p.updates.last().cost);
            EXPECT_EQ(p.updates.last().cost->totalCostUsd, std::optional<double>(1.25));
        }
        // Once an event of the new stream was taken, any read it was to start has started.
        server->connections[up]->items.push_back(OpenCodeEvent::permissionReplied(id, QStringLiteral("edit")));
        ASSERT_TRUE(waitUntil([&] { return p.replies == 1; }));
        // An exact count: one read after lost events, none otherwise, and no second read because
        // another stream was refused in between.
        EXPECT_EQ(server->reads.size(), reads + (c.reads ? 1 : 0));
        if (!c.reads) {
            // Without a read the pane keeps its last known state, though the record says idle by
            // now.
            EXPECT_EQ(p.provider->lifecycle(), Lifecycle::Working);
            EXPECT_EQ(p.stops, 0);
        }
        EXPECT_EQ(server->mostReadsInFlight, 1);
        p.provider->stop();
    }
}

// The read after a cut folds into the reads under way: behind a read in flight it waits as the
// one read after it, with or without updates already waiting for that one.
TEST_F(OpenCodeStatusProviderTest, TheReadAfterACutFoldsWithTheReadsUnderWay)
{
    // Runs once with nothing behind the held read and once with updates already waiting, as the
    // cut has to join that waiting read and not add another.
    for (const bool updatesWaiting : {false, true}) {
        SCOPED_TRACE(updatesWaiting ? "updates waiting" : "nothing waiting");
        clearEvents();
        auto server = std::make_shared<FakeOpenCodeServer>();
        Pane& p = boundPane(server);
        const QString id = server->sessions[0].id;
        ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr && !p.provider->isRefreshing(); }));
        const qsizetype reads = server->reads.size();
        server->holdReads = true;
        // Starts the read that is held, so the cut below meets one in flight.
        server->last()->items.push_back(OpenCodeEvent::sessionUpdated(id));
        ASSERT_TRUE(waitUntil([&] { return server->readsInFlight == 1; }));
        if (updatesWaiting)
            for (int i = 0; i < 100; ++i)
                server->last()->items.push_back(OpenCodeEvent::sessionUpdated(id));
        server->last()->items.push_back(fellBehind());
        ASSERT_TRUE(waitUntil([&] { return server->connections.size() == 2; }));
        // Taken without waiting for the reads: the new stream is being read.
        server->last()->items.push_back(OpenCodeEvent::heartbeat());
        ASSERT_TRUE(waitUntil([&] { return server->last()->items.empty(); }));
        EXPECT_EQ(server->reads.size(), reads + 1);
        server->sessions[0].status = QStringLiteral("busy");
        server->holdReads = false;
        ASSERT_TRUE(waitUntil([&] { return !p.provider->isRefreshing(); }));
        // The held read and one after it, the same in both passes, whether the second was asked
        // for by the cut alone or by a hundred updates too.
        EXPECT_EQ(server->reads.size(), reads + 2);
        // The record became busy during the hold and no event said so. The pane shows it, so a
        // read after the change was made.
        EXPECT_EQ(p.provider->lifecycle(), OpenCodeStatusProvider::Lifecycle::Working);
        EXPECT_EQ(server->mostReadsInFlight, 1);
        p.provider->stop();
    }
}

// Seeded mixes of update storms, cuts of every kind, reads a slow server holds and changes no
// event told: never more than one read in flight and one waiting, and after a cut that dropped
// events the pane shows what the server says, without a poll.
TEST_F(OpenCodeStatusProviderTest, SeededStormsAndCutsHoldOneReadAndCatchUpAfterEachCut)
{
    using Lifecycle = OpenCodeStatusProvider::Lifecycle;
    // Many cuts are made for each seed, so the pauses are cut to a few milliseconds to keep the
    // run short.
    options.reconnectStep = 1ms;
    options.reconnectCap = 4ms;
    for (const unsigned seed : testing::hostileSeeds(10)) {
        // Names the seed in a failure's message, with the variable to set for running the same mix
        // again.
        SCOPED_TRACE("seed " + std::to_string(seed) + " (ZENQUIL_HOSTILE_SEED=" + std::to_string(seed) + ")");
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        clearEvents();
        auto server = std::make_shared<FakeOpenCodeServer>();
        Pane& p = boundPane(server);
        const QString id = server->sessions[0].id;
        ASSERT_TRUE(waitUntil([&] { return server->last() != nullptr && !p.provider->isRefreshing(); }));
        // Asks for the last connection on each look, since a cut replaces it with a new one.
        const auto drained = [&] { return waitUntil([&] { return server->last()->items.empty(); }); };
        // Returns once the next connection exists. Without the wait, events pushed right after a
        // cut would go to the old queue, which nobody reads any more.
        const auto cut = [&](StreamFailure ending) {
            const qsizetype connections = server->connections.size();
            server->last()->items.push_back(std::move(ending));
            return waitUntil([&] { return server->connections.size() == connections + 1; });
        };
        // One of three endings: two that drop events and so call for a read, and a plain closed
        // connection that does not.
        const auto anyCut = [&] {
            switch (pick(0, 2)) {
            case 0:
                return fellBehind();
            case 1:
                return eventOverCap();
            default:
                return StreamFailure{};
            }
        };
        const auto status = [&] { return QString::fromLatin1(pick(0, 1) ? "busy" : "idle"); };
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // While reads are held, an event of the session would wait behind them for ever.
            const bool held = pick(0, 1) == 1;
            server->holdReads = held;
            const qsizetype readsBefore = server->reads.size();
            const int steps = pick(1, 6);
            for (int step = 0; step < steps; ++step) {
                // The upper bound leaves out the last kind of step while reads are held, as it
                // sends an event of the session and waits for it.
                switch (pick(0, held ? 2 : 3)) {
                case 0: {
                    const int count = pick(1, 2000);
                    for (int i = 0; i < count; ++i)
                        server->last()->items.push_back(OpenCodeEvent::sessionUpdated(id));
                    ASSERT_TRUE(drained());
                    break;
                }
                case 1:
                    ASSERT_TRUE(cut(anyCut()));
                    break;
                case 2:
                    // A change no event tells. It may stay unseen until the next read, so nothing
                    // is checked here.
                    server->sessions[0].status = status();
                    break;
                default: {
                    const QString now = status();
                    server->sessions[0].status = now;
                    server->last()->items.push_back(now == u"busy" ? OpenCodeEvent::sessionBusy(id)
                                                                   : OpenCodeEvent::sessionIdle(id));
                    ASSERT_TRUE(drained());
                    break;
                }
                }
                if (held) {
                    // The round began with reads held, so at most one has been sent however many
                    // updates and cuts came.
                    EXPECT_LE(server->reads.size(), readsBefore + 1);
                }
                EXPECT_LE(server->readsInFlight, 1);
            }
            // The round ends on a change no event told, and a cut that dropped events.
            const QString last = status();
            // Noted in `last`, because this is the state the pane must show at the end of the
            // round.
            server->sessions[0].status = last;
            ASSERT_TRUE(cut(pick(0, 1) ? fellBehind() : eventOverCap()));
            // A heartbeat that was taken shows the new stream is being read, so the read that the
            // cut calls for has been asked for by then.
            server->last()->items.push_back(OpenCodeEvent::heartbeat());
            ASSERT_TRUE(drained());
            if (held) {
                EXPECT_LE(server->reads.size(), readsBefore + 1);
            }
            const qsizetype released = server->reads.size();
            server->holdReads = false;
            ASSERT_TRUE(waitUntil([&] { return !p.provider->isRefreshing(); }));
            if (held) {
                // After the release at most one more read may go out: the one that all updates and
                // cuts were folded into.
                EXPECT_LE(server->reads.size(), released + 1);
            }
            // No event told of this status, so a match shows that the read took place after the
            // record was changed.
            EXPECT_EQ(p.provider->lifecycle(), last == u"busy" ? Lifecycle::Working : Lifecycle::Idle);
        }
        EXPECT_EQ(server->mostReadsInFlight, 1);
        p.provider->stop();
        // Stops at the first seed that fails, so its trace is not buried under those of later
        // seeds.
        if (HasFailure())
            return;
    }
}

// The client's own stream falls behind a flood while the turn ends on the server: the pane
// shows it once the next stream is up, read within the pane's share, without a poll.
TEST_F(OpenCodeStatusProviderTest, APaneWhoseStreamFellBehindAFloodShowsWhatTheServerSaysWithoutAPoll)
{
    using Server = testing::LoopbackHttpServer;
    const QByteArray id = "ses_flooded000001";
    QByteArray status = "busy";
    // Built anew for each request from the current `status`, so changing that variable changes the
    // next answer.
    const auto record = [&] {
        return R"({"id":")" + id + R"(","title":"Tab 1/api","directory":")" + folder.toUtf8() + R"(","status":")" +
               status + R"(","time":{"created":)" + QByteArray::number(startMs + 2000) + "}}";
    };
    // Parts of another session's message, as fast as the pane reads them.
    const QByteArray flood =
        QByteArray("event: message.part.updated\ndata: {\"type\":\"message.part.updated\",\"properties\":"
                   "{\"part\":{\"sessionID\":\"ses_other\",\"text\":\"" +
                   QByteArray(200, 'x') + "\"}}}\n\n")
            .repeated(200);
    // Becomes null when the server deletes the socket, so the flood ends with it and does not
    // write to a dead one.
    QPointer<QTcpSocket> flooded;
    bool flooding = false;
    const auto more = [&] {
        // Tops up the socket to 256 KiB of unsent data. The limit keeps memory bounded while the
        // client reads slowly, and each block of 200 events carries at least 40,000 bytes of text.
        while (flooding && flooded && flooded->state() == QAbstractSocket::ConnectedState &&
               flooded->bytesToWrite() < 256 * 1024)
            flooded->write(flood);
    };
    int streams = 0;
    Server http([&](const Server::Request& request, QTcpSocket& socket) {
        if (request.target == "/global/health") {
            socket.write(Server::response(200, R"({"healthy":true,"version":"1.19.5"})"));
        } else if (request.target == "/session") {
            socket.write(Server::response(200, "[" + record() + "]"));
        } else if (request.target == "/session/" + id) {
            socket.write(Server::response(200, record()));
        } else if (request.target == "/event") {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
            // Only the first stream is flooded, so the second can come up and the pane can catch
            // up over it.
            if (++streams == 1) {
                flooded = &socket;
                // Each write that goes out asks for more, which keeps the flood going from the
                // event loop. With the socket as context the connection ends when the socket does.
                QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, more);
            }
        } else {
            socket.write(Server::response(404, "{}"));
        }
    });
    testing::FakeWorkClock clock;
    URLSessionOpenCodeClient::Limits limits;
    limits.workPerSecond = 1'000'000'000;
    limits.workBurst = 0;
    limits.workClock = clock.clock();
    // How long the stream may be behind before the client cuts it, which is the cut this test is
    // waiting for.
    limits.eventsBehind = 100ms;
    auto client = std::make_shared<URLSessionOpenCodeClient>(http.port(), QMap<QString, QString>(), limits);
    // The pane's share comes a millisecond of the work clock at a time.
    QTimer ticker;
    // Time for the client's work moves only here, so the pane's share follows the ticks and not
    // the speed of the machine. The budget is told after each step that the clock has moved.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        clock.advance(1ms);
        client->workBudget().clockMoved();
    });
    ticker.start(1);
    StatusProviderContext pane = context();
    pane.opencodePort = http.port();
    Pane& p = startPane(client, pane);
    // The bound read finds the record busy. The flood must not begin before this, or the pane
    // could start out idle and the change would not show.
    ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Working; }));
    ASSERT_EQ(streams, 1);

    // Set before the flood, so whichever read follows the cut finds the turn ended. No event on
    // the stream says so.
    status = "idle";
    flooding = true;
    // Writes the first blocks by hand; from then on bytesWritten keeps it going.
    more();
    ASSERT_TRUE(waitUntil([&] { return p.provider->lifecycle() == OpenCodeStatusProvider::Lifecycle::Idle; }));
    flooding = false;
    const auto disconnected = named(QStringLiteral("statusline.opencode.sse.disconnected"));
    ASSERT_EQ(disconnected.size(), 1);
    EXPECT_EQ(disconnected[0].attributes.value("error"), URLSessionOpenCodeClient::eventsFellBehindMessage());
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(p.stops, 1);
    // The bound read, and one after the second stream was asked for.
    QList<QByteArray> asked;
    // Keeps the event streams and the reads of the one session, in the order they arrived. Health
    // checks, lists and the rename are left out.
    for (const Server::Request& request : http.requests)
        if (request.method == "GET" && (request.target == "/event" || request.target == "/session/" + id))
            asked << request.target;
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked.count("/session/" + id), 2);
    // The order is the point: the second stream is asked for first, and the session is read after
    // it. The order of the first two is left open.
    EXPECT_EQ(asked.mid(2), (QList<QByteArray>{"/event", "/session/" + id}));
    p.provider->stop();
}

} // namespace
} // namespace zenquil
