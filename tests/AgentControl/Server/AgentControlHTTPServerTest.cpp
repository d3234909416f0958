#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "AgentControl/Server/AgentControlHTTPServer.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

// Chunks handed out one by one, with a pause before each after the first.
class ListStream final : public MCPByteStream {
public:
    ListStream(QList<QByteArray> chunks, std::chrono::milliseconds pause = 0ms, bool failAtEnd = false)
        : chunks_(std::move(chunks))
        , pause_(pause)
        , failAtEnd_(failAtEnd)
    {
    }
    QCoro::Task<std::optional<QByteArray>> next() override
    {
        if (index_ > 0 && pause_ > 0ms)
            co_await sleepFor(pause_);
        if (index_ < chunks_.size())
            co_return chunks_[index_++];
        if (failAtEnd_)
            throw std::runtime_error("broken");
        co_return std::nullopt;
    }

private:
    QList<QByteArray> chunks_;
    std::chrono::milliseconds pause_;
    bool failAtEnd_;
    qsizetype index_ = 0;
};

// The application side: records every request and answers as the test says.
class FakeApplication final : public AgentControlHTTPRequestHandler {
public:
    using Behaviour = std::function<QCoro::Task<MCPHTTPResponse>(AgentControlHTTPRequest, CancelToken)>;

    Behaviour behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        co_return MCPHTTPResponse::withData(request.body.value_or(QByteArray("no body")));
    };

    // A request carrying "Authorization: good", or "good" and more, is admitted, as a valid
    // credential would be, and so is its head; each such value is a credential of its own.
    QCoro::Task<MCPHTTPResponse> handle(AgentControlHTTPRequest request, CancelToken cancel,
                                        Admitted admitted) override
    {
        {
            std::lock_guard guard(mutex_);
            requests_.append(request);
        }
        if (request.header(u"Authorization").value_or(QString()).startsWith(u"good"))
            admitted();
        co_return co_await behaviour(std::move(request), cancel);
    }

    std::optional<QByteArray> credentialOfHead(const AgentControlHTTPRequest& head) const override
    {
        const QString shown = head.header(u"Authorization").value_or(QString());
        if (!shown.startsWith(u"good"))
            return std::nullopt;
        return shown.toUtf8();
    }

    QList<AgentControlHTTPRequest> requests() const
    {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    QList<AgentControlHTTPRequest> requests_;
};

struct RawResponse {
    QByteArray statusLine;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    bool complete = false; // the framing said where the body ends

    int status() const { return statusLine.split(' ').value(1).toInt(); }
};

// A client that speaks HTTP by hand, so every byte on the wire is the test's own.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        connected_ = socket_.waitForConnected(zenquil::testing::scaledDeadlineMs(3000));
    }
    bool connected() const { return connected_; }

    void send(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(zenquil::testing::scaledDeadlineMs(3000));
    }

    // The next response; over chunked framing it may be cut short (complete false).
    std::optional<RawResponse> read(int timeoutMs = 5000)
    {
        timeoutMs = zenquil::testing::scaledDeadlineMs(timeoutMs);
        QElapsedTimer clock;
        clock.start();
        qsizetype headEnd = -1;
        while ((headEnd = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (!fill(timeoutMs - clock.elapsed()))
                return std::nullopt;
        }
        RawResponse response;
        const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
        response.statusLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            response.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        buffer_.remove(0, headEnd + 4);
        if (response.headers.value("transfer-encoding") == "chunked") {
            while (true) {
                qsizetype lineEnd;
                while ((lineEnd = buffer_.indexOf("\r\n")) < 0) {
                    if (!fill(timeoutMs - clock.elapsed()))
                        return response;
                }
                bool ok = false;
                const qsizetype size = buffer_.left(lineEnd).toLongLong(&ok, 16);
                if (!ok)
                    return response;
                while (buffer_.size() < lineEnd + 2 + size + 2) {
                    if (!fill(timeoutMs - clock.elapsed()))
                        return response;
                }
                response.body += buffer_.mid(lineEnd + 2, size);
                buffer_.remove(0, lineEnd + 2 + size + 2);
                if (size == 0) {
                    response.complete = true;
                    return response;
                }
            }
        }
        if (response.headers.contains("content-length")) {
            const qsizetype length = response.headers.value("content-length").toLongLong();
            while (buffer_.size() < length) {
                if (!fill(timeoutMs - clock.elapsed()))
                    return response;
            }
            response.body = buffer_.left(length);
            buffer_.remove(0, length);
            response.complete = true;
            return response;
        }
        while (fill(timeoutMs - clock.elapsed())) {
        }
        response.body = buffer_;
        buffer_.clear();
        response.complete = closed();
        return response;
    }

    // Waits for the next bytes; what came is kept for read().
    QByteArray readSome(int timeoutMs)
    {
        const qsizetype before = buffer_.size();
        fill(timeoutMs);
        return buffer_.mid(before);
    }

    bool waitClosed(int timeoutMs = 3000)
    {
        timeoutMs = zenquil::testing::scaledDeadlineMs(timeoutMs);
        QElapsedTimer clock;
        clock.start();
        while (!closed() && clock.elapsed() < timeoutMs)
            fill(timeoutMs - clock.elapsed());
        return closed();
    }

    bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }

private:
    bool fill(qint64 timeoutMs)
    {
        if (socket_.bytesAvailable() == 0) {
            if (timeoutMs <= 0 || closed() || !socket_.waitForReadyRead(int(timeoutMs)))
                return false;
        }
        buffer_ += socket_.readAll();
        return true;
    }

    QTcpSocket socket_;
    bool connected_ = false;
    QByteArray buffer_;
};

// A client on a plain socket, which tells how the server ended the connection: with a reset
// or in order.
class RawSocket {
public:
    enum class End { StillOpen, Closed, Reset };

    explicit RawSocket(quint16 port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) const
    {
        if (!bytes.isEmpty())
            (void)::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }

    // How the connection ended, waiting up to the deadline; what came before the end is kept.
    End end(int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        const int deadline = timeoutMs > 0 ? zenquil::testing::scaledDeadlineMs(timeoutMs) : 0;
        while (true) {
            pollfd polled{fd_, POLLIN, 0};
            const int left = int(std::max<qint64>(0, deadline - clock.elapsed()));
            if (::poll(&polled, 1, left) <= 0)
                return End::StillOpen;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                received_.append(buffer, got);
                continue;
            }
            if (got == 0)
                return End::Closed;
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET ? End::Reset : End::Closed;
        }
    }
    // Everything the server sends before it ends the connection.
    QByteArray readUntilClosed()
    {
        (void)end();
        return received_;
    }
    // Whether the server sent something, without reading it.
    bool waitReadable(int timeoutMs = 5000) const
    {
        pollfd polled{fd_, POLLIN, 0};
        return ::poll(&polled, 1, zenquil::testing::scaledDeadlineMs(timeoutMs)) > 0;
    }
    // Reads until the condition holds of what came, or the connection ends, or nothing comes
    // for the deadline; at most step bytes at a time, each read after the first preceded by
    // the pause. Whether the condition holds.
    bool readUntil(const std::function<bool(const QByteArray&)>& condition, int timeoutMs = 5000,
                   qsizetype step = 65536, std::chrono::milliseconds pause = 0ms)
    {
        QByteArray buffer(step, Qt::Uninitialized);
        while (!condition(received_)) {
            if (pause > 0ms)
                QThread::msleep(pause.count());
            pollfd polled{fd_, POLLIN, 0};
            if (::poll(&polled, 1, zenquil::testing::scaledDeadlineMs(timeoutMs)) <= 0)
                return false;
            const ssize_t got = ::recv(fd_, buffer.data(), size_t(step), 0);
            if (got > 0)
                received_.append(buffer.constData(), got);
            else if (!(got < 0 && errno == EINTR))
                return condition(received_);
        }
        return true;
    }
    const QByteArray& received() const { return received_; }

private:
    int fd_;
    bool connected_ = false;
    QByteArray received_;
};

// An admitted request: the connection stays open after its answer.
QByteArray post(const QByteArray& body, const QByteArray& target = "/mcp", const QByteArray& version = "HTTP/1.1")
{
    return "POST " + target + " " + version + "\r\nHost: 127.0.0.1\r\nAuthorization: good\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QJsonObject errorOf(const RawResponse& response)
{
    return QJsonDocument::fromJson(response.body).object().value("error").toObject();
}

class AgentControlHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override { tracing_.setTestCaptureEnabled(true); }
    void TearDown() override
    {
        if (server_)
            server_->stop();
    }

    quint16 start(AgentControlLimits limits = {})
    {
        server_ = std::make_unique<AgentControlHTTPServer>(application_, limits, tracing_);
        return server_->start();
    }

    int recorded(const QString& name) const
    {
        int count = 0;
        for (const auto& event : tracing_.recordedEventsForTesting())
            count += event.name == name ? 1 : 0;
        return count;
    }

    TracingService tracing_;
    std::shared_ptr<FakeApplication> application_ = std::make_shared<FakeApplication>();
    std::unique_ptr<AgentControlHTTPServer> server_;
};

TEST_F(AgentControlHTTPServerTest, RequestBodyAtTheLimitPassesAndOneByteMoreIs413)
{
    AgentControlLimits limits;
    limits.maxRequestBodyBytes = 4096;
    RawClient client(start(limits));
    ASSERT_TRUE(client.connected());

    client.send(post(QByteArray(4096, 'a')));
    auto accepted = client.read();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status(), 200);
    EXPECT_EQ(accepted->body.size(), 4096);

    // Over the limit in chunks (a large one followed by small ones), where no length was
    // declared up front: the body is read to its end and the answer follows on the same
    // connection.
    const QByteArray chunked = "POST /mcp HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "1001\r\n" + QByteArray(4097, 'b') + "\r\n1\r\nc\r\n1\r\nd\r\n0\r\n\r\n";
    const QByteArray smallChunks = "POST /mcp HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "800\r\n" + QByteArray(2048, 'e') + "\r\n801\r\n" + QByteArray(2049, 'f') +
                                   "\r\n0\r\n\r\n";
    for (const QByteArray& request : {chunked, smallChunks}) {
        client.send(request);
        auto refused = client.read();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->statusLine, "HTTP/1.1 413 Payload Too Large");
        EXPECT_EQ(refused->headers.value("content-type"), "application/json");
        EXPECT_EQ(errorOf(*refused).value("code").toInt(), -32600);
        EXPECT_EQ(errorOf(*refused).value("message").toString(),
                  "Invalid Request: Request body exceeds the configured limit");
    }
    EXPECT_EQ(application_->requests().size(), 1);
    EXPECT_FALSE(client.closed());
}

TEST_F(AgentControlHTTPServerTest, DeclaredBodyOverTheLimitIsRefusedRightAfterTheHead)
{
    AgentControlLimits limits;
    limits.maxRequestBodyBytes = 4096;
    // Far longer than the test waits: the answer and the close cannot come from the time-out.
    limits.requestHeadTimeout = 60s;
    const quint16 port = start(limits);
    const QByteArray lengths[] = {"4097", "1000000000", "18446744073709551615"};
    for (const QByteArray& length : lengths) {
        SCOPED_TRACE(length.toStdString());
        RawClient client(port);
        client.send("POST /mcp HTTP/1.1\r\nHost: h\r\nContent-Length: " + length + "\r\n\r\nx");
        auto refused = client.read(3000);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->statusLine, "HTTP/1.1 413 Payload Too Large");
        EXPECT_EQ(refused->headers.value("connection"), "close");
        EXPECT_EQ(errorOf(*refused).value("message").toString(),
                  "Invalid Request: Request body exceeds the configured limit");
        EXPECT_TRUE(client.waitClosed(3000));
    }
    // At the limit the body is still awaited and served.
    RawClient client(port);
    client.send(post(QByteArray(4096, 'a')));
    auto accepted = client.read();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status(), 200);
    EXPECT_EQ(application_->requests().size(), 1);
}

TEST_F(AgentControlHTTPServerTest, ConnectionCloseEndsTheConnectionOnceTheAnswerIsWritten)
{
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("stream"))
            co_return MCPHTTPResponse::withStream(
                std::make_shared<ListStream>(QList<QByteArray>{"data: 1\n\n", "data: 2\n\n"}),
                {{QStringLiteral("Connection"), QStringLiteral("keep-alive")}});
        co_return MCPHTTPResponse::withData(*request.body);
    };
    AgentControlLimits limits;
    limits.requestHeadTimeout = 60s;
    const quint16 port = start(limits);
    const struct {
        QByteArray connection;
        QByteArray body;
        QByteArray expected;
    } cases[] = {
        {"close", "whole", "whole"},
        {"Keep-Alive, CLOSE", "whole", "whole"},
        {"close", "stream", "data: 1\n\ndata: 2\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection.toStdString() + " " + c.body.toStdString());
        RawClient client(port);
        client.send("POST /mcp HTTP/1.1\r\nHost: h\r\nConnection: " + c.connection + "\r\nContent-Length: " +
                    QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body);
        auto answer = client.read(3000);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->complete);
        EXPECT_EQ(answer->body, c.expected);
        EXPECT_EQ(answer->headers.value("connection"), "close");
        EXPECT_TRUE(client.waitClosed(3000));
    }
    // Without it the connection stays for the next request.
    RawClient kept(port);
    kept.send(post("one"));
    ASSERT_TRUE(kept.read());
    kept.send(post("two"));
    auto second = kept.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "two");
    EXPECT_FALSE(kept.closed());
}

TEST_F(AgentControlHTTPServerTest, ABodyThatNeverEndsIsClosedAtTheRequestTimeOut)
{
    AgentControlLimits limits;
    limits.requestHeadTimeout = 300ms;
    const quint16 port = start(limits);
    const QByteArray unfinished[] = {
        "POST /mcp HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nonly a part",
        "POST /mcp HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
    };
    for (const QByteArray& bytes : unfinished) {
        SCOPED_TRACE(bytes.constData());
        RawClient client(port);
        client.send(bytes);
        EXPECT_TRUE(client.waitClosed(5000));
    }
    EXPECT_TRUE(application_->requests().isEmpty());
}

TEST_F(AgentControlHTTPServerTest, RequestValuesAreBuiltFromTheHead)
{
    application_->behaviour = [](AgentControlHTTPRequest, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        co_return MCPHTTPResponse::accepted({{QStringLiteral("MCP-Session-Id"), QStringLiteral("S")}});
    };
    RawClient client(start());
    client.send("POST /mcp?x=1 HTTP/1.1\r\nHost: h\r\nAccept: a\r\naccept: c\r\nAccept: b\r\nAuthorization: good\r\n"
                "Content-Length: 0\r\n\r\n");
    auto first = client.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusLine, "HTTP/1.1 202 Accepted");
    EXPECT_EQ(first->headers.value("mcp-session-id"), "S");
    EXPECT_TRUE(first->body.isEmpty());
    EXPECT_FALSE(first->headers.contains("content-length"));
    EXPECT_FALSE(first->headers.contains("connection"));
    // Sent after the first answer came: the same connection serves it.
    client.send("DELETE /a??b HTTP/1.1\r\nHost: h\r\n\r\n");
    auto second = client.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status(), 202);

    const auto requests = application_->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, QStringLiteral("/mcp"));
    EXPECT_FALSE(requests[0].body);
    const QList<AgentControlHTTPRequest::Header> expected{{"Host", "h"}, {"Accept", "a, b"}, {"accept", "c"},
                                                          {"Authorization", "good"}, {"Content-Length", "0"}};
    EXPECT_EQ(requests[0].headers, expected);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].path, QStringLiteral("/a"));
}

TEST_F(AgentControlHTTPServerTest, SlowApplicationIsAnswered504AndItsLateAnswerDropped)
{
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    application_->behaviour = [sawCancel](AgentControlHTTPRequest request,
                                          CancelToken cancel) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("slow")) {
            co_await sleepFor(3s, cancel);
            *sawCancel = cancel.isCancelled();
            co_return MCPHTTPResponse::withData("late");
        }
        co_return MCPHTTPResponse::withData("fast");
    };
    AgentControlLimits limits;
    limits.requestTimeout = 200ms;
    RawClient client(start(limits));

    client.send(post("slow"));
    auto timedOut = client.read();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status(), 504);
    EXPECT_EQ(errorOf(*timedOut).value("code").toInt(), -32603);
    EXPECT_EQ(errorOf(*timedOut).value("message").toString(), "Internal error: Request timed out");

    client.send(post("quick"));
    auto next = client.read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "fast");
    EXPECT_TRUE(client.readSome(300).isEmpty());
    EXPECT_TRUE(*sawCancel);
    EXPECT_EQ(recorded("agent_control.request.timed_out"), 1);
    EXPECT_EQ(tracing_.recordedEventsForTesting().value(0).attributes.value("result"), "timed_out");
}

TEST_F(AgentControlHTTPServerTest, OversizedWholeResponseIsReplacedWithPlainText500)
{
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        co_return MCPHTTPResponse::withData(QByteArray(request.body->toInt(), 'x'),
                                            {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                             {QStringLiteral("MCP-Session-Id"), QStringLiteral("S")}});
    };
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 1000;
    RawClient client(start(limits));

    client.send(post("1000"));
    auto atLimit = client.read();
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->status(), 200);
    EXPECT_EQ(atLimit->body.size(), 1000);
    EXPECT_EQ(atLimit->headers.value("content-type"), "application/json");

    client.send(post("1001"));
    auto replaced = client.read();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(replaced->body, "Response exceeds the configured limit");
    EXPECT_EQ(replaced->headers.value("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(replaced->headers.value("mcp-session-id"), "S");
    EXPECT_EQ(recorded("agent_control.request.response_too_large"), 1);
    EXPECT_FALSE(client.closed());
}

TEST_F(AgentControlHTTPServerTest, StreamsAreFlushedChunkByChunkAndCutAtTheCap)
{
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        const MCPHTTPResponse::Headers sse{{QStringLiteral("Content-Type"), QStringLiteral("text/event-stream")}};
        if (request.body == QByteArray("slow"))
            co_return MCPHTTPResponse::withStream(
                std::make_shared<ListStream>(QList<QByteArray>{"data: 1\n\n", "data: 2\n\n"}, 1500ms), sse);
        if (request.body == QByteArray("fails"))
            co_return MCPHTTPResponse::withStream(
                std::make_shared<ListStream>(QList<QByteArray>{"data: 1\n\n"}, 0ms, true), sse);
        co_return MCPHTTPResponse::withStream(
            std::make_shared<ListStream>(QList<QByteArray>{QByteArray(40, 'a'), QByteArray(40, 'b'), QByteArray(40, 'c')}),
            sse);
    };
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 100;
    const quint16 port = start(limits);

    // The first event arrives long before the stream goes on.
    RawClient client(port);
    client.send(post("slow"));
    QElapsedTimer clock;
    clock.start();
    QByteArray early;
    while (!early.contains("data: 1") && clock.elapsed() < 1000)
        early += client.readSome(100);
    EXPECT_TRUE(early.contains("data: 1"));
    EXPECT_FALSE(early.contains("data: 2"));
    auto slow = client.read();
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->complete);
    EXPECT_EQ(slow->body, "data: 1\n\ndata: 2\n\n");

    // A failing stream still ends in order, and the connection goes on.
    client.send(post("fails"));
    auto failed = client.read();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->complete);
    EXPECT_EQ(recorded("agent_control.request.stream_failed"), 1);

    client.send(post("cut"));
    auto cut = client.read();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status(), 200);
    EXPECT_FALSE(cut->complete);
    EXPECT_EQ(cut->body, QByteArray(40, 'a') + QByteArray(40, 'b'));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(recorded("agent_control.request.response_too_large"), 1);
}

TEST_F(AgentControlHTTPServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("one"))
            co_await sleepFor(150ms);
        if (request.body == QByteArray("two"))
            co_return MCPHTTPResponse::withStream(std::make_shared<ListStream>(QList<QByteArray>{"s1", "s2"}));
        co_return MCPHTTPResponse::withData(*request.body);
    };
    RawClient client(start());
    // Three requests in one packet, the last one split across two writes.
    const QByteArray third = post("three");
    client.send(post("one") + post("two") + third.left(10));
    client.send(third.mid(10));
    QList<QByteArray> bodies;
    for (int i = 0; i < 3; ++i) {
        auto response = client.read();
        ASSERT_TRUE(response) << i;
        EXPECT_TRUE(response->complete);
        bodies.append(response->body);
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{"one", "s1s2", "three"}));
    EXPECT_EQ(application_->requests().size(), 3);
    EXPECT_FALSE(client.closed());
}

TEST_F(AgentControlHTTPServerTest, AnswersLargerThanTheSocketTakesArriveWholeAndInOrder)
{
    // Far more than the kernel's socket buffers hold: while the client does not read, the rest
    // of each answer waits on the server side, and the answers behind it must queue after it.
    QByteArray big;
    for (int i = 0; big.size() < (24 << 20); ++i)
        big += QByteArray::number(i) + ',';
    application_->behaviour = [big](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("whole"))
            co_return MCPHTTPResponse::withData(big);
        if (request.body == QByteArray("stream"))
            co_return MCPHTTPResponse::withStream(std::make_shared<ListStream>(QList<QByteArray>{big, "tail"}));
        co_return MCPHTTPResponse::withData(*request.body);
    };
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 64 << 20;
    RawClient client(start(limits));
    client.send(post("whole") + post("stream") + post("small"));
    QThread::msleep(300);

    const QList<QByteArray> expected{big, big + "tail", "small"};
    for (const QByteArray& body : expected) {
        auto response = client.read(30000);
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->complete);
        EXPECT_TRUE(response->body == body) << response->body.size() << " bytes instead of " << body.size();
    }
    EXPECT_FALSE(client.closed());
}

// Numbers and commas up to the size: a byte lost or moved shows.
QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ',';
    return bytes;
}

// How many answers came whole, chunked or with a length; their bodies, in order, if asked.
qsizetype wholeAnswersIn(const QByteArray& wire, QList<QByteArray>* bodies = nullptr)
{
    qsizetype count = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype headEnd = wire.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return count;
        std::optional<qsizetype> length;
        for (const QByteArray& line : wire.mid(at, headEnd - at).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        at = headEnd + 4;
        QByteArray body;
        if (length) {
            if (wire.size() < at + *length)
                return count;
            if (bodies)
                body = wire.mid(at, *length);
            at += *length;
        } else {
            while (true) {
                const qsizetype lineEnd = wire.indexOf("\r\n", at);
                if (lineEnd < 0)
                    return count;
                const qsizetype size = wire.mid(at, lineEnd - at).toLongLong(nullptr, 16);
                if (wire.size() < lineEnd + 2 + size + 2)
                    return count;
                if (bodies)
                    body += wire.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
                if (size == 0)
                    break;
            }
        }
        ++count;
        if (bodies)
            bodies->append(body);
    }
}

QList<QByteArray> wholeBodiesIn(const QByteArray& wire)
{
    QList<QByteArray> bodies;
    wholeAnswersIn(wire, &bodies);
    return bodies;
}

// Answers "big" with the given bytes, whole or as a stream, and any other request with its body.
FakeApplication::Behaviour bigAnswers(const QByteArray& big)
{
    return [big](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("big"))
            co_return MCPHTTPResponse::withData(big);
        if (request.body == QByteArray("big stream"))
            co_return MCPHTTPResponse::withStream(std::make_shared<ListStream>(QList<QByteArray>{big, "tail"}));
        co_return MCPHTTPResponse::withData(*request.body);
    };
}

// Opens a connection, has one request answered and waits until the server closes the idle
// connection at its head time-out: by then any head timer started before it has run out too.
void outwaitAHeadTimeOut(quint16 port)
{
    RawClient sentinel(port);
    ASSERT_TRUE(sentinel.connected());
    sentinel.send(post("sentinel"));
    ASSERT_TRUE(sentinel.read(30000));
    ASSERT_TRUE(sentinel.waitClosed(30000));
}

TEST_F(AgentControlHTTPServerTest, PipelinedRequestsBehindALargeAnswerGetTheirTimeOnceItIsOut)
{
    const QByteArray big = numberedBytes(16 << 20);
    application_->behaviour = bigAnswers(big);
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 32 << 20;
    limits.requestHeadTimeout = 300ms;
    limits.responseWriteIdleTimeout = 10min;
    const quint16 port = start(limits);
    for (const QByteArray kind : {"big", "big stream"}) {
        SCOPED_TRACE(kind.constData());
        RawSocket reader(port);
        ASSERT_TRUE(reader.connected());
        reader.send(post(kind) + post("small") + post("last"));
        // Once the answer begins to come it is written, most of it waiting on the server's side.
        ASSERT_TRUE(reader.waitReadable(30000));
        // Far longer than a head may take: a head timer that started when the answer was
        // queued would have closed the connection.
        outwaitAHeadTimeOut(port);
        outwaitAHeadTimeOut(port);

        ASSERT_TRUE(reader.readUntil([](const QByteArray& wire) { return wholeAnswersIn(wire) == 3; }, 30000))
            << reader.received().size() << " bytes came";
        const QList<QByteArray> bodies = wholeBodiesIn(reader.received());
        EXPECT_TRUE(bodies[0] == (kind == "big" ? big : big + "tail")) << bodies[0].size() << " bytes";
        EXPECT_EQ(bodies[1], "small");
        EXPECT_EQ(bodies[2], "last");
        // Idle after its answers are out, the connection is closed at its head time-out.
        EXPECT_EQ(reader.end(30000), RawSocket::End::Closed);
    }
}

// Requests sent in pieces between reads of every pace, answers of every size, whole and streamed:
// each comes whole and in order. A failing seed is printed; keep it as a row.
TEST_F(AgentControlHTTPServerTest, ASeededPaceOfSendingAndReadingGetsEveryAnswerWholeInOrder)
{
    // "w<size>" is answered whole, "s<size>" as a stream of up to four chunks.
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        const QByteArray body = numberedBytes(request.body->mid(1).toLongLong());
        if (request.body->startsWith('w'))
            co_return MCPHTTPResponse::withData(body);
        QList<QByteArray> chunks;
        const qsizetype step = body.size() / 3 + 1;
        for (qsizetype at = 0; at < body.size(); at += step)
            chunks.append(body.mid(at, step));
        co_return MCPHTTPResponse::withStream(std::make_shared<ListStream>(chunks));
    };
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 8 << 20;
    // However slowly the machine runs, the connection outlives the last answer.
    limits.requestHeadTimeout = 10min;
    const quint16 port = start(limits);

    QList<quint32> seeds{1, 2, 3, 4, 5};
    seeds.append(std::random_device{}());
    for (const quint32 seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto below = [&random](qint64 bound) { return qint64(random() % quint64(bound)); };
        RawSocket client(port);
        ASSERT_TRUE(client.connected());
        QByteArray wire;
        QList<QByteArray> expected;
        for (int i = 0; i < 6; ++i) {
            const qint64 size = below(4) == 0 ? below(64) : below(3 << 20);
            wire += post((below(2) ? "w" : "s") + QByteArray::number(size));
            expected.append(numberedBytes(size));
        }
        qsizetype sent = 0;
        while (sent < wire.size()) {
            const qsizetype piece = std::min<qsizetype>(wire.size() - sent, 1 + below(400));
            client.send(wire.mid(sent, piece));
            sent += piece;
            // Takes what already came, some of it or none.
            client.readUntil([&, mark = client.received().size() + below(3) * below(200000)](const QByteArray& got) {
                return got.size() >= mark;
            }, 0, 1 + below(65536));
        }
        ASSERT_TRUE(client.readUntil([&](const QByteArray& got) { return wholeAnswersIn(got) == expected.size(); },
                                     30000, 16384 + below(262144)))
            << client.received().size() << " bytes came";
        const QList<QByteArray> bodies = wholeBodiesIn(client.received());
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(bodies[i] == expected[i]) << "answer " << i << ": " << bodies[i].size() << " bytes instead of "
                                                  << expected[i].size();
        EXPECT_EQ(client.end(0), RawSocket::End::StillOpen);
    }
}

TEST_F(AgentControlHTTPServerTest, AClientThatStopsReadingIsAbortedAndItsPlaceFreed)
{
    const QByteArray big = numberedBytes(24 << 20);
    application_->behaviour = bigAnswers(big);
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 64 << 20;
    limits.responseWriteIdleTimeout = 200ms;
    // Only the write time-outs can close the stalled connection.
    limits.requestHeadTimeout = 10min;
    limits.partialHeadTimeout = 10min;
    // The stalled client holds the only place while it stands: a newcomer is closed at once.
    limits.maxOpenConnections = 1;
    for (const QByteArray kind : {"big", "big stream"}) {
        SCOPED_TRACE(kind.constData());
        const quint16 port = start(limits);
        RawSocket stalled(port);
        ASSERT_TRUE(stalled.connected());
        stalled.send(post(kind) + post("behind"));
        ASSERT_TRUE(stalled.waitReadable(30000));

        // Newcomers are closed at once while it stands; once it is gone, one is served.
        EXPECT_TRUE(zenquil::testing::waitForCondition(
            [port] {
                RawClient next(port);
                next.send(post("next"));
                const auto answer = next.read(1000);
                return answer && answer->body == "next";
            },
            30000));
        // It was reset, its answer dropped, and the request behind it never taken.
        EXPECT_EQ(stalled.end(), RawSocket::End::Reset);
        const QByteArray received = stalled.received();
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.left(40).constData();
        EXPECT_LT(received.size(), big.size());
        for (const AgentControlHTTPRequest& request : application_->requests())
            EXPECT_NE(request.body, QByteArray("behind"));
    }
}

TEST_F(AgentControlHTTPServerTest, AClientTooSlowForTheWholeWriteTimeIsCutOff)
{
    // Three times what the kernel's buffers may hold, so that most of it waits in ours.
    const QByteArray big = numberedBytes(12 << 20);
    application_->behaviour = bigAnswers(big);
    AgentControlLimits limits;
    limits.maxResponseBodyBytes = 16 << 20;
    // Twelve MiB get thirteen times this in all; never idle, the client only reads too slowly.
    limits.requestTimeout = zenquil::testing::scaledDeadline(1s);
    limits.responseWriteIdleTimeout = 10min;
    limits.requestHeadTimeout = 10min;
    RawSocket reader(start(limits));
    ASSERT_TRUE(reader.connected());
    reader.send(post("big") + post("behind"));
    // At most 200 KiB a second: what waits in our buffer alone would take this client over
    // thirty seconds, more than the thirteen it is given.
    const bool whole = reader.readUntil([](const QByteArray& wire) { return wholeAnswersIn(wire) > 0; },
                                        60000, 8192, 40ms);
    EXPECT_FALSE(whole);
    EXPECT_TRUE(reader.received().startsWith("HTTP/1.1 200 OK\r\n")) << reader.received().left(40).constData();
    EXPECT_LT(reader.received().size(), big.size());
    for (const AgentControlHTTPRequest& request : application_->requests())
        EXPECT_NE(request.body, QByteArray("behind"));
}

TEST_F(AgentControlHTTPServerTest, MalformedRequestsAre400AndClosed)
{
    const quint16 port = start();
    const QByteArray cases[] = {
        "NOT HTTP AT ALL\r\n\r\n",
        "GET /mcp HTTP/1.1\r\nBroken header line\r\n\r\n",
        "POST /mcp HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST /mcp HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
    };
    for (const QByteArray& bytes : cases) {
        RawClient client(port);
        client.send(bytes);
        auto response = client.read();
        ASSERT_TRUE(response) << bytes.constData();
        EXPECT_EQ(response->statusLine, "HTTP/1.1 400 Bad Request") << bytes.constData();
        EXPECT_EQ(response->headers.value("connection"), "close");
        EXPECT_TRUE(client.waitClosed()) << bytes.constData();
    }
    EXPECT_TRUE(application_->requests().isEmpty());
}

TEST_F(AgentControlHTTPServerTest, HTTP10GetsContentLengthAndStreamsEndWithTheClose)
{
    application_->behaviour = [](AgentControlHTTPRequest request, CancelToken) -> QCoro::Task<MCPHTTPResponse> {
        if (request.body == QByteArray("stream"))
            co_return MCPHTTPResponse::withStream(std::make_shared<ListStream>(QList<QByteArray>{"data: x\n\n"}));
        co_return MCPHTTPResponse::withData("hello");
    };
    RawClient client(start());
    client.send(post("whole", "/mcp", "HTTP/1.0"));
    auto whole = client.read();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(whole->headers.value("content-length"), "5");
    EXPECT_FALSE(whole->headers.contains("transfer-encoding"));
    EXPECT_EQ(whole->body, "hello");
    EXPECT_FALSE(client.closed());

    client.send(post("stream", "/mcp", "HTTP/1.0"));
    auto stream = client.read();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(stream->body, "data: x\n\n");
    EXPECT_TRUE(stream->complete);
}

TEST_F(AgentControlHTTPServerTest, OversizedHeadIs431AndClosed)
{
    RawClient client(start());
    client.send("POST /mcp HTTP/1.1\r\nHost: h\r\nX-Filler: " + QByteArray(17000, 'f') + "\r\n\r\n");
    auto response = client.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(application_->requests().isEmpty());
}

// A request no credential admits: answered, then the connection is closed.
QByteArray unpost(const QByteArray& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The body of the answer to what the bytes complete.
QByteArray answerTo(RawClient& client, const QByteArray& bytes)
{
    client.send(bytes);
    const auto answer = client.read();
    return answer ? answer->body : QByteArray("(no answer)");
}

const QByteArray kPartialHead = "POST /mcp HTTP/1.1\r\nHost: h\r\nContent-Le";
// The first bytes of a request: the listener takes a connection once its client has sent
// something, so a connection that is to be taken at once begins its request with these.
const QByteArray kBegun = "POST ";
// The request that began with kBegun, without those bytes.
QByteArray rest(const QByteArray& request)
{
    return request.mid(kBegun.size());
}
// A whole head without a credential and 2 of its 12 bytes of body.
const QByteArray kUnfinishedBody = "POST /mcp HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n\r\nab";
// The same with a credential.
const QByteArray kAdmittedUnfinishedBody =
    "POST /mcp HTTP/1.1\r\nHost: h\r\nAuthorization: good\r\nContent-Length: 12\r\n\r\nab";

TEST_F(AgentControlHTTPServerTest, AtTheCapARefusedHeadGoesFirstThenTheOldestWithoutOne)
{
    AgentControlLimits limits;
    limits.maxOpenConnections = 4;
    // Every group may take every place: only the cap is tried here.
    limits.maxConnectionsPerCredential = 4;
    // Far longer than the test: every close below is one made for room.
    limits.requestHeadTimeout = 60s;
    limits.partialHeadTimeout = 60s;
    const quint16 port = start(limits);

    RawClient admitted(port);
    ASSERT_EQ(answerTo(admitted, post("first")), "first");
    RawClient passed(port);
    passed.send(kAdmittedUnfinishedBody);
    RawClient head(port);
    head.send(kPartialHead);
    RawClient refused(port);
    refused.send(kUnfinishedBody);

    // A head that failed admission goes first, however new; then the oldest that showed none.
    RawClient second(port);
    second.send(kBegun);
    EXPECT_TRUE(refused.waitClosed());
    RawClient third(port);
    third.send(kBegun);
    EXPECT_TRUE(head.waitClosed());
    RawClient fourth(port);
    fourth.send(kBegun);
    EXPECT_TRUE(second.waitClosed());

    // Those that stayed are served: the admitted one, the one whose head passed and the newest.
    EXPECT_EQ(answerTo(passed, "0123456789"), "ab0123456789");
    EXPECT_EQ(answerTo(third, rest(post("third"))), "third");
    EXPECT_EQ(answerTo(fourth, rest(post("fourth"))), "fourth");
    EXPECT_EQ(answerTo(admitted, post("again")), "again");
    for (RawClient* closed : {&refused, &head, &second})
        EXPECT_FALSE(closed->read(0)) << "a connection closed for room is never answered";
}

TEST_F(AgentControlHTTPServerTest, AtTheCapANewConnectionIsTakenAtOnceAndServed)
{
    AgentControlLimits limits;
    limits.maxOpenConnections = 2;
    limits.maxConnectionsPerCredential = 2;
    // Far longer than the test: every close below is one made for room or after an answer.
    limits.requestHeadTimeout = 60s;
    limits.partialHeadTimeout = 60s;
    // What the older connection without a credential does, beside an admitted one that keeps
    // its place; the new one takes the older one's place, whatever it is doing.
    const struct {
        const char* what;
        QByteArray sent;
        bool answered;
        bool reset; // closed without an orderly end: it proved nothing
    } cases[] = {
        {"the first bytes of a head", kBegun, false, true},
        {"a partial head", kPartialHead, false, true},
        {"a head that fails admission", kUnfinishedBody, false, false},
        {"a request answered without admission", unpost("older"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A server of its own: the last case's connections may not have gone yet.
        const quint16 port = start(limits);
        RawClient admitted(port);
        ASSERT_EQ(answerTo(admitted, post("first")), "first");
        RawSocket older(port);
        ASSERT_TRUE(older.connected());
        older.send(c.sent);
        if (c.answered) {
            const QByteArray answer = older.readUntilClosed();
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
            EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n")) << answer.constData();
            EXPECT_TRUE(answer.contains("older")) << answer.constData();
        }

        RawClient later(port);
        later.send(post("later"));
        EXPECT_EQ(later.read().value_or(RawResponse{}).body, "later");
        if (!c.answered) {
            EXPECT_EQ(older.end(), c.reset ? RawSocket::End::Reset : RawSocket::End::Closed);
        }
        EXPECT_EQ(answerTo(admitted, post("still")), "still");
        server_->stop();
    }
}

TEST_F(AgentControlHTTPServerTest, ConnectionsComingFasterThanTheyShowAHeadAreTakenAsTheyCome)
{
    AgentControlLimits limits;
    limits.maxOpenConnections = 4;
    // Every group may take every place: only the cap is tried here.
    limits.maxConnectionsPerCredential = 4;
    limits.requestHeadTimeout = 60s;
    limits.partialHeadTimeout = 60s;
    const quint16 port = start(limits);

    // Forty connections that show no whole head, opened faster than the server looks at them;
    // each newer one takes the place of the oldest, which is reset.
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<RawSocket>(port));
        ASSERT_TRUE(silent.back()->connected()) << i;
        silent.back()->send(kBegun);
    }
    RawClient pane(port);
    pane.send(post("pane"));
    EXPECT_EQ(pane.read().value_or(RawResponse{}).body, "pane");
    // The pane took the place of the oldest of the last four; the three after it stay open.
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(silent[i]->end(), RawSocket::End::Reset) << i;
    for (int i = 37; i < 40; ++i)
        EXPECT_EQ(silent[i]->end(0), RawSocket::End::StillOpen) << i;
    EXPECT_EQ(answerTo(pane, post("again")), "again");
}

TEST_F(AgentControlHTTPServerTest, ConnectionsThatSendNothingTakeNoPlaceUntilTheKernelHandsThemOver)
{
    AgentControlLimits limits;
    limits.maxOpenConnections = 4;
    limits.maxConnectionsPerCredential = 4;
    limits.requestHeadTimeout = 60s;
    limits.partialHeadTimeout = 60s;
    const quint16 port = start(limits);

    // Forty connections that send nothing: the kernel keeps them while they are silent, so
    // a pane's connection that comes after them is taken and served at once.
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<RawSocket>(port));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    RawClient pane(port);
    ASSERT_EQ(answerTo(pane, post("pane")), "pane");

    // Handed over after a while of silence, they get what places the pane left: three stay,
    // each of the others is reset, none is answered.
    std::vector<RawSocket::End> ends(silent.size(), RawSocket::End::StillOpen);
    const auto ended = [&] {
        for (size_t i = 0; i < silent.size(); ++i)
            if (ends[i] == RawSocket::End::StillOpen)
                ends[i] = silent[i]->end(0);
        return std::count(ends.begin(), ends.end(), RawSocket::End::StillOpen);
    };
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ended() <= 3; }, 10000));
    EXPECT_EQ(ended(), 3);
    EXPECT_EQ(std::count(ends.begin(), ends.end(), RawSocket::End::Closed), 0) << "only resets";
    for (const auto& socket : silent)
        EXPECT_TRUE(socket->received().isEmpty());
    EXPECT_EQ(answerTo(pane, post("again")), "again");
}

TEST_F(AgentControlHTTPServerTest, WhenEveryPlaceIsBusyANewConnectionIsRefused)
{
    AgentControlLimits limits;
    limits.maxOpenConnections = 2;
    limits.maxConnectionsPerCredential = 2;
    limits.requestHeadTimeout = 60s;
    limits.partialHeadTimeout = 60s;
    const quint16 port = start(limits);
    RawClient first(port);
    RawClient second(port);
    for (RawClient* client : {&first, &second}) {
        client->send(post("in"));
        ASSERT_TRUE(client->read());
    }
    // Halfway through their next requests, admitted connections keep their places.
    first.send(kPartialHead);
    second.send(kPartialHead);
    RawClient refused(port);
    refused.send(kBegun);
    EXPECT_TRUE(refused.waitClosed());
    EXPECT_EQ(answerTo(second, "ngth: 2\r\n\r\nok"), "ok");
    EXPECT_EQ(answerTo(first, "ngth: 2\r\n\r\nok"), "ok");
}

// The places per credential: one credential's connections, and all those without one, hold
// at most their share (here 2 of 6).
class AgentControlHTTPServerShareTest : public AgentControlHTTPServerTest {
protected:
    quint16 startShared()
    {
        AgentControlLimits limits;
        limits.maxOpenConnections = 6;
        limits.maxConnectionsPerCredential = 2;
        // Far longer than the test: every close below is one made for room.
        limits.requestHeadTimeout = 60s;
        limits.partialHeadTimeout = 60s;
        return start(limits);
    }
    static QByteArray postAs(const QByteArray& credential, const QByteArray& body)
    {
        return "POST /mcp HTTP/1.1\r\nHost: h\r\nAuthorization: " + credential +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(AgentControlHTTPServerShareTest, PastItsShareACredentialGivesUpItsOwnConnectionIdleTheLongest)
{
    const quint16 port = startShared();
    RawClient other(port);
    ASSERT_EQ(answerTo(other, postAs("good-b", "b")), "b");
    RawClient first(port);
    RawClient second(port);
    ASSERT_EQ(answerTo(first, postAs("good-a", "1")), "1");
    ASSERT_EQ(answerTo(second, postAs("good-a", "2")), "2");
    // The first was used last: the second has been idle the longest and goes.
    ASSERT_EQ(answerTo(first, postAs("good-a", "1 again")), "1 again");
    RawClient third(port);
    EXPECT_EQ(answerTo(third, postAs("good-a", "3")), "3");
    EXPECT_TRUE(second.waitClosed());
    EXPECT_FALSE(second.read(0)) << "a connection closed for room is never answered";

    // With both of its connections under way, the credential's next one is the one to go.
    first.send(kPartialHead);
    third.send(kPartialHead);
    RawClient fourth(port);
    fourth.send(postAs("good-a", "4"));
    EXPECT_TRUE(fourth.waitClosed());
    EXPECT_EQ(answerTo(first, "ngth: 2\r\n\r\nok"), "ok");
    EXPECT_EQ(answerTo(third, "ngth: 2\r\n\r\nok"), "ok");
    // Nothing of it touched the other credential.
    EXPECT_EQ(answerTo(other, postAs("good-b", "b again")), "b again");
}

TEST_F(AgentControlHTTPServerShareTest, ClientsWithoutACredentialTogetherHoldOnlyTheirShare)
{
    const quint16 port = startShared();
    // Five that show no whole head, with room for all of them under the cap: past the share of
    // those without a credential each newer one takes the oldest one's place.
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<RawSocket>(port));
        ASSERT_TRUE(silent.back()->connected()) << i;
        silent.back()->send(kBegun);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(silent[i]->end(), RawSocket::End::Reset) << i;
    // A pane's connection comes as one of them and, once its head is read, is its own.
    RawClient pane(port);
    pane.send(kBegun);
    EXPECT_EQ(answerTo(pane, rest(postAs("good-a", "pane"))), "pane");
    EXPECT_EQ(silent[3]->end(), RawSocket::End::Reset);
    EXPECT_EQ(silent[4]->end(0), RawSocket::End::StillOpen);
    EXPECT_EQ(answerTo(pane, postAs("good-a", "again")), "again");
}

TEST_F(AgentControlHTTPServerShareTest, WithEveryPlaceTakenANewcomerTakesAPlaceOfWhoeverHoldsTheMost)
{
    const quint16 port = startShared();
    // a 2, b 1, c 1 (idle between requests) and 2 without a credential: every place is taken.
    std::vector<std::unique_ptr<RawClient>> held;
    for (const QByteArray credential : {"good-a", "good-b", "good-a", "good-c"}) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_EQ(answerTo(*held.back(), postAs(credential, credential)), credential);
    }
    RawSocket partial(port);
    partial.send(kPartialHead);
    RawSocket refused(port);
    refused.send(kUnfinishedBody);

    // Those without a credential hold their share: their own refused one goes first.
    RawClient newcomer(port);
    newcomer.send(kBegun);
    EXPECT_EQ(refused.end(), RawSocket::End::Closed);
    // Under its share, the newcomer's credential takes the place of a's oldest idle connection.
    EXPECT_EQ(answerTo(newcomer, rest(postAs("good-b", "b2"))), "b2");
    RawClient next(port);
    next.send(kBegun);
    EXPECT_TRUE(held[0]->waitClosed());
    EXPECT_EQ(answerTo(next, rest(postAs("good-d", "d"))), "d");
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_EQ(answerTo(*held[i], postAs("good-x", "still")), "still") << i;
    EXPECT_EQ(partial.end(0), RawSocket::End::StillOpen);
}

TEST(AgentControlHTTPServerPlaces, TheCapStaysWellBelowWhatTheOpenFilesLimitLeaves)
{
    const AgentControlLimits limits;
    const struct {
        qint64 openFilesLimit;
        qint64 open;
        int cap;
        int share;
    } cases[] = {
        {-1, 40, 256, 64},        // no limit
        {1048576, 40, 256, 64},   // the raised limit
        {1024, 40, 256, 64},      // the usual soft limit
        {400, 40, 180, 45},
        {128, 40, 44, 11},
        {40, 40, 1, 1},           // nothing left: one place still
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openFilesLimit);
        const int cap = AgentControlHTTPServer::connectionCapFor(limits, c.openFilesLimit, c.open);
        EXPECT_EQ(cap, c.cap);
        EXPECT_EQ(AgentControlHTTPServer::credentialShareFor(limits, cap), c.share);
    }
}

TEST_F(AgentControlHTTPServerTest, APartialHeadHasLessTimeThanARequestUnderWay)
{
    AgentControlLimits limits;
    limits.partialHeadTimeout = 300ms;
    limits.requestHeadTimeout = 60s;
    const quint16 port = start(limits);

    // Each of these began before the partial head below and outlives its time-out: a whole
    // head leaves its body the request's time, and a connection once admitted keeps it for
    // its next head.
    RawClient body(port);
    body.send(kUnfinishedBody);
    RawClient admitted(port);
    admitted.send(post("in"));
    ASSERT_TRUE(admitted.read());
    admitted.send(kPartialHead);

    for (const QByteArray& sent : {QByteArray(), kPartialHead}) {
        SCOPED_TRACE(sent.constData());
        RawClient slow(port);
        if (!sent.isEmpty())
            slow.send(sent);
        EXPECT_TRUE(slow.waitClosed(5000));
    }
    EXPECT_EQ(answerTo(body, "0123456789"), "ab0123456789");
    EXPECT_EQ(answerTo(admitted, "ngth: 2\r\n\r\nok"), "ok");
}

} // namespace
} // namespace zenquil
