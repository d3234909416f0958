/*
 * Drives the newline-framed stdio transport over real kernel pipes, with the test holding the
 * opposite ends and looking at the raw bytes. Input travels from a pipe through the transport's
 * message stream into collect, which gathers messages until the stream ends or throws. Output is
 * started as a coroutine, polled while the event loop runs, and then read back from the other
 * pipe. A transport must be connected before it sends, and a peer that could block on a pipe runs
 * in its own thread, because the test's thread has to keep the event loop turning. The last test
 * puts a whole bridge between the pipes and a fake remote side.
 */
#include "ZenquilMCPBridgeCore/BridgeTransports/BoundedStdioTransport.h"
#include "ZenquilMCPBridgeCore/MCPTransportBridge/MCPTransportBridge.h"

#include "BridgeTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zenquil {
namespace {

using test::Started;

// Owns both ends of a pipe. The transport is handed the bare descriptor numbers, so the tests
// declare their pipes before the transport, and the pipes are then destroyed after it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe2 failed";
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        // The field becomes -1 as part of the close, so a later call or the destructor does
        // nothing. Closing the same number twice could hit an unrelated descriptor that had been
        // given that number since.
        if (read >= 0)
            ::close(std::exchange(read, -1));
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(std::exchange(write, -1));
    }
    // Loops because write may take only part of the bytes. It blocks while the pipe is full, so
    // input larger than the pipe's buffer has to be written from a thread of its own.
    void writeAll(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(write, bytes.constData() + done, size_t(bytes.size() - done));
            ASSERT_GT(n, 0);
            done += n;
        }
    }
    // Asks the kernel how many bytes are waiting and reads just those, so an empty pipe gives an
    // empty array instead of blocking.
    QByteArray readAvailable() const
    {
        int count = 0;
        ::ioctl(read, FIONREAD, &count);
        QByteArray bytes(count, '\0');
        if (count > 0) {
            EXPECT_EQ(::read(read, bytes.data(), size_t(count)), count);
        }
        return bytes;
    }
    // Counts the waiting bytes without taking them. On the input pipe that is what the transport
    // has not read yet, on the output pipe what it has written and the test has not read.
    int unread() const
    {
        int count = 0;
        ::ioctl(read, FIONREAD, &count);
        return count;
    }
};

struct Received {
    QList<QByteArray> messages;
    QString error; // empty when the stream ended normally
};

// Goes through Outcome so that errors thrown by the stream and errors of sends are turned into
// text in the same way and can be compared alike.
QString describe(std::exception_ptr error)
{
    test::Outcome outcome;
    outcome.error = error;
    return outcome.errorText();
}

// Gathers messages until the stream ends. When next throws, the messages that came before are kept
// next to the error text, which lets a test check both. The stream is held by reference and must
// outlive the task.
QCoro::Task<Received> collect(MCPMessageStream& stream, CancelToken token)
{
    Received received;
    try {
        while (auto message = co_await stream.next(token))
            received.messages.append(*message);
    } catch (...) {
        received.error = describe(std::current_exception());
    }
    co_return received;
}

// Reads the stream to its end. If that takes more than five seconds the token is cancelled, and
// since collect catches what is thrown, the test gets an error text and the messages so far.
Received receiveAll(BoundedStdioTransport& transport)
{
    return test::awaitWithin<Received>([&](CancelToken token) { return collect(transport.receive(), token); });
}

// The condition is checked before the clock, so one that already holds returns at once. The wait
// goes through QCoro::waitFor, which runs the event loop. A plain thread sleep would stop the very
// coroutines the condition depends on.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(milliseconds))
            return false;
        QCoro::waitFor(sleepFor(std::chrono::milliseconds(5)));
    }
    return true;
}

// Returns the error text, empty on success. A send that never ends also gives an empty text, but
// then the expectation on waitUntil has already failed the test.
QString sendError(BoundedStdioTransport& transport, QByteArray message)
{
    Started send(transport.send(std::move(message)));
    EXPECT_TRUE(waitUntil([&] { return send.done(); }));
    return send.outcome().errorText();
}

TEST(BoundedStdioTransportTest, FramesLinesAndEnforcesThePerMessageLimit)
{
    // With the limit of 16, fifteen letters and a line feed count 16 and pass, while sixteen and a
    // line feed count 17 and fail. Sixteen letters without a line feed are still within the limit
    // and are dropped when the input ends; seventeen fail even unfinished. Empty lines give no
    // message, and a carriage return stays part of its message.
    const QString tooLarge = QStringLiteral("Internal error: Stdio MCP message exceeds the allowed size.");
    struct Case {
        QByteArray input;
        QList<QByteArray> messages;
        QString error;
    };
    // A limit of 16 bytes per line, its line feed counted, or per unfinished line.
    const Case cases[] = {
        {"a\n\nb\n", {"a", "b"}, {}},
        {"x\r\n", {"x\r"}, {}},
        {"\n\n", {}, {}},
        {"m1\nm2\n", {"m1", "m2"}, {}},
        {"abc", {}, {}},
        {"ok\nabc", {"ok"}, {}},
        {QByteArray(15, 'a') + "\n", {QByteArray(15, 'a')}, {}},
        {QByteArray(16, 'a') + "\n", {}, tooLarge},
        {QByteArray(16, 'a'), {}, {}},
        {QByteArray(17, 'a'), {}, tooLarge},
        // Short messages in the same chunk as a long one are not counted with it.
        {"s1\ns2\n" + QByteArray(15, 'a') + "\ns3\n", {"s1", "s2", QByteArray(15, 'a'), "s3"}, {}},
        {"s1\n" + QByteArray(16, 'a') + "\ns3\n", {"s1"}, tooLarge},
    };
    for (const Case& c : cases) {
        Pipe in;
        Pipe out;
        in.writeAll(c.input);
        // Closing before the connect gives every case an end of input behind its bytes. Without it
        // the stream would stay open and receiveAll would run into its time limit. The inputs are
        // short enough to fit into the pipe with nobody reading.
        in.closeWrite();
        BoundedStdioTransport transport(in.read, out.write, 16);
        QCoro::waitFor(transport.connect());
        const Received received = receiveAll(transport);
        EXPECT_EQ(received.messages, c.messages) << c.input.constData();
        EXPECT_EQ(received.error, c.error) << c.input.constData();
        // Holds for both kinds of ending: end of input and an oversized line each leave the
        // transport disconnected.
        EXPECT_FALSE(transport.isConnected());
    }
}

TEST(BoundedStdioTransportTest, MessagesSplitOverReadsArriveWholeUpToTheDefaultLimit)
{
    Pipe in;
    Pipe out;
    // The limit counts the line feed, so this message and its line feed come to exactly the
    // default maximum.
    const QByteArray largest(BoundedStdioTransport::defaultMaximumMessageBytes - 1, 'x');
    // Writes from a thread because a full pipe blocks the writer until the transport reads, and
    // the transport reads only while this thread runs its event loop. The pauses let the pieces
    // arrive in separate reads, so "hello" and "world" have to be joined across them.
    std::thread writer([&] {
        in.writeAll("hel");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        in.writeAll("lo\nwor");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        in.writeAll("ld\n" + largest + "\n");
        in.closeWrite();
    });
    BoundedStdioTransport transport(in.read, out.write);
    QCoro::waitFor(transport.connect());
    QCoro::waitFor(transport.connect()); // a second connect starts no second reader
    const Received received = receiveAll(transport);
    // Joined ahead of the ASSERT below: an early return with a thread still joinable would
    // terminate the program.
    writer.join();
    EXPECT_EQ(received.error, QString());
    ASSERT_EQ(received.messages.size(), 3);
    EXPECT_EQ(received.messages[0], "hello");
    EXPECT_EQ(received.messages[1], "world");
    EXPECT_EQ(received.messages[2].size(), largest.size());
}

TEST(BoundedStdioTransportTest, ReadErrorEndsTheStreamWithTheSystemError)
{
    // A directory can be opened for reading, but read on it fails with EISDIR. So connect succeeds
    // and the error first shows in the stream, there without the "Transport error: " that failures
    // of connect and send carry.
    const int directory = ::open(ZENQUIL_SOURCE_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    Pipe out;
    BoundedStdioTransport transport(directory, out.write);
    QCoro::waitFor(transport.connect());
    const Received received = receiveAll(transport);
    EXPECT_EQ(received.error, "Is a directory");
    EXPECT_FALSE(transport.isConnected());
    ::close(directory);
}

TEST(BoundedStdioTransportTest, ConnectFailsOnABadDescriptor)
{
    Pipe out;
    BoundedStdioTransport transport(-1, out.write);
    Started connect(transport.connect());
    // Done without a turn of the event loop: the bad descriptor is found before connect first
    // suspends.
    ASSERT_TRUE(connect.done());
    EXPECT_EQ(connect.outcome().errorText(), "Transport error: Bad file descriptor");
    EXPECT_FALSE(transport.isConnected());
}

TEST(BoundedStdioTransportTest, SendsOnlyWhileConnected)
{
    Pipe in;
    Pipe out;
    BoundedStdioTransport transport(in.read, out.write, 16);
    EXPECT_EQ(sendError(transport, "early"), "Connection closed");

    QCoro::waitFor(transport.connect());
    // For sending, the limit covers the message without its line feed: 16 bytes pass and 17 reach
    // the pipe. On the receiving side the same line would be too long.
    EXPECT_EQ(sendError(transport, QByteArray(16, 'a')), QString());
    EXPECT_EQ(out.readAvailable(), QByteArray(16, 'a') + "\n");
    EXPECT_EQ(sendError(transport, QByteArray(17, 'a')), "Internal error: Stdio MCP message exceeds the allowed size.");
    // An oversized message is refused as a whole; no first part of it may reach the peer.
    EXPECT_EQ(out.unread(), 0);

    QCoro::waitFor(transport.disconnect());
    // A repeated disconnect has to complete as well.
    QCoro::waitFor(transport.disconnect());
    EXPECT_EQ(sendError(transport, "late"), "Connection closed");
    EXPECT_EQ(receiveAll(transport).error, QString()) << "disconnect ends the stream normally";

    // After end of input nothing more is written.
    Pipe in2;
    BoundedStdioTransport ended(in2.read, out.write);
    in2.closeWrite();
    QCoro::waitFor(ended.connect());
    // Draining the stream first makes sure the transport has seen the end of input before the send
    // is tried.
    EXPECT_EQ(receiveAll(ended).error, QString());
    EXPECT_EQ(sendError(ended, "answer"), "Connection closed");
    EXPECT_EQ(out.unread(), 0);
}

TEST(BoundedStdioTransportTest, LongLinesGetThroughAFullPipeWholeAndUnmixed)
{
    Pipe in;
    Pipe out;
    BoundedStdioTransport transport(in.read, out.write);
    QCoro::waitFor(transport.connect());
    // A Linux pipe holds 64 KiB by default, so a line of 300 KiB cannot go out in one write. The
    // first send suspends in the middle of its line, and the second, started meanwhile, must not
    // write until that line is complete.
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(300 * 1024, 'b');
    Started one(transport.send(first));
    Started two(transport.send(second));
    EXPECT_FALSE(one.done()) << "the pipe holds less than one line";

    QByteArray output;
    std::thread reader([&] {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(out.read, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, n);
            // The pause keeps the reader slower than the writer, so the pipe fills up again and
            // again. The 614402 bytes take at least 76 reads of 8192.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The 2 stands for the two line feeds. Having everything, the reader leaves without
            // waiting for the end of the pipe.
            if (output.size() == first.size() + second.size() + 2)
                break;
        }
    });
    EXPECT_TRUE(waitUntil([&] { return one.done() && two.done(); }, 20000));
    out.closeWrite(); // what is still in the pipe is read, then the reader sees the end
    // The thread appends to output without a lock, so output may be looked at only after the join.
    reader.join();
    EXPECT_FALSE(one.outcome().error);
    EXPECT_FALSE(two.outcome().error);
    EXPECT_TRUE(output == first + "\n" + second + "\n") << "lines interleaved or lost";
}

TEST(BoundedStdioTransportTest, SendWaitingOnAFullPipeCanBeCancelled)
{
    Pipe in;
    Pipe out;
    BoundedStdioTransport transport(in.read, out.write);
    QCoro::waitFor(transport.connect());
    CancelToken token;
    Started send(transport.send(QByteArray(300 * 1024, 'a'), token));
    // Nobody reads the output, so after these 40 ms of event loop the send has filled the pipe and
    // waits for room.
    QCoro::waitFor(sleepFor(std::chrono::milliseconds(40)));
    EXPECT_FALSE(send.done());
    token.cancel();
    EXPECT_TRUE(waitUntil([&] { return send.done(); }));
    EXPECT_EQ(send.outcome().errorText(), "cancelled");
}

TEST(BoundedStdioTransportTest, AReaderThatWentAwayIsABrokenPipe)
{
    Pipe in;
    Pipe out;
    BoundedStdioTransport transport(in.read, out.write);
    QCoro::waitFor(transport.connect());
    out.closeRead();
    // Writing to a pipe without a reader also raises SIGPIPE, which by default kills the process.
    // For the error to come back as text, that signal must not be left at its default.
    EXPECT_EQ(sendError(transport, "{}"), "Transport error: Broken pipe");
    // A failed write does not end the connection, since the input side still works.
    EXPECT_TRUE(transport.isConnected());
}

TEST(BoundedStdioTransportTest, ASlowConsumerPausesTheReaderAndLosesNothing)
{
    Pipe in;
    Pipe out;
    // Each line has 6 + 994 + 1 = 1001 bytes, so 150 of them make 150150, well above the 64 KiB a
    // pipe holds by default. The number at the front of each message shows any loss or change of
    // order.
    const int count = 150;
    auto message = [](int i) { return QByteArray::number(i).rightJustified(6, '0') + QByteArray(994, 'p'); };
    std::thread writer([&] {
        for (int i = 0; i < count; ++i)
            in.writeAll(message(i) + "\n");
        in.closeWrite();
    });
    BoundedStdioTransport transport(in.read, out.write);
    QCoro::waitFor(transport.connect());
    // The event loop runs but nothing takes messages from the stream, so the transport's queue
    // fills and its reader has to pause.
    QCoro::waitFor(sleepFor(std::chrono::milliseconds(200)));
    EXPECT_GT(in.unread(), 0) << "the reader kept reading past the queue limit";
    EXPECT_TRUE(transport.isConnected());

    const Received received = receiveAll(transport);
    writer.join();
    EXPECT_EQ(received.error, QString());
    ASSERT_EQ(received.messages.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(received.messages[i], message(i));
}

} // namespace
} // namespace zenquil

namespace zenquil {
namespace {

TEST(BoundedStdioTransportTest, BridgesAnAgentOverPipesUntilItClosesItsInput)
{
    Pipe in;
    Pipe out;
    QStringList log;
    BoundedStdioTransport agent(in.read, out.write);
    // The fake keeps a pointer to log, so log is declared first and outlives it.
    test::FakeTransport application(QStringLiteral("remote"), &log);
    MCPTransportBridge bridge(agent, application);
    Started run(bridge.run());

    const QByteArray request = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
    in.writeAll(request + "\n");
    // The fake's send stays in flight until the test completes it, which makes the forwarded
    // request visible here unchanged and without its line feed.
    ASSERT_TRUE(waitUntil([&] { return !application.inFlight().isEmpty(); }));
    EXPECT_EQ(application.inFlight(), QList<QByteArray>{request});
    application.complete(request);

    const QByteArray answer = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    // Plays the remote side: what is pushed here is received by the bridge, which sends it on to
    // the agent's output.
    application.incoming.push(answer);
    ASSERT_TRUE(waitUntil([&] { return out.unread() > 0; }));
    EXPECT_EQ(out.readAvailable(), answer + "\n");

    // End of input from the agent ends the run without an error, and the remote side is
    // disconnected exactly once.
    in.closeWrite();
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_FALSE(run.outcome().error);
    EXPECT_EQ(log, QStringList({"remote.connect", "remote.disconnect"}));
    EXPECT_FALSE(agent.isConnected());
}

} // namespace
} // namespace zenquil
