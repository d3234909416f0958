#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Services/StatusMonitor/OpenCode/AwaitOutcome.h"
#include "Services/StatusMonitor/OpenCode/FakeWorkClock.h"
#include "Services/StatusMonitor/OpenCode/HostileOpenCodeServer.h"
#include "Services/StatusMonitor/OpenCode/LoopbackHttpServer.h"
#include "Support/JsonReader.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"
#include "Support/Async.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

namespace zenquil {
namespace {

using testing::LoopbackHttpServer;
using ServerRequest = LoopbackHttpServer::Request;

const QByteArray kSession = R"({"id":"ses_1","title":"t","directory":"/w","time":{"created":5}})";

template <class T>
QString failureOf(QCoro::Task<T> task)
{
    const testing::Outcome<T> outcome = testing::awaitOutcome(std::move(task));
    return outcome.failure ? openCodeErrorDescription(outcome.failure) : QStringLiteral("no failure");
}

// The task's value; a failure fails the test instead of hanging it.
template <class T>
T valueOf(QCoro::Task<T> task)
{
    testing::Outcome<T> outcome = testing::awaitOutcome(std::move(task));
    if (outcome.failure) {
        ADD_FAILURE() << "failed: " << openCodeErrorDescription(outcome.failure).toStdString();
        return T{};
    }
    return std::move(*outcome.value);
}

// Drains a stream: the events it yielded and how it ended.
struct Drained {
    QList<OpenCodeEvent> events;
    QString ending; // "end" or the failure
};

Drained drain(OpenCodeEventStream& stream, CancelToken token = {})
{
    Drained drained;
    for (;;) {
        testing::Outcome<std::optional<OpenCodeEvent>> next = testing::awaitOutcome(stream.next(token));
        if (next.failure) {
            drained.ending = openCodeErrorDescription(next.failure);
            return drained;
        }
        if (!*next.value) {
            drained.ending = QStringLiteral("end");
            return drained;
        }
        drained.events << **next.value;
    }
}

// Limits whose work budget only counts: for what the reader's own pace and folding do with a
// flood far past a pane's share of time (which would end it as fallen behind).
URLSessionOpenCodeClient::Limits unbudgeted()
{
    URLSessionOpenCodeClient::Limits limits;
    limits.workPerSecond = 0;
    return limits;
}

class URLSessionOpenCodeClientTest : public ::testing::Test {
protected:
    URLSessionOpenCodeClientTest()
    {
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
    }
    ~URLSessionOpenCodeClientTest() override { InvariantReporter::shared().setTestCaptureEnabled(false); }

    testing::ScopedTestHome home_;
};

TEST_F(URLSessionOpenCodeClientTest, SendsHandMadeCredentialsOnlyWithAPassword)
{
    LoopbackHttpServer server([](const ServerRequest& request, QTcpSocket& socket) {
        socket.write(LoopbackHttpServer::response(200, request.target == "/global/health" ? R"({"healthy":true})" : kSession,
                                                  "Set-Cookie: tracker=1; Path=/\r\n"));
    });
    const struct {
        const char* name;
        QMap<QString, QString> environment;
        QByteArray authorization; // empty: no header
    } cases[] = {
        {"no password, user name set", {{"OPENCODE_SERVER_USERNAME", "me"}}, {}},
        {"password, default user", {{"OPENCODE_SERVER_PASSWORD", "pw"}}, "Basic " + QByteArray("opencode:pw").toBase64()},
        {"password and user", {{"OPENCODE_SERVER_PASSWORD", "pw"}, {"OPENCODE_SERVER_USERNAME", "me"}},
         "Basic " + QByteArray("me:pw").toBase64()},
        {"empty password still sent", {{"OPENCODE_SERVER_PASSWORD", ""}}, "Basic " + QByteArray("opencode:").toBase64()},
        {"non-ASCII password as UTF-8", {{"OPENCODE_SERVER_PASSWORD", QString::fromUtf8("p\u00e4ss")}},
         "Basic " + QString::fromUtf8("opencode:p\u00e4ss").toUtf8().toBase64()},
    };
    for (const auto& c : cases) {
        server.requests.clear();
        URLSessionOpenCodeClient client(server.port(), c.environment);
        EXPECT_TRUE(valueOf(client.health()).healthy) << c.name;
        valueOf(client.rename(QStringLiteral("ses_1"), QStringLiteral("Tab 1/api")));
        ASSERT_EQ(server.requests.size(), 2) << c.name;
        for (const ServerRequest& request : server.requests) {
            EXPECT_EQ(request.headers.value("authorization"), c.authorization) << c.name;
            EXPECT_EQ(request.headers.value("accept"), "application/json") << c.name;
            // The cookie the server set is never sent back.
            EXPECT_FALSE(request.headers.contains("cookie")) << c.name;
            EXPECT_FALSE(request.target.contains("pw")) << c.name;
        }
        EXPECT_FALSE(server.requests[0].headers.contains("content-type"));
        EXPECT_EQ(server.requests[1].method, "PATCH");
        EXPECT_EQ(server.requests[1].target, "/session/ses_1");
        EXPECT_EQ(server.requests[1].headers.value("content-type"), "application/json");
        EXPECT_EQ(JsonReader::parseObject(server.requests[1].body),
                  QJsonObject({{QStringLiteral("title"), QStringLiteral("Tab 1/api")}}));
    }
}

TEST_F(URLSessionOpenCodeClientTest, RefusesRedirectsAndErrorStatuses)
{
    LoopbackHttpServer server([](const ServerRequest& request, QTcpSocket& socket) {
        if (request.target == "/global/health")
            socket.write(LoopbackHttpServer::response(301, {}, "Location: /elsewhere\r\n"));
        else if (request.target == "/session")
            socket.write(LoopbackHttpServer::response(401, "{}", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
        else
            socket.write(LoopbackHttpServer::response(500, "{}"));
    });
    URLSessionOpenCodeClient client(server.port(), {{"OPENCODE_SERVER_PASSWORD", "pw"}});
    EXPECT_EQ(failureOf(client.health()), "unexpectedStatus(301)");
    EXPECT_EQ(failureOf(client.listSessions()), "unexpectedStatus(401)");
    EXPECT_EQ(failureOf(client.session(QStringLiteral("ses_1"))), "unexpectedStatus(500)");
    QList<QByteArray> targets;
    for (const ServerRequest& request : server.requests)
        targets << request.target;
    EXPECT_EQ(targets, (QList<QByteArray>{"/global/health", "/session", "/session/ses_1"}));
}

TEST_F(URLSessionOpenCodeClientTest, DecodesSessionListsWhole)
{
    QByteArray body;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) { socket.write(LoopbackHttpServer::response(200, body)); });
    URLSessionOpenCodeClient client(server.port(), {});

    body = "[]";
    EXPECT_TRUE(valueOf(client.listSessions()).isEmpty());
    body = "[" + kSession + R"(,{"id":"ses_2","parentID":"ses_1"}])";
    const QList<OpenCodeSession> sessions = valueOf(client.listSessions());
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].title, "t");
    EXPECT_EQ(sessions[1].parentID, "ses_1");

    body = "[" + kSession + R"(,{"title":"no id"}])";
    EXPECT_TRUE(failureOf(client.listSessions()).startsWith("decodingFailed("));
    body = "{}";
    EXPECT_TRUE(failureOf(client.listSessions()).startsWith("decodingFailed("));
    body = R"({"healthy":"yes"})";
    EXPECT_TRUE(failureOf(client.health()).startsWith("decodingFailed("));
}

TEST_F(URLSessionOpenCodeClientTest, RefusesTerminalEndpointsAndUnsafePathsBeforeSending)
{
    LoopbackHttpServer server([](const ServerRequest&, QTcpSocket& socket) { socket.write(LoopbackHttpServer::response(200, "{}")); });
    URLSessionOpenCodeClient client(server.port(), {});
    const struct {
        const char* path;
        const char* failure; // nullptr: the request is made
    } cases[] = {
        {"/tui", "forbiddenTUIEndpoint(/tui)"},
        {"/TUI/anything", "forbiddenTUIEndpoint(/TUI/anything)"},
        {"//tui//x", "forbiddenTUIEndpoint(//tui//x)"},
        {"tui", "forbiddenTUIEndpoint(tui)"},
        {"/session/../tui/open", "forbiddenTUIEndpoint(/session/../tui/open)"},
        {"/%74ui", "forbiddenTUIEndpoint(/%74ui)"},
        {"/tuition", nullptr},
        {"/api/tui", nullptr},
        {"/session?x=1", "invalidURL"},
        {"/session#x", "invalidURL"},
        {"/session\\x", "invalidURL"},
        {"session", "invalidURL"},
    };
    int forbidden = 0;
    for (const auto& c : cases) {
        QString failure;
        try {
            client.makeRequest(QString::fromUtf8(c.path), "GET", false, std::chrono::seconds(1));
        } catch (const OpenCodeServerClientError& error) {
            failure = error.description();
        }
        EXPECT_EQ(failure, c.failure ? QString::fromUtf8(c.failure) : QString()) << c.path;
        if (failure.startsWith("forbidden"))
            ++forbidden;
    }
    const QList<InvariantViolation> violations = InvariantReporter::shared().violationsForTesting();
    ASSERT_EQ(violations.size(), forbidden);
    EXPECT_EQ(violations[0].invariantID, "opencode.tui.endpoints_unused");
    EXPECT_EQ(violations[0].context.value("path"), "/tui");
    EXPECT_EQ(violations[0].context.value("method"), "GET");

    for (const char* id : {"a?b", "a#b", "..", ".", "a/b", "", "a b", "a%2Fb"}) {
        EXPECT_EQ(failureOf(client.session(QString::fromUtf8(id))), "invalidURL") << id;
        EXPECT_EQ(failureOf(client.rename(QString::fromUtf8(id), QStringLiteral("t"))), "invalidURL") << id;
    }
    EXPECT_EQ(server.connections, 0);

    URLSessionOpenCodeClient portless(std::nullopt, {});
    EXPECT_EQ(failureOf(portless.health()), "missingPort");
    EXPECT_EQ(drain(*portless.events()).ending, "missingPort");
}

TEST_F(URLSessionOpenCodeClientTest, FailsWithTheTransportErrorOnIdleAndRefusedConnections)
{
    LoopbackHttpServer silent([](const ServerRequest&, QTcpSocket&) {});
    // The client's own idle time-outs end its requests: a client with far longer ones, asked
    // first, is still waiting when they have.
    URLSessionOpenCodeClient::Limits patientLimits;
    patientLimits.request = patientLimits.events = patientLimits.requestDeadline =
        std::chrono::milliseconds(zenquil::testing::scaledDeadlineMs(600000));
    URLSessionOpenCodeClient patient(silent.port(), {}, patientLimits);
    CancelToken patience;
    bool patientEnded = false;
    QCoro::Task<> waiting = [](URLSessionOpenCodeClient& c, CancelToken token, bool& ended) -> QCoro::Task<> {
        try {
            co_await c.health(token);
        } catch (...) {
        }
        ended = true;
    }(patient, patience, patientEnded);
    URLSessionOpenCodeClient client(silent.port(), {}, {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    EXPECT_EQ(failureOf(client.health()), "The request timed out.");
    EXPECT_EQ(drain(*client.events()).ending, "The request timed out.");
    EXPECT_FALSE(patientEnded);
    patience.cancel();
    QCoro::waitFor(std::move(waiting));
    EXPECT_TRUE(patientEnded);

    // The time-out counts idle time only: a stream that keeps talking stays open. It talks
    // far more often than its idle time-out, and is cancelled once it has outlived three of
    // them, so a loaded machine only makes the test longer.
    const std::chrono::milliseconds idle(zenquil::testing::scaledDeadlineMs(1000));
    QTimer ticker;
    QPointer<QTcpSocket> talking;
    LoopbackHttpServer chatty([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        talking = &socket;
    });
    CancelToken token;
    QElapsedTimer streamed;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!talking)
            return;
        if (!streamed.isValid())
            streamed.start();
        talking->write("event: server.heartbeat\ndata: {}\n\n");
        if (streamed.elapsed() > 3 * idle.count())
            token.cancel();
    });
    ticker.start(50);
    URLSessionOpenCodeClient streaming(chatty.port(), {}, {idle, idle});
    const Drained drained = drain(*streaming.events(), token);
    EXPECT_EQ(drained.ending, "cancelled");
    EXPECT_GE(drained.events.size(), 5);

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    URLSessionOpenCodeClient refused(closedPort, {});
    const QString failure = failureOf(refused.listSessions());
    EXPECT_FALSE(failure.startsWith("unexpectedStatus")) << failure.toStdString();
    EXPECT_NE(failure, "no failure");
}

TEST_F(URLSessionOpenCodeClientTest, StreamsEventsAsTheyArrive)
{
    QPointer<QTcpSocket> stream;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        socket.write("data: {\"type\":\"server.connected\",\"properties\":{}}\r\n\r\n");
        socket.write("event: session.idle\ndata: {\"type\":\"session.idle\",");
        stream = &socket;
    });
    URLSessionOpenCodeClient client(server.port(), {{"OPENCODE_SERVER_PASSWORD", "pw"}});
    std::unique_ptr<OpenCodeEventStream> events = client.events();
    EXPECT_EQ(valueOf(events->next({})), OpenCodeEvent::other("message"));
    ASSERT_TRUE(stream);
    stream->write("\"properties\":{\"sessionID\":\"s1\"}}\n\nevent: server.heartbeat\ndata: x\n\n");
    EXPECT_EQ(valueOf(events->next({})), OpenCodeEvent::sessionIdle("s1"));
    EXPECT_EQ(valueOf(events->next({})), OpenCodeEvent::heartbeat());
    // A frame left open when the body ends is dropped; the stream ends without error.
    stream->write("event: session.idle\ndata: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s2\"}}\n");
    stream->disconnectFromHost();
    const Drained rest = drain(*events);
    EXPECT_TRUE(rest.events.isEmpty());
    EXPECT_EQ(rest.ending, "end");

    ASSERT_EQ(server.requests.size(), 1);
    const ServerRequest& request = server.requests[0];
    EXPECT_EQ(request.target, "/event");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("accept-encoding"), "identity");
    EXPECT_FALSE(request.headers.contains("content-type"));
    EXPECT_EQ(request.headers.value("authorization"), "Basic " + QByteArray("opencode:pw").toBase64());
}

TEST_F(URLSessionOpenCodeClientTest, EndsTheStreamOnBadStatusAndCancel)
{
    QByteArray head;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) { socket.write(head); });
    URLSessionOpenCodeClient client(server.port(), {});

    head = LoopbackHttpServer::response(401, "{}");
    EXPECT_EQ(drain(*client.events()).ending, "unexpectedStatus(401)");
    head = LoopbackHttpServer::response(307, {}, "Location: /other\r\n");
    EXPECT_EQ(drain(*client.events()).ending, "unexpectedStatus(307)");

    head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    CancelToken token;
    QTimer::singleShot(100, [token]() mutable { token.cancel(); });
    std::unique_ptr<OpenCodeEventStream> events = client.events();
    EXPECT_EQ(drain(*events, token).ending, "cancelled");
}

// A stream is open once the server's success head came, not before; one refused or never
// answered is not, and says why through next().
TEST_F(URLSessionOpenCodeClientTest, AStreamIsOpenOnceTheServerAnsweredItsSubscription)
{
    QPointer<QTcpSocket> held;
    QByteArray head;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        held = &socket;
        socket.write(head);
    });
    URLSessionOpenCodeClient client(server.port(), {});
    const auto opened = [](OpenCodeEventStream& stream, CancelToken token = {}) {
        const testing::Outcome<bool> outcome = testing::awaitOutcome(stream.opened(token));
        return outcome.failure ? openCodeErrorDescription(outcome.failure)
                               : QString::fromLatin1(*outcome.value ? "open" : "not open");
    };

    // Held before its head: not open yet, then open, with what the server sends after.
    std::unique_ptr<OpenCodeEventStream> events = client.events();
    auto open = std::make_shared<std::optional<bool>>();
    startDetached([](OpenCodeEventStream& stream, std::shared_ptr<std::optional<bool>> open) -> QCoro::Task<void> {
        *open = co_await stream.opened({});
    }(*events, open));
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return held != nullptr; }));
    EXPECT_FALSE(open->has_value());
    held->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return open->has_value(); }));
    EXPECT_TRUE(**open);
    EXPECT_EQ(opened(*events), "open");
    held->write("data: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n");
    EXPECT_EQ(valueOf(events->next({})), OpenCodeEvent::sessionIdle("s1"));
    events.reset();

    head = LoopbackHttpServer::response(503, "{}");
    events = client.events();
    EXPECT_EQ(opened(*events), "not open");
    EXPECT_EQ(drain(*events).ending, "unexpectedStatus(503)");

    // Cancelled while the server holds its head.
    head.clear();
    events = client.events();
    CancelToken token;
    QTimer::singleShot(50, [token]() mutable { token.cancel(); });
    EXPECT_EQ(opened(*events, token), "cancelled");

    URLSessionOpenCodeClient portless(std::nullopt, {});
    events = portless.events();
    EXPECT_EQ(opened(*events), "not open");
    EXPECT_EQ(drain(*events).ending, "missingPort");
}

// Only the endings of a stream that dropped events it had read count as such.
TEST_F(URLSessionOpenCodeClientTest, TellsTheFailuresOfAStreamThatDroppedEvents)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        bool dropped;
    } cases[] = {
        {"fell behind", std::make_exception_ptr(OpenCodeTransportError(0, URLSessionOpenCodeClient::eventsFellBehindMessage())),
         true},
        {"an event over its cap", std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(0)), true},
        {"closed", std::make_exception_ptr(OpenCodeTransportError(1, QStringLiteral("Connection closed"))), false},
        {"error status", std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(500)), false},
        {"answer too large", std::make_exception_ptr(OpenCodeServerClientError::answerTooLarge(0)), false},
        {"cancelled", std::make_exception_ptr(Cancelled()), false},
        {"none", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLSessionOpenCodeClient::droppedEvents(c.failure), c.dropped) << c.name;
    }
}

// The events before it still come; the provider reconnects as after any failed stream.
TEST_F(URLSessionOpenCodeClientTest, EndsTheStreamOnAnEventOverItsCap)
{
    const QByteArray idle = "event: session.idle\ndata: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n";
    const struct {
        const char* name;
        QByteArray over;
    } cases[] = {
        {"data values over the cap together",
         "event: e\ndata: " + QByteArray(600000, 'a') + "\ndata: " + QByteArray(600000, 'b') + "\n\n"},
        {"one line over the cap", "data: " + QByteArray(1200000, 'c') + "\n\n"},
        {"a line many times the cap", "event: e\ndata: " + QByteArray(24 * 1024 * 1024, 'd') + "\n\n"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + idle + c.over + idle);
            socket.disconnectFromHost();
        });
        URLSessionOpenCodeClient client(server.port(), {});
        const Drained drained = drain(*client.events());
        EXPECT_EQ(drained.events, QList<OpenCodeEvent>{OpenCodeEvent::sessionIdle("s1")}) << c.name;
        EXPECT_EQ(drained.ending, "unexpectedStatus(0)") << c.name;
    }
}

// A reader behind the server holds the server back, and still gets every event in order.
TEST_F(URLSessionOpenCodeClientTest, DeliversAFloodOfEventsWhole)
{
    constexpr int count = 20000;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        QByteArray body = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
        for (int i = 0; i < count; ++i)
            body += "event: session.idle\ndata: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s" +
                    QByteArray::number(i) + "\"}}\n\n";
        socket.write(body);
        socket.disconnectFromHost();
    });
    URLSessionOpenCodeClient client(server.port(), {}, unbudgeted());
    const Drained drained = drain(*client.events());
    EXPECT_EQ(drained.ending, "end");
    ASSERT_EQ(drained.events.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(drained.events[i], OpenCodeEvent::sessionIdle(QStringLiteral("s%1").arg(i))) << i;
}

// Writes a health answer's body, {"healthy":true,"version":"aaa…"} of `total` bytes, as the
// client takes it: never more than a few MiB ahead.
class PacedHealthBody : public QObject {
public:
    PacedHealthBody(QTcpSocket& socket, qint64 total, bool closeAtEnd)
        : socket_(&socket), total_(total), closeAtEnd_(closeAtEnd)
    {
        connect(&socket, &QTcpSocket::bytesWritten, this, &PacedHealthBody::more);
        more();
    }
    qint64 written = 0;

private:
    void more()
    {
        static const QByteArray opening = R"({"healthy":true,"version":")";
        static const QByteArray closing = R"("})";
        constexpr qint64 chunk = 1024 * 1024;
        while (socket_ && written < total_ && socket_->bytesToWrite() < 4 * chunk) {
            QByteArray piece;
            if (written == 0)
                piece = opening;
            const qint64 padding = std::min(chunk, total_ - closing.size() - written - piece.size());
            piece += QByteArray(std::max<qint64>(padding, 0), 'a');
            if (written + piece.size() == total_ - closing.size())
                piece += closing;
            socket_->write(piece);
            written += piece.size();
        }
        if (socket_ && written == total_ && closeAtEnd_) {
            closeAtEnd_ = false;
            socket_->disconnectFromHost();
        }
    }

    QPointer<QTcpSocket> socket_;
    qint64 total_;
    bool closeAtEnd_;
};

TEST_F(URLSessionOpenCodeClientTest, FailsAnAnswerOverItsCapWithoutReadingItAll)
{
    const qint64 cap = URLSessionOpenCodeClient::kMaxAnswerBytes;
    const QString tooLarge = QStringLiteral("answerTooLarge(16777216 bytes)");
    const struct {
        const char* name;
        int status;
        qint64 body;    // bytes
        bool announced; // with a Content-Length; else the close ends it
        QString failure;
        bool abandoned = false; // the client stops reading long before the end
    } cases[] = {
        {"the cap, announced", 200, cap, true, QStringLiteral("no failure")},
        {"the cap, up to the close", 200, cap, false, QStringLiteral("no failure")},
        {"one byte over, announced", 200, cap + 1, true, tooLarge},
        {"one byte over, up to the close", 200, cap + 1, false, tooLarge},
        {"sixteen times the cap, up to the close", 200, 16 * cap, false, tooLarge, true},
        {"an error status over the cap", 500, cap + 1, true, QStringLiteral("unexpectedStatus(500)")},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PacedHealthBody> body;
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(c.status) + " X\r\nContent-Type: application/json\r\n";
            head += c.announced ? "Content-Length: " + QByteArray::number(c.body) + "\r\n" : "Connection: close\r\n";
            socket.write(head + "\r\n");
            body = std::make_unique<PacedHealthBody>(socket, c.body, !c.announced);
        });
        // The client's own cap, not the health answer's.
        URLSessionOpenCodeClient::Limits limits;
        limits.health = {cap, 1024};
        URLSessionOpenCodeClient client(server.port(), {}, limits);
        EXPECT_EQ(failureOf(client.health()), c.failure) << c.name;
        ASSERT_TRUE(body) << c.name;
        if (c.abandoned) {
            EXPECT_LT(body->written, 4 * cap) << c.name;
        }
    }
}

// Writes what `next` gives, piece by piece, as the client takes it: never more than a few
// pieces ahead, and with `drip` one piece per turn of the loop. An empty piece ends the body.
class PacedWriter : public QObject {
public:
    PacedWriter(QTcpSocket& socket, std::function<QByteArray()> next, bool drip)
        : socket_(&socket), next_(std::move(next)), drip_(drip)
    {
        connect(&socket, &QTcpSocket::bytesWritten, this, &PacedWriter::more);
        connect(&timer_, &QTimer::timeout, this, &PacedWriter::more);
        if (drip_)
            timer_.start(0);
        more();
    }

private:
    void more()
    {
        while (socket_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() < 256 * 1024) {
            const QByteArray piece = next_();
            if (piece.isEmpty()) {
                timer_.stop();
                return;
            }
            socket_->write(piece);
            if (drip_)
                return;
        }
    }

    QPointer<QTcpSocket> socket_;
    std::function<QByteArray()> next_;
    bool drip_;
    QTimer timer_;
};

// Answers that a server may send, each to one request.
enum class Answer { Healthy, HugeAnnounced, EndlessChunked, EndlessUntilClose, Drip, DripWithin, Stalled, EventOverCap };

// A sequence of hostile answers, then a healthy one: every answer stays within its cap plus
// one read, each failure is reported as itself, and the request after them is served.
TEST_F(URLSessionOpenCodeClientTest, HoldsEachAnswerWithinItsCapWhateverCameBefore)
{
    constexpr qint64 cap = 16 * 1024;
    const qint64 read = LoopbackHTTPClient::kReadSliceBytes;
    // An event's line and frame, what the connection read, what waits for the decoder and
    // what it decodes.
    const qint64 eventHeld = OpenCodeEventFraming::kMaxDataBytes + 4096 + 3 * read;
    const QByteArray healthy = R"({"healthy":true})";
    const QString tooLarge = QStringLiteral("answerTooLarge(16384 bytes)");
    const QString timedOut = QStringLiteral("The request timed out.");
    const QString noFailure = QStringLiteral("no failure");
    const struct {
        const char* name;
        QList<Answer> answers;
        QList<QString> failures;
        bool shortTimeout = false;
    } cases[] = {
        {"refused, then endless", {Answer::HugeAnnounced, Answer::EndlessChunked}, {tooLarge, tooLarge}},
        {"endless, chunked", {Answer::EndlessChunked}, {tooLarge}},
        {"endless, up to a close that never comes", {Answer::EndlessUntilClose}, {tooLarge}},
        {"refused, endless, then endless again",
         {Answer::HugeAnnounced, Answer::EndlessUntilClose, Answer::EndlessChunked}, {tooLarge, tooLarge, tooLarge}},
        {"a one-byte drip past the cap", {Answer::Drip}, {tooLarge}},
        {"a one-byte drip within the cap", {Answer::DripWithin}, {noFailure}},
        {"stalled", {Answer::Stalled}, {timedOut}, true},
        {"refused, then stalled", {Answer::HugeAnnounced, Answer::Stalled}, {tooLarge, timedOut}, true},
        {"an event over its cap, then endless", {Answer::EventOverCap, Answer::EndlessChunked},
         {QStringLiteral("unexpectedStatus(0)"), tooLarge}},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<PacedWriter>> writers;
        qsizetype served = 0;
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
            const Answer answer = served < c.answers.size() ? c.answers[served] : Answer::Healthy;
            ++served;
            const auto write = [&](const QByteArray& head, std::function<QByteArray()> next, bool drip = false) {
                socket.write("HTTP/1.1 200 OK\r\n" + head + "\r\n");
                writers.push_back(std::make_unique<PacedWriter>(socket, std::move(next), drip));
            };
            const auto endless = [](QByteArray piece) { return [piece] { return piece; }; };
            const QByteArray slice(16 * 1024, 'a');
            switch (answer) {
            case Answer::Healthy:
                socket.write(LoopbackHttpServer::response(200, healthy));
                break;
            case Answer::HugeAnnounced:
                write("Content-Length: 100000000\r\n", endless(slice));
                break;
            case Answer::EndlessChunked:
                write("Transfer-Encoding: chunked\r\n", endless(QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n"));
                break;
            case Answer::EndlessUntilClose:
                write("Connection: close\r\n", endless(slice));
                break;
            case Answer::Drip:
                write("Connection: close\r\n", endless("a"), true);
                break;
            case Answer::DripWithin: {
                auto left = std::make_shared<QByteArray>(healthy);
                write("Content-Length: " + QByteArray::number(healthy.size()) + "\r\n",
                      [left] { return left->isEmpty() ? QByteArray() : std::exchange(*left, left->mid(1)).left(1); }, true);
                break;
            }
            case Answer::Stalled:
                socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"healthy\"");
                break;
            case Answer::EventOverCap:
                write("Content-Type: text/event-stream\r\n",
                      [first = true]() mutable {
                          return std::exchange(first, false) ? QByteArray("event: e\ndata: x\n\ndata: ") : QByteArray(16 * 1024, 'x');
                      });
                break;
            }
        });
        URLSessionOpenCodeClient::Limits limits;
        limits.answerBytes = cap;
        if (c.shortTimeout)
            limits.request = testing::scaledDeadline(std::chrono::milliseconds(500));
        // A drip past the cap takes a turn of the loop a byte: on a slow build or a loaded
        // machine the whole deadline must not come before the cap.
        if (!c.failures.contains(timedOut))
            limits.requestDeadline = std::chrono::hours(1);
        URLSessionOpenCodeClient client(server.port(), {}, limits);
        for (qsizetype i = 0; i < c.answers.size(); ++i) {
            if (c.answers[i] == Answer::EventOverCap) {
                const Drained drained = drain(*client.events());
                EXPECT_EQ(drained.events, QList<OpenCodeEvent>{OpenCodeEvent::other("e")}) << c.name;
                EXPECT_EQ(drained.ending, c.failures[i]) << c.name;
                EXPECT_LE(client.peakHeldBytes(), eventHeld) << c.name;
            } else {
                EXPECT_EQ(failureOf(client.health()), c.failures[i]) << c.name << " #" << i;
            }
        }
        EXPECT_LE(client.peakHeldBytes(), c.answers.contains(Answer::EventOverCap) ? eventHeld : cap + read)
            << c.name;
        EXPECT_GT(client.peakHeldBytes(), 0) << c.name;
        const testing::Outcome<OpenCodeHealth> next = testing::awaitOutcome(client.health());
        EXPECT_TRUE(next.value && next.value->healthy) << c.name;
        EXPECT_EQ(server.requests.size(), c.answers.size() + 1) << c.name;
    }
}

// Each hostile answer ends as itself, by its kind's caps, its bounds or the whole deadline,
// never holds more than the budget, and leaves nothing behind: no bytes, no connection, and
// the next request is served.
TEST_F(URLSessionOpenCodeClientTest, EachHostileAnswerEndsByItsCapsOrItsDeadlineAndLeavesNothing)
{
    using Behaviour = testing::HostileOpenCodeServer::Behaviour;
    const QString timedOut = QStringLiteral("The request timed out.");
    const QString tooMany = QStringLiteral("decodingFailed(The document holds too many values.)");
    const struct {
        const char* name;
        Behaviour behaviour;
        qint64 bigBody;
        QString health;  // how a health check ends
        QString session; // how a session read ends
    } cases[] = {
        {"a drip", Behaviour::Drip, 0, QStringLiteral("answerTooLarge(4096 bytes)"), timedOut},
        {"a stall", Behaviour::Stall, 0, timedOut, timedOut},
        {"endless chunks", Behaviour::EndlessChunks, 0, timedOut, timedOut},
        {"endless extensions", Behaviour::Extensions, 0, QStringLiteral("answerTooLarge(4096 bytes)"),
         QStringLiteral("answerTooLarge(262144 bytes)")},
        {"endless interim heads", Behaviour::InterimHeads, 0, QStringLiteral("The server's answer head is too large."),
         QStringLiteral("The server's answer head is too large.")},
        {"zeros over a kind's cap", Behaviour::BigBody, 200 * 1024, QStringLiteral("answerTooLarge(4096 bytes)"), tooMany},
        {"zeros over a kind's values", Behaviour::BigBody, 4000, tooMany, tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HostileOpenCodeServer server("ses_1", kSession, 0, c.bigBody);
        server.setScript({c.behaviour});
        server.setHostile(true);
        URLSessionOpenCodeClient::Limits limits;
        limits.request = std::chrono::seconds(60);
        // The cases a bound ends outlast any deadline: a slow build or a loaded machine must
        // not reach the deadline first. The others' deadline leaves a normal answer, the last
        // request's, room on a loaded machine.
        limits.requestDeadline = c.health == timedOut || c.session == timedOut
                                     ? testing::scaledDeadline(std::chrono::seconds(1))
                                     : std::chrono::milliseconds(std::chrono::hours(1));
        limits.health = {4096, 256};
        limits.session = {256 * 1024, 1024};
        URLSessionOpenCodeClient client(server.port(), {}, limits);
        // An answer read whole and refused by its decoding leaves its connection fit for the next.
        EXPECT_EQ(failureOf(client.health()), c.health);
        EXPECT_EQ(client.liveBytes(), 0);
        EXPECT_EQ(client.connectionCount(), c.health == tooMany ? 1 : 0);
        EXPECT_EQ(failureOf(client.session(QStringLiteral("ses_1"))), c.session);
        EXPECT_EQ(client.liveBytes(), 0);
        EXPECT_EQ(client.connectionCount(), c.session == tooMany ? 1 : 0);
        EXPECT_EQ(client.requestsInFlight(), 0);
        if (c.behaviour != Behaviour::InterimHeads) {
            EXPECT_GT(client.peakLiveBytes(), 0);
        }
        EXPECT_LE(client.peakLiveBytes(), client.budgetBytes());
        server.setHostile(false);
        // A failure is reported, not waited on for ever.
        const testing::Outcome<OpenCodeSession> next = testing::awaitOutcome(client.session(QStringLiteral("ses_1")));
        EXPECT_EQ(next.failure ? openCodeErrorDescription(next.failure) : QStringLiteral("no failure"), "no failure");
        EXPECT_EQ(next.value ? next.value->id : QString(), "ses_1");
        EXPECT_EQ(client.liveBytes(), 0);
        EXPECT_LE(client.connectionCount(), 1);
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return server.openConnections() <= 1; }));
    }
}

// The data of an event holding `values` values in about two bytes each.
QByteArray wideData(qsizetype values)
{
    // Seven values beside the array's: the envelope's members and their keys.
    QByteArray zeros = QByteArray("0,").repeated(std::max<qsizetype>(values - 8, 1));
    zeros.chop(1);
    return R"({"type":"message.part.updated","properties":{"v":[)" + zeros + "]}}";
}

// Writes `text` in the pieces given, one a turn of the loop, then closes the connection.
std::function<QByteArray()> piecesThenClose(QTcpSocket& socket, QByteArray text, std::vector<qsizetype> pieces)
{
    auto offset = std::make_shared<qsizetype>(0);
    auto index = std::make_shared<std::size_t>(0);
    QPointer<QTcpSocket> guarded(&socket);
    return [=]() -> QByteArray {
        if (*offset >= text.size()) {
            if (guarded)
                guarded->disconnectFromHost();
            return {};
        }
        const qsizetype size = pieces.empty() ? text.size() : pieces[*index % pieces.size()];
        ++*index;
        const QByteArray piece = text.mid(*offset, size);
        *offset += piece.size();
        return piece;
    };
}

// A budget whose clock stands still until the test moves it, and fills by a unit a picosecond
// of it: its timer looks again within a millisecond. It starts empty.
URLSessionOpenCodeClient::Limits stillBudget(const testing::FakeWorkClock& clock, qint64 burst = 0)
{
    URLSessionOpenCodeClient::Limits limits;
    limits.workPerSecond = 1'000'000'000'000;
    limits.workBurst = burst;
    limits.workClock = clock.clock();
    return limits;
}

// Moves the clock just far enough for the budget to allow work again.
void fillUp(testing::FakeWorkClock& clock, OpenCodeWorkBudget& budget)
{
    clock.advance(std::chrono::nanoseconds(qint64(-budget.balance() / 1000.0) + 1));
    budget.clockMoved();
}

// While the pane's budget is overdrawn nothing more is taken from the connection or decoded,
// however long it stands; once it fills up the stream goes on where it stopped, and every
// event comes in order.
TEST_F(URLSessionOpenCodeClientTest, ReadingPausesWhileTheWorkBudgetIsOverdrawnAndLosesNothing)
{
    constexpr int count = 20000;
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "event: session.idle\ndata: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s" +
                QByteArray::number(i) + "\"}}\n\n";
    std::unique_ptr<PacedWriter> writer;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        writer = std::make_unique<PacedWriter>(socket, piecesThenClose(socket, text, {}), false);
    });
    testing::FakeWorkClock clock;
    // A second of work at most, taken out at once: the stream starts on an empty bucket.
    constexpr qint64 burst = 1'000'000'000'000;
    URLSessionOpenCodeClient client(server.port(), {}, stillBudget(clock, burst));
    OpenCodeWorkBudget& budget = client.workBudget();
    budget.charge(burst);
    std::unique_ptr<OpenCodeEventStream> events = client.events();
    QList<OpenCodeEvent> got;
    int pauses = 0;
    for (;;) {
        // Nobody reads meanwhile: what the reader takes is charged too, and the pause must
        // follow the stream's own work.
        ASSERT_TRUE(zenquil::testing::waitForCondition(
            [&] { return budget.overdrawn() || client.eventWork().frames == count; }));
        if (!budget.overdrawn())
            break;
        const URLSessionOpenCodeClient::EventWork before = client.eventWork();
        const qint64 looks = budget.looks();
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return budget.looks() >= looks + 3; }));
        ASSERT_EQ(client.eventWork().bytesRead, before.bytesRead) << "pause " << pauses;
        ASSERT_EQ(client.eventWork().frames, before.frames) << "pause " << pauses;
        ++pauses;
        while (got.size() < before.frames)
            got << valueOf(events->next({})).value_or(OpenCodeEvent::other(QStringLiteral("none")));
        if (before.frames == count)
            break;
        fillUp(clock, budget);
    }
    // Full again, for the end of the stream.
    clock.advance(std::chrono::hours(1));
    budget.clockMoved();
    const Drained rest = drain(*events);
    got << rest.events;
    EXPECT_EQ(rest.ending, "end");
    ASSERT_EQ(got.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[i], OpenCodeEvent::sessionIdle(QStringLiteral("s%1").arg(i))) << i;
    // Each pause came after a job or two of the stream, and each was one overdraft.
    EXPECT_GT(pauses, 10);
    EXPECT_EQ(budget.overdrafts(), pauses);
    EXPECT_EQ(client.eventWork().bytesRead, text.size());
    EXPECT_EQ(client.liveBytes(), 0);
}

// A request waits for the budget to allow it, and is charged whether it is answered or fails:
// an answer that outgrew its cap unannounced for what was read of it.
TEST_F(URLSessionOpenCodeClientTest, ARequestStartsWithinTheWorkBudgetAndIsChargedToIt)
{
    constexpr qint64 cap = 4096;
    const QByteArray outgrown = QByteArray(cap + 1000, ' ');
    const struct {
        const char* name;
        QByteArray answer;
        QString ending;
        // What the request is charged, at least and at most.
        qint64 least;
        qint64 most;
    } cases[] = {
        {"answered", LoopbackHttpServer::response(200, kSession), QStringLiteral("no failure"),
         OpenCodeWorkBudget::requestWork(kSession.size()), OpenCodeWorkBudget::requestWork(kSession.size())},
        {"failing", LoopbackHttpServer::response(500, "{}"), QStringLiteral("unexpectedStatus(500)"),
         OpenCodeWorkBudget::requestWork(0), OpenCodeWorkBudget::requestWork(0)},
        {"announced over its cap", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(cap + 1) + "\r\n\r\n",
         QStringLiteral("answerTooLarge(4096 bytes)"), OpenCodeWorkBudget::requestWork(0),
         OpenCodeWorkBudget::requestWork(0)},
        {"outgrowing its cap unannounced",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(outgrown.size(), 16) + "\r\n" +
             outgrown + "\r\n0\r\n\r\n",
         QStringLiteral("answerTooLarge(4096 bytes)"), OpenCodeWorkBudget::abandonedRequestWork(cap + 1),
         OpenCodeWorkBudget::abandonedRequestWork(cap + LoopbackHTTPClient::kReadSliceBytes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) { socket.write(c.answer); });
        testing::FakeWorkClock clock;
        URLSessionOpenCodeClient::Limits limits = stillBudget(clock);
        limits.session.bytes = cap;
        URLSessionOpenCodeClient client(server.port(), {}, limits);
        OpenCodeWorkBudget& budget = client.workBudget();
        constexpr qint64 debt = 5'000'000'000;
        budget.charge(debt);
        const auto ending = std::make_shared<QString>();
        startDetached([](URLSessionOpenCodeClient& client, std::shared_ptr<QString> ending) -> QCoro::Task<void> {
            try {
                co_await client.session(QStringLiteral("ses_1"));
                *ending = QStringLiteral("no failure");
            } catch (...) {
                *ending = openCodeErrorDescription(std::current_exception());
            }
        }(client, ending));
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return budget.looks() >= 3; }));
        EXPECT_EQ(server.requests.size(), 0);
        EXPECT_TRUE(ending->isEmpty());
        fillUp(clock, budget);
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !ending->isEmpty(); }));
        EXPECT_EQ(*ending, c.ending);
        EXPECT_EQ(server.requests.size(), 1);
        EXPECT_GE(budget.charged(), debt + c.least);
        EXPECT_LE(budget.charged(), debt + c.most);
    }
}

// An event of about 1 MiB and 520,000 values is refused unbuilt by its value cap, off the GUI
// thread, and the stream goes on.
TEST_F(URLSessionOpenCodeClientTest, RefusesAWideEventUnbuiltAndOffTheGuiThread)
{
    const QByteArray idle = "data: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n";
    const QByteArray wide = "event: message.part.updated\ndata: " + wideData(520000) + "\n\n";
    ASSERT_LT(wide.size(), OpenCodeEventFraming::kMaxDataBytes);
    ASSERT_GT(wide.size(), 1000000);
    std::unique_ptr<PacedWriter> writer;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        writer = std::make_unique<PacedWriter>(socket, piecesThenClose(socket, idle + wide + idle, {}), false);
    });
    URLSessionOpenCodeClient client(server.port(), {});
    const Drained drained = drain(*client.events());
    EXPECT_EQ(drained.events, (QList<OpenCodeEvent>{OpenCodeEvent::sessionIdle("s1"),
                                                    OpenCodeEvent::other("message.part.updated"),
                                                    OpenCodeEvent::sessionIdle("s1")}));
    EXPECT_EQ(drained.ending, "end");
    const URLSessionOpenCodeClient::EventWork& work = client.eventWork();
    EXPECT_EQ(work.frames, 3);
    EXPECT_EQ(work.refused, 1);
    // Only the two small events were built.
    EXPECT_LT(work.values, 100);
    EXPECT_EQ(work.onGuiThread, 0);
    EXPECT_LE(client.peakLiveBytes(), client.budgetBytes());
    EXPECT_EQ(client.liveBytes(), 0);
}

// A backlog of updates of one session waits for the reader as one, and so does a run of events
// the pane does nothing with, also between two updates; the other events keep their place.
TEST_F(URLSessionOpenCodeClientTest, FoldsABacklogOfWhatALaterEventSaysAgain)
{
    const QByteArray updated = "data: {\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"s1\"}}}\n\n";
    const QByteArray other = "data: {\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"s2\"}}}\n\n";
    const QByteArray idle = "data: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n";
    const QByteArray heartbeat = "event: server.heartbeat\ndata: {}\n\n";
    const QByteArray toast = "event: tui.toast\ndata: {\"type\":\"tui.toast\",\"properties\":{}}\n\n";
    const QByteArray text = (updated + heartbeat).repeated(10000) + updated.repeated(10000) + other +
                            updated.repeated(20000) + heartbeat.repeated(500) + toast + idle + toast + heartbeat;
    constexpr int frames = 20000 + 10000 + 1 + 20000 + 500 + 1 + 1 + 1 + 1;
    std::unique_ptr<PacedWriter> writer;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        writer = std::make_unique<PacedWriter>(socket, piecesThenClose(socket, text, {}), false);
    });
    URLSessionOpenCodeClient client(server.port(), {}, unbudgeted());
    std::unique_ptr<OpenCodeEventStream> events = client.events();
    // Nobody reads, and yet the whole stream is decoded: the backlog takes no room.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return client.eventWork().frames == frames; }));
    const Drained drained = drain(*events);
    EXPECT_EQ(drained.events,
              (QList<OpenCodeEvent>{OpenCodeEvent::sessionUpdated("s1"), OpenCodeEvent::sessionUpdated("s2"),
                                    OpenCodeEvent::sessionUpdated("s1"), OpenCodeEvent::other("tui.toast"),
                                    OpenCodeEvent::sessionIdle("s1"), OpenCodeEvent::heartbeat()}));
    EXPECT_EQ(drained.ending, "end");
}

// A hostile event stream drawn from a seed: what the server sends and what a reader gets.
struct HostileEventStream {
    QByteArray text;
    std::vector<qsizetype> pieces;
    QList<OpenCodeEvent> expected;
    qint64 refused = 0;
    QString ending = QStringLiteral("end");
};

HostileEventStream hostileEventStream(unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    const qsizetype cap = OpenCodeEvent::kMaxValues;
    HostileEventStream s;
    const char* terminators[] = {"\n", "\r\n", "\r"};
    // Wide and long events are costly to make: a few MiB a seed.
    qint64 wideBytes = 4 * 1024 * 1024;
    const int frames = int(pick(5, 60));
    for (int i = 0; i < frames; ++i) {
        const QByteArray nl = terminators[pick(0, 2)];
        const QByteArray id = "ses_" + QByteArray::number(pick(0, 3));
        QByteArray frame;
        if (pick(0, 4) == 0)
            frame += ": keep-alive" + nl + "id: " + QByteArray::number(i) + nl + "retry: 100" + nl;
        int kind = int(pick(0, 8));
        if (kind >= 5 && kind <= 7 && wideBytes <= 0)
            kind = 0;
        switch (kind) {
        case 0:
            frame += "event: session.idle" + nl + R"(data: {"type":"session.idle","properties":{"sessionID":")" + id +
                     "\"}}" + nl;
            s.expected << OpenCodeEvent::sessionIdle(QString::fromLatin1(id));
            break;
        case 1:
            frame += R"(data: {"type":"session.status","properties":{"sessionID":")" + id +
                     R"(","status":{"type":"busy"}}})" + nl;
            s.expected << OpenCodeEvent::sessionBusy(QString::fromLatin1(id));
            break;
        case 2:
            frame += "event: session.updated" + nl + R"(data: {"type":"session.updated","properties":{"info":{"id":")" +
                     id + "\"}}}" + nl;
            s.expected << OpenCodeEvent::sessionUpdated(QString::fromLatin1(id));
            break;
        case 3: {
            QStringList patterns;
            QByteArray list;
            for (qint64 n = pick(0, 4); n > 0; --n) {
                patterns << QStringLiteral("p%1").arg(patterns.size());
                list += (list.isEmpty() ? "\"" : ",\"") + patterns.last().toLatin1() + '"';
            }
            frame += "event: permission.asked" + nl + R"(data: {"type":"permission.asked","properties":{"sessionID":")" +
                     id + R"(","permission":"edit","patterns":[)" + list + "]}}" + nl;
            s.expected << OpenCodeEvent::permissionAsked(QString::fromLatin1(id), QStringLiteral("edit"), patterns);
            break;
        }
        case 4:
            frame += "event: server.heartbeat" + nl + "data: {}" + nl;
            s.expected << OpenCodeEvent::heartbeat();
            break;
        case 5:
        case 6: {
            // Within the value cap or over it, by a margin either way.
            const qsizetype values = kind == 5 ? pick(10, cap - 100) : pick(cap + 100, 520000);
            const QByteArray data = wideData(values);
            wideBytes -= data.size();
            frame += "event: message.part.updated" + nl + "data: " + data + nl;
            s.expected << OpenCodeEvent::other(QStringLiteral("message.part.updated"));
            s.refused += kind == 6 ? 1 : 0;
            break;
        }
        case 7: {
            // Few values, many bytes, over several data lines.
            const qsizetype size = pick(1, 300000);
            wideBytes -= 3 * size;
            const QByteArray text(size, 'a');
            frame += R"(data: {"type":"message.part.updated","properties":{"text":")" + text + nl + "data: " + text + nl +
                     "data: " + text + "\"}}" + nl;
            s.expected << OpenCodeEvent::other(QStringLiteral("message"));
            break;
        }
        case 8:
            frame += "event: tui.toast" + nl + "data: {\"type\":" + nl + "data: not json" + nl;
            s.expected << OpenCodeEvent::other(QStringLiteral("tui.toast"));
            break;
        }
        s.text += frame + nl;
    }
    // Some streams end on an event over its bytes: what follows it never comes.
    if (pick(0, 3) == 0) {
        s.text += "data: " + QByteArray(OpenCodeEventFraming::kMaxDataBytes + 10, 'x') + "\n\n";
        s.text += "data: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"ses_0\"}}\n\n";
        s.ending = QStringLiteral("unexpectedStatus(0)");
    }
    // Splits anywhere: single bytes, a line's worth, many reads' worth.
    for (qsizetype total = 0; total < s.text.size();) {
        const int scale = int(pick(0, 3));
        const qsizetype size = scale == 0 ? pick(1, 8) : scale == 1 ? pick(1, 512) : pick(1, 200000);
        s.pieces.push_back(size);
        total += size;
    }
    return s;
}

// Moves a work budget's clock by a step drawn from a seed at every turn of a timer, so that a
// stream pauses where the seed has it.
class SeededClockDriver : public QObject {
public:
    SeededClockDriver(testing::FakeWorkClock clock, OpenCodeWorkBudget& budget, unsigned seed)
        : clock_(std::move(clock)), budget_(&budget), random_(seed)
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            clock_.advance(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random_)));
            budget_->clockMoved();
        });
        timer_.start(1);
    }

private:
    testing::FakeWorkClock clock_;
    OpenCodeWorkBudget* budget_;
    std::mt19937 random_;
    QTimer timer_;
};

// Seeded hostile streams of every size, value count and split, read within a work budget that
// pauses them where the seed has it: each event comes as it was sent (but for what folds), the
// ones over the value cap refused unbuilt, none decoded on the GUI thread, and the stream holds
// no more than the pane's budget and nothing once it ended.
TEST_F(URLSessionOpenCodeClientTest, SeededHostileEventStreamsComeWholeWithinTheBudget)
{
    const std::vector<unsigned> seeds = testing::hostileSeeds(40);
    qint64 overdrafts = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (ZENQUIL_HOSTILE_SEED=" + std::to_string(seed) + ")");
        const HostileEventStream stream = hostileEventStream(seed);
        std::unique_ptr<PacedWriter> writer;
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
            writer = std::make_unique<PacedWriter>(socket, piecesThenClose(socket, stream.text, stream.pieces), true);
        });
        testing::FakeWorkClock clock;
        URLSessionOpenCodeClient::Limits limits;
        limits.workPerSecond = 1'000'000'000;
        std::mt19937 random(seed);
        limits.workBurst = std::uniform_int_distribution<qint64>(0, 50'000'000)(random);
        limits.workClock = clock.clock();
        URLSessionOpenCodeClient client(server.port(), {}, limits);
        const SeededClockDriver driver(clock, client.workBudget(), seed);
        const Drained drained = drain(*client.events());
        // What the pane acts on, an update folded into the same one before it: what waits for
        // the reader folds, and events of nothing fold into the next.
        const auto folded = [](const QList<OpenCodeEvent>& events) {
            QList<OpenCodeEvent> acted;
            for (const OpenCodeEvent& event : events) {
                if (event.kind == OpenCodeEvent::Kind::Other || event.kind == OpenCodeEvent::Kind::Heartbeat)
                    continue;
                if (event.kind == OpenCodeEvent::Kind::SessionUpdated && !acted.isEmpty() && acted.last() == event)
                    continue;
                acted << event;
            }
            return acted;
        };
        const QList<OpenCodeEvent> expected = folded(stream.expected);
        const QList<OpenCodeEvent> got = folded(drained.events);
        ASSERT_EQ(got.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "event " << i;
        // Events of nothing only ever fold away, and each that came was sent.
        for (const OpenCodeEvent& event : drained.events) {
            if (event.kind == OpenCodeEvent::Kind::Other || event.kind == OpenCodeEvent::Kind::Heartbeat) {
                EXPECT_TRUE(stream.expected.contains(event)) << event.type.toStdString();
            }
        }
        EXPECT_LE(drained.events.size(), stream.expected.size());
        EXPECT_EQ(drained.ending, stream.ending);
        const URLSessionOpenCodeClient::EventWork& work = client.eventWork();
        EXPECT_EQ(work.frames, stream.expected.size());
        EXPECT_EQ(work.refused, stream.refused);
        EXPECT_EQ(work.onGuiThread, 0);
        EXPECT_LE(client.peakLiveBytes(), client.budgetBytes());
        EXPECT_EQ(client.liveBytes(), 0);
        overdrafts += client.workBudget().overdrafts();
        if (HasFailure())
            return;
    }
    // The seeds paused their streams, many times over.
    if (seeds.size() > 1) {
        EXPECT_GT(overdrafts, qint64(seeds.size()));
    }
}

// A server that sends faster than the pane's share for ever (or the backlog of one that has
// stopped): once the stream's jobs have spent eventsBehind of the share with the budget
// overdrawn after each, the stream ends with its own failure, having cost little more than
// that, and the next stream gets what the server sends now.
TEST_F(URLSessionOpenCodeClientTest, AStreamThatStaysBehindItsServerEndsWithinItsShare)
{
    const QByteArray updated = "data: {\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"s1\"}}}\n\n";
    const QByteArray idle = "data: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n";
    std::vector<std::unique_ptr<PacedWriter>> writers;
    int streams = 0;
    LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        const QByteArray flood = updated.repeated(400);
        if (++streams == 1)
            writers.push_back(std::make_unique<PacedWriter>(socket, [flood] { return flood; }, false));
        else
            writers.push_back(std::make_unique<PacedWriter>(socket, piecesThenClose(socket, idle, {}), false));
    });
    testing::FakeWorkClock clock;
    URLSessionOpenCodeClient::Limits limits;
    limits.workPerSecond = 1'000'000'000;
    limits.workBurst = 0;
    limits.workClock = clock.clock();
    limits.eventsBehind = 100ms;
    constexpr qint64 mostBehind = 100'000'000;
    URLSessionOpenCodeClient client(server.port(), {}, limits);
    OpenCodeWorkBudget& budget = client.workBudget();
    const SeededClockDriver driver(clock, budget, 1);

    // Without the bound the flood never ends: the drain gives up instead of waiting for ever.
    CancelToken giveUp;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [giveUp]() mutable { giveUp.cancel(); });
    deadline.start(zenquil::testing::scaledDeadline(5s));
    const Drained flooded = drain(*client.events(), giveUp);
    deadline.stop();
    EXPECT_EQ(flooded.ending.toStdString(), URLSessionOpenCodeClient::eventsFellBehindMessage().toStdString());
    EXPECT_EQ(flooded.events.value(0), OpenCodeEvent::sessionUpdated(QStringLiteral("s1")));
    // The first job and the one that passed the bound besides: each far less than a tenth of it.
    EXPECT_GT(budget.charged(), mostBehind);
    EXPECT_LT(budget.charged(), mostBehind + mostBehind / 5);
    EXPECT_GT(budget.overdrafts(), 1);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return client.connectionCount() == 0; }));

    const Drained next = drain(*client.events());
    EXPECT_EQ(next.events, QList<OpenCodeEvent>{OpenCodeEvent::sessionIdle(QStringLiteral("s1"))});
    EXPECT_EQ(next.ending, "end");
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(client.liveBytes(), 0);
}

} // namespace
} // namespace zenquil
