#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Services/StatusMonitor/OpenCode/AwaitOutcome.h"
#include "Services/StatusMonitor/OpenCode/LoopbackHttpServer.h"
#include "Support/JsonReader.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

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
        EXPECT_TRUE(QCoro::waitFor(client.health()).healthy) << c.name;
        QCoro::waitFor(client.rename(QStringLiteral("ses_1"), QStringLiteral("Tab 1/api")));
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
    EXPECT_TRUE(QCoro::waitFor(client.listSessions()).isEmpty());
    body = "[" + kSession + R"(,{"id":"ses_2","parentID":"ses_1"}])";
    const QList<OpenCodeSession> sessions = QCoro::waitFor(client.listSessions());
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
    URLSessionOpenCodeClient client(silent.port(), {}, {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(client.health()), "The request timed out.");
    EXPECT_EQ(drain(*client.events()).ending, "The request timed out.");
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(5000));

    // The time-out counts idle time only: a stream that keeps talking stays open.
    QTimer ticker;
    QPointer<QTcpSocket> talking;
    LoopbackHttpServer chatty([&](const ServerRequest&, QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        talking = &socket;
    });
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (talking)
            talking->write("event: server.heartbeat\ndata: {}\n\n");
    });
    ticker.start(100);
    URLSessionOpenCodeClient streaming(chatty.port(), {}, {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    CancelToken token;
    QTimer::singleShot(1000, [token]() mutable { token.cancel(); });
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
    EXPECT_EQ(QCoro::waitFor(events->next({})), OpenCodeEvent::other("message"));
    ASSERT_TRUE(stream);
    stream->write("\"properties\":{\"sessionID\":\"s1\"}}\n\nevent: server.heartbeat\ndata: x\n\n");
    EXPECT_EQ(QCoro::waitFor(events->next({})), OpenCodeEvent::sessionIdle("s1"));
    EXPECT_EQ(QCoro::waitFor(events->next({})), OpenCodeEvent::heartbeat());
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

// The provider needs none of the events that grow that large; the ones after them still come.
TEST_F(URLSessionOpenCodeClientTest, DropsAnEventOverItsCapAndReadsOn)
{
    const QByteArray idle = "event: session.idle\ndata: {\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s1\"}}\n\n";
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"data values over the cap together",
         "event: e\ndata: " + QByteArray(600000, 'a') + "\ndata: " + QByteArray(600000, 'b') + "\n\n"},
        {"one line over the cap", "data: " + QByteArray(1200000, 'c') + "\n\n"},
        {"a line many times the cap", "event: e\ndata: " + QByteArray(24 * 1024 * 1024, 'd') + "\n\n"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&](const ServerRequest&, QTcpSocket& socket) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + c.before + idle);
            socket.disconnectFromHost();
        });
        URLSessionOpenCodeClient client(server.port(), {});
        const Drained drained = drain(*client.events());
        EXPECT_EQ(drained.events, QList<OpenCodeEvent>{OpenCodeEvent::sessionIdle("s1")}) << c.name;
        EXPECT_EQ(drained.ending, "end") << c.name;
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
    URLSessionOpenCodeClient client(server.port(), {});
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
        URLSessionOpenCodeClient client(server.port(), {});
        EXPECT_EQ(failureOf(client.health()), c.failure) << c.name;
        ASSERT_TRUE(body) << c.name;
        if (c.abandoned) {
            EXPECT_LT(body->written, 4 * cap) << c.name;
        }
    }
}

} // namespace
} // namespace zenquil
