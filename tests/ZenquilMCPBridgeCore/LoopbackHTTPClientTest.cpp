/*
 * Runs the loopback HTTP client against small servers inside the same process, which share the
 * test's event loop. One server plays back scripted answers in pieces and counts requests and
 * connections, so a test can tell reuse, a fresh connection and a repeated request apart. The
 * other never stops sending, to show that deadlines and size bounds end an answer. The ask and get
 * helpers start a request, run the loop until it is done and return what the handlers collected
 * together with the error text.
 */
#include "ZenquilMCPBridgeCore/LoopbackHTTPClient.h"

#include "BridgeTestSupport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using test::Started;
using test::waitUntil;

// Answers the n-th request of the whole server with answers[n], written piece by piece;
// an empty piece closes the connection there.
class ScriptedServer {
public:
    explicit ScriptedServer(QList<QList<QByteArray>> answers)
        : answers_(std::move(answers))
    {
        // Port 0 lets the system choose a free port, which port() then reports.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                // Each connection has its own buffer, kept alive by the lambda that holds it,
                // because a request may arrive over several reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    int connections = 0;
    QList<QByteArray> requests;

private:
    // Takes every complete request out of the buffer and answers it. An incomplete head or body
    // stays there until more bytes arrive.
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            // The 16 below is the length of "content-length: ", so the number starts right behind
            // it. A request without that header counts as having no body.
            const qsizetype at = head.toLower().indexOf("content-length: ");
            const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            requests.append(buffer.left(end + 4 + length));
            buffer.remove(0, end + 4 + length);
            // The index counts requests over all connections, not per connection. Past the end of
            // the script value() gives an empty list, so that request is recorded and gets no
            // answer, just like one scripted as an empty list.
            for (const QByteArray& piece : answers_.value(requests.size() - 1)) {
                if (piece.isEmpty()) {
                    // The bytes written before are still sent, then the connection closes.
                    // Requests left in the buffer are not served any more.
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(piece);
                // Hands each piece to the system by itself, which makes it likely, though not
                // certain, that the client reads the pieces separately.
                socket->flush();
            }
        }
    }

    QTcpServer server_;
    QList<QList<QByteArray>> answers_;
};

struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QString error;
};

Answer ask(LoopbackHTTPClient& client, const QByteArray& body = "{}", std::function<bool(QByteArrayView)> take = {})
{
    // Shared with the handlers, which belong to the request and could outlast this function if the
    // wait below gives up.
    auto answer = std::make_shared<Answer>();
    LoopbackHTTPClient::Handlers handlers;
    handlers.head = [answer](const LoopbackHTTPClient::Head& head) {
        answer->status = head.status;
        // A missing content type becomes an empty one.
        answer->contentType = head.header("content-type").value_or(QByteArray());
        return true;
    };
    handlers.body = [answer, take](QByteArrayView piece) {
        answer->body += piece.toByteArray();
        // The returned value tells the client whether to go on reading; without a take function
        // the whole body is read.
        return take ? take(piece) : true;
    };
    Started run(client.request("POST", "/mcp", {{"Accept", "application/json"}}, body, std::move(handlers)));
    EXPECT_TRUE(waitUntil([&] { return run.done(); }));
    answer->error = run.outcome().errorText();
    return *answer;
}

TEST(LoopbackHTTPClientTest, ReadsEachFramingAndReusesOnlyWhatStaysOpen)
{
    struct Case {
        const char* name;
        QList<QByteArray> first; // the pieces of the first answer
        int status;
        QByteArray body;
        bool reused; // the second request goes over the same connection
    };
    const QByteArray second = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The cases cover each way a body can end. In the chunked one, "hel" and "lo" complete a chunk
    // of 5 and "!" is a chunk of 1, giving "hello!", with the extension and the trailer left out.
    // The last case has no length at all, so its body runs until the empty piece closes the
    // connection, which therefore cannot be reused.
    const Case cases[] = {
        {"a length", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5\r\n\r\nhello"}, 200, "hello", true},
        {"a length over several pieces", {"HTTP/1.1 202 Accep", "ted\r\nContent-Length: 5\r\n", "\r\nhel", "lo"}, 202, "hello", true},
        {"no body", {"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"}, 202, "", true},
        {"chunks, an extension and a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhel", "lo\r\n", "1\r\n!\r\n0\r\nX-End: 1\r\n\r\n"},
         200, "hello!", true},
        {"an interim answer first", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}, 200, "x", true},
        {"an error status with its body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}"}, 404, "{}", true},
        {"a close after the answer", {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx"}, 200, "x", false},
        {"a body that ends with the connection", {"HTTP/1.0 200 OK\r\n\r\nuntil the end", ""}, 200, "until the end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second answer goes to the second request whichever connection carries it, so the
        // body is "ok" either way and only the connection count shows whether there was reuse.
        ScriptedServer server({c.first, {second}});
        LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), server.port());
        const Answer first = ask(client, "{\"id\":1}");
        EXPECT_EQ(first.error, QString());
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(first.body, c.body);
        const Answer next = ask(client);
        EXPECT_EQ(next.error, QString());
        EXPECT_EQ(next.body, "ok");
        EXPECT_EQ(server.connections, c.reused ? 1 : 2);
        ASSERT_EQ(server.requests.size(), 2);
        const QByteArray request = server.requests[0];
        EXPECT_TRUE(request.startsWith("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"))
            << request.constData();
        EXPECT_TRUE(request.contains("\r\nAccept: application/json\r\n"));
        // The body {"id":1} has 8 bytes, which the length header must state.
        EXPECT_TRUE(request.endsWith("\r\nContent-Length: 8\r\n\r\n{\"id\":1}")) << request.constData();
    }
}

// A request that got no whole answer fails, is never sent again, and its connection is not
// used again.
TEST(LoopbackHTTPClientTest, AnAnswerThatNeverCompletesFailsOnce)
{
    struct Case {
        const char* name;
        QList<QByteArray> first;
        QString error;
    };
    // An empty piece closes the connection at that point; the cases without one leave it open, so
    // there the client itself has to give up. Its bound on a head also holds for trailers, and a
    // chunk size line has a much lower one.
    const Case cases[] = {
        {"closed before answering", {""}, "Transport error: The server closed the connection before answering."},
        {"closed inside the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ""},
         "Transport error: The server closed the connection before the answer was complete."},
        {"closed inside the chunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", ""},
         "Transport error: The server closed the connection before the answer was complete."},
        {"an unreadable head", {"SMTP ready\r\n\r\n"}, "Transport error: The server's answer could not be read."},
        // Lines with no end in sight fail at their bound, with the connection still open.
        {"a head without end", {"HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'x')},
         "Transport error: The server's answer head is too large."},
        {"a chunk size without end",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(5000, '1')},
         "Transport error: The server's answer could not be read."},
        {"trailers without end",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + QByteArray(70000, 'x')},
         "Transport error: The server's answer head is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.first, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
        LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), server.port());
        EXPECT_EQ(ask(client).error, c.error);
        // One request on the server shows that the failed one was not repeated.
        EXPECT_EQ(server.requests.size(), 1);
        EXPECT_EQ(ask(client).body, "ok");
        // The next request opens a second connection even where the server had left the first one
        // open, since unread bytes of the broken answer could still follow on it.
        EXPECT_EQ(server.connections, 2);
    }

    quint16 closedPort = 0;
    {
        // The probe's only use is to find a port; at the end of this block it stops listening, so
        // a connection to that port is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    LoopbackHTTPClient refused(QStringLiteral("127.0.0.1"), closedPort);
    EXPECT_EQ(ask(refused).error, "Transport error: Connection refused");
}

// The body handler can end an answer early (the connection goes with it), and a cancel ends
// a request still waiting for its answer.
TEST(LoopbackHTTPClientTest, TheReaderCanStopAnAnswerAndTheCallerCanCancel)
{
    // Three answers for three requests: one the handler stops, one that never comes, and one that
    // shows the client still works.
    ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", "def"}, {}, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), server.port());
    // Refusing the first piece ends the request without an error. The body is compared by its
    // start only, because both pieces may arrive in one read.
    const Answer stopped = ask(client, "{}", [](QByteArrayView) { return false; });
    EXPECT_EQ(stopped.error, QString());
    EXPECT_TRUE(stopped.body.startsWith("abc"));

    CancelToken token;
    Started waiting(client.request("POST", "/mcp", {}, "{}", {}, token));
    // Waiting until the server has the request makes sure that the cancel meets a client waiting
    // for its answer, not one still connecting.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    EXPECT_FALSE(waiting.done());
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return waiting.done(); }));
    EXPECT_EQ(waiting.outcome().errorText(), "cancelled");

    EXPECT_EQ(ask(client).body, "ok");
    // Neither the stopped nor the cancelled answer leaves a reusable connection, so each request
    // needed its own.
    EXPECT_EQ(server.connections, 3);
}

// Answers every request with `head`, then writes `piece` at every tick for ever.
class TickingServer {
public:
    TickingServer(QByteArray head, QByteArray piece)
        : head_(std::move(head))
        , piece_(std::move(piece))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(head_);
                    // Joins the list only now, so the head is written ahead of the first tick's
                    // piece.
                    sockets_ << socket;
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QObject::connect(&ticker_, &QTimer::timeout, &server_, [this] {
            // A closed socket deletes itself and its QPointer becomes null, so both that and the
            // state are checked. A socket with 64 KiB or more still unsent is passed over, which
            // bounds the server's memory while the client is not reading.
            for (const QPointer<QTcpSocket>& socket : sockets_)
                if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
                    socket->write(piece_);
        });
        ticker_.start(5);
    }

    quint16 port() const { return server_.serverPort(); }
    // Counts the connections that the server still sees as open, which shows from the far side
    // whether the client has closed its own.
    int open() const
    {
        int count = 0;
        for (const QPointer<QTcpSocket>& socket : sockets_)
            count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    }

private:
    QByteArray head_;
    QByteArray piece_;
    QTcpServer server_;
    QTimer ticker_;
    QList<QPointer<QTcpSocket>> sockets_;
};

// Like ask, but with a choice of method and pacing, no request body, and a handler that reads all
// the client passes on.
Answer get(LoopbackHTTPClient& client, LoopbackHTTPClient::Pacing pacing = {}, const QByteArray& method = "GET")
{
    auto answer = std::make_shared<Answer>();
    LoopbackHTTPClient::Handlers handlers;
    handlers.head = [answer](const LoopbackHTTPClient::Head& head) {
        answer->status = head.status;
        return true;
    };
    handlers.body = [answer](QByteArrayView piece) {
        answer->body += piece.toByteArray();
        return true;
    };
    Started run(client.request(method, "/x", {}, {}, std::move(handlers), {}, std::move(pacing)));
    EXPECT_TRUE(waitUntil([&] { return run.done(); }));
    answer->error = run.outcome().errorText();
    return *answer;
}

// Whatever the server keeps sending, an answer ends at its deadline or at a bound of its
// heads or bytes, framing included, and leaves no connection or byte behind; a read of tiny
// frames moves no more of its buffer than it leaves unread, never the rest once per frame.
TEST(LoopbackHTTPClientTest, AnAnswerThatNeverEndsEndsAtItsDeadlineOrItsBounds)
{
    const QString timedOut = QStringLiteral("Transport error: The request timed out.");
    const QString tooLarge = "Transport error: " + LoopbackHTTPClient::answerTooLargeMessage();
    const QString headTooLarge = QStringLiteral("Transport error: The server's answer head is too large.");
    const QByteArray interim = "HTTP/1.1 102 Processing\r\n\r\n";
    // One such piece is 4007 bytes on the wire for a single byte of body. A cap of 100000 is thus
    // reached after about 25 pieces, but only if the framing counts along with the body.
    const QByteArray extension = "1;" + QByteArray(4000, 'e') + "\r\na\r\n";
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray piece;
        // Zero stands for no cap on the answer.
        qint64 answerBytes;
        QString error;
    };
    // The interim heads are tiny one by one, so their bound can be reached only if they are
    // counted together. The flood writes 60000 bytes a tick and passes its cap of 262144 with the
    // fifth piece.
    const Case cases[] = {
        {"a byte now and then, inside the idle time-out", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "a", 0, timedOut},
        {"endless one-byte chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n", 0, timedOut},
        {"endless extensions, no answer cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", extension, 0, timedOut},
        {"endless extensions past the answer cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", extension,
         100000, tooLarge},
        {"endless interim heads", interim, interim.repeated(100), 0, headTooLarge},
        {"a flood of one-byte chunks past the answer cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         QByteArray("1\r\na\r\n").repeated(10000), 256 * 1024, tooLarge},
        {"a body up to a close that never comes, past the answer cap", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
         QByteArray(4096, 'b'), 100000, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickingServer server(c.head, c.piece);
        LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), server.port());
        LoopbackHTTPClient::Pacing pacing;
        // With a byte arriving every few milliseconds the idle time-out never runs out, so only
        // the deadline of 300 ms can end the timed cases.
        pacing.idleTimeout = std::chrono::seconds(60);
        pacing.deadline = std::chrono::milliseconds(300);
        pacing.answerBytes = c.answerBytes;
        // The cases a bound ends outlast any deadline: a slow server must not reach the
        // deadline first.
        if (c.error != timedOut)
            pacing.deadline = std::chrono::hours(1);
        EXPECT_EQ(get(client, pacing).error, c.error);
        EXPECT_EQ(client.connectionCount(), 0);
        EXPECT_EQ(client.requestsInFlight(), 0);
        EXPECT_EQ(client.heldBytes(), 0);
        EXPECT_LT(client.peakBytesMovedPerRead(), LoopbackHTTPClient::kReadSliceBytes);
        // The server learns of the close through its own socket events, so this needs turns of the
        // event loop, unlike the client's counters above.
        EXPECT_TRUE(waitUntil([&] { return server.open() == 0; }));
    }
}

// A kept connection the server closed unsaid costs a GET nothing: it goes once more on a
// fresh connection. Nothing else is sent twice.
TEST(LoopbackHTTPClientTest, AGetThatFindsItsKeptConnectionClosedIsSentOnceMoreOnAFreshOne)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const QString closed = QStringLiteral("Transport error: The server closed the connection before answering.");
    struct Case {
        const char* name;
        QByteArray method;
        QList<QList<QByteArray>> answers;
        QString error; // of the second request
        int requests;
        int connections;
    };
    // The first request is answered and leaves a kept connection. The second arrives on it and
    // finds it closed without a byte, so a GET or HEAD goes out again on a fresh connection: 3
    // requests over 2 connections. A POST stops at 2 over 1, as does a GET whose answer had
    // already begun, because part of it had reached the handlers.
    const Case cases[] = {
        {"a GET on a connection closed unsaid", "GET", {{ok}, {""}, {ok}}, QString(), 3, 2},
        {"a HEAD on a connection closed unsaid", "HEAD", {{ok}, {""}, {ok}}, QString(), 3, 2},
        {"a POST is never sent twice", "POST", {{ok}, {""}, {ok}}, closed, 2, 1},
        {"a GET whose answer had begun", "GET",
         {{ok}, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ""}, {ok}},
         QStringLiteral("Transport error: The server closed the connection before the answer was complete."), 2, 1},
        {"a GET that fails on the fresh connection too", "GET", {{ok}, {""}, {""}}, closed, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.answers);
        LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), server.port());
        // Has to succeed, since it sets up the kept connection that the second request runs into.
        EXPECT_EQ(get(client, {}, c.method).error, QString());
        const Answer second = get(client, {}, c.method);
        EXPECT_EQ(second.error, c.error);
        // The answer to a HEAD carries no body in HTTP, so only a GET is compared.
        if (c.error.isEmpty() && c.method == "GET") {
            EXPECT_EQ(second.body, "ok");
        }
        EXPECT_EQ(server.requests.size(), c.requests);
        EXPECT_EQ(server.connections, c.connections);
        // The last good answer may leave its connection kept, but the closed one must be gone.
        EXPECT_LE(client.connectionCount(), 1);
    }

    // A fresh connection that fails is not tried again.
    ScriptedServer closing({{""}, {ok}});
    LoopbackHTTPClient client(QStringLiteral("127.0.0.1"), closing.port());
    EXPECT_EQ(get(client).error, closed);
    // A good second answer was scripted and never fetched: only a failure on a reused connection
    // leads to another try.
    EXPECT_EQ(closing.requests.size(), 1);
}

} // namespace
} // namespace zenquil
