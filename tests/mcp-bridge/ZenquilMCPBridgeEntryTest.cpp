/*
 * Checks the bridge's parts in process and, where the process boundary matters, the bridge program
 * started as a child. The in-process tests call the text helpers, write journal entries to a
 * socket bound in a temporary folder and drive the HTTP transport directly. The child tests pass
 * the configuration through environment variables, then look at the exit status, the error output
 * or the state of shared descriptors. FullJournal supplies a journal socket that accepts nothing
 * more, so a journal write that waits shows up as a bridge that does not exit.
 */
#include "BridgeJournal.h"
#include "BridgeProcess.h"
#include "FakeMCPHTTPServer.h"
#include "ZenquilMCPBridge.h"
#include "ZenquilMCPBridgeCore/BridgeTransports/AuthenticatedHTTPClientTransport.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenquil {
namespace {

TEST(ZenquilMCPBridgeEntryTest, DescriptionsAreCutAtThreeHundredUserPerceivedCharacters)
{
    // The limit is inclusive: 300 characters pass unchanged, and 500 come back as the first 300
    // with no ellipsis added.
    EXPECT_EQ(ZenquilMCPBridge::cutDescription(QString(300, u'a')), QString(300, u'a'));
    EXPECT_EQ(ZenquilMCPBridge::cutDescription(QString(500, u'a')), QString(300, u'a'));
    // An accented letter is two code points but one character; a surrogate pair is never split.
    const QString accented = QStringLiteral("e\u0301");
    // One code point outside the basic plane, which QString stores as two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 301 characters are 602 UTF-16 units here; the expected cut keeps 300 characters, so 600
    // units. Counting units or code points would keep half as many letters.
    EXPECT_EQ(ZenquilMCPBridge::cutDescription(accented.repeated(301)), accented.repeated(300));
    // 299 letters and one emoji make 300 characters but 301 units. A cut at 300 units would leave
    // the first half of the surrogate pair.
    EXPECT_EQ(ZenquilMCPBridge::cutDescription(QString(299, u'a') + emoji + emoji), QString(299, u'a') + emoji);
    EXPECT_EQ(ZenquilMCPBridge::failureLine(QStringLiteral("Connection closed")),
              "Zenquil MCP bridge failed: Connection closed\n");
}

TEST(ZenquilMCPBridgeEntryTest, DescribesEachKindOfFailure)
{
    EXPECT_EQ(ZenquilMCPBridge::describe(std::make_exception_ptr(MCPTransportError::connectionClosed())),
              "Connection closed");
    // The errno value has to reach the user as the system's wording, not as a number.
    EXPECT_EQ(ZenquilMCPBridge::describe(std::make_exception_ptr(MCPTransportError::transport(EPIPE))),
              "Transport error: Broken pipe");
    EXPECT_EQ(ZenquilMCPBridge::describe(std::make_exception_ptr(MCPTransportError::internal("x"))), "Internal error: x");
}

// Entries reach the journal's socket as native-protocol datagrams with the bridge's fields;
// a line break in a message takes the length-prefixed form.
TEST(ZenquilMCPBridgeEntryTest, JournalEntriesCarryTheBridgeFields)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("journal"));
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    // Zeroed first, because the memcpy below copies the path without its terminator; the zero byte
    // after it comes from here.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const BridgeJournal journal(folder.filePath("journal"));
    ASSERT_TRUE(journal.write(BridgeJournal::Priority::Error, QStringLiteral("Bridge run failed: a\nb")));
    char buffer[4096];
    // A Unix datagram is queued at the receiver by the time the send returns, so an empty queue is
    // a failure at once and needs no waiting.
    const ssize_t size = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(socket);
    // The socket is already closed here, so a failed assertion leaks no descriptor.
    ASSERT_GT(size, 0);
    const QByteArray datagram(buffer, size);
    EXPECT_EQ(datagram, BridgeJournal::datagram(BridgeJournal::Priority::Error, QStringLiteral("Bridge run failed: a\nb")));
    const QByteArray message = "Bridge run failed: a\nb";
    // The length is a 64-bit little-endian number between the field name and the data. The message
    // has 22 bytes, so the first length byte is 22 and the other seven are zero; one byte is
    // enough for a message shorter than 256 bytes.
    EXPECT_TRUE(datagram.startsWith("MESSAGE\n" + QByteArray(1, char(message.size())) + QByteArray(7, '\0') + message + "\n"));
    // Fields without a line break keep the plain NAME=value form; 3 is syslog's error level.
    EXPECT_TRUE(datagram.contains("\nPRIORITY=3\n"));
    EXPECT_TRUE(datagram.contains("\nSYSLOG_IDENTIFIER=ZenquilMCPBridge\n"));
    EXPECT_TRUE(datagram.contains("\nZENQUIL_SUBSYSTEM=com.talmoro.zenquil\n"));
    EXPECT_TRUE(datagram.endsWith("\nZENQUIL_CATEGORY=mcp-bridge\n"));

    // With no socket at the path the write reports false instead of throwing.
    EXPECT_FALSE(BridgeJournal(folder.filePath("none")).write(BridgeJournal::Priority::Info, QStringLiteral("x")));
}

// A journal socket bound in a temporary folder, its queue filled by senders that never wait.
struct FullJournal {
    QTemporaryDir folder;
    // Stays -1 until fill() opens it, which the destructor checks.
    int socket = -1;
    // Holds each sender as soon as it is opened, so the destructor closes them also when fill()
    // gives up early.
    std::vector<int> senders;

    QString path() const { return folder.filePath("journal"); }

    // Opens sender after sender, each pushing one-byte datagrams until it is refused. A sender
    // that got some in may have hit its own limit, so the loop goes on with a new one; true comes
    // when a new sender fails on its first byte. Nothing reads the socket, so it stays full
    // afterwards.
    bool fill()
    {
        const QByteArray name = QFile::encodeName(path());
        socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // Each sender's own buffer is bounded too: full means a new sender gets nothing in.
        for (int attempt = 0; attempt < 10000; ++attempt) {
            // Non-blocking, so a full queue gives EAGAIN here instead of stopping the test.
            const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (sender < 0)
                return false;
            senders.push_back(sender);
            int sent = 0;
            while (::sendto(sender, "x", 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1)
                ++sent;
            // The loop above ended on a failed sendto, so errno is still that call's. Another
            // error than EAGAIN says nothing about a full queue.
            if (errno != EAGAIN)
                return false;
            if (sent == 0)
                return true;
        }
        return false;
    }

    ~FullJournal()
    {
        for (const int sender : senders)
            ::close(sender);
        if (socket >= 0)
            ::close(socket);
    }
};

// Journal writes never wait: with the journal's queue full the entries are dropped, in the
// process and when the bridge starts, runs and fails.
TEST(ZenquilMCPBridgeEntryTest, AFullJournalHoldsNothingUp)
{
    FullJournal journal;
    ASSERT_TRUE(journal.fill());
    EXPECT_FALSE(BridgeJournal(journal.path()).write(BridgeJournal::Priority::Info, QStringLiteral("dropped")));

    test::FakeMCPHTTPServer server([](const test::RecordedRequest&) { return test::FakeAnswer::withStatus(405); });
    struct Case {
        const char* name;
        std::optional<QByteArray> endpoint; // none: the configuration fails
        int exitCode;
        QByteArray errors;
    };
    const Case cases[] = {
        {"clean run", server.endpoint(), 0, ""},
        {"failure", std::nullopt, 1, "Zenquil MCP bridge failed: The Agent Control endpoint is missing.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child's journal is pointed at the full socket. The token is set in both cases, so
        // the missing endpoint is the sole cause of the second one's failure.
        QMap<QString, QString> variables{{QString::fromLatin1(BridgeJournal::socketPathVariable), journal.path()},
                                         {QStringLiteral("ZENQUIL_MCP_TOKEN"), QStringLiteral("tok")}};
        if (c.endpoint)
            variables.insert(QStringLiteral("ZENQUIL_MCP_ENDPOINT"), QString::fromUtf8(*c.endpoint));
        test::BridgeProcess bridge(variables);
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit()) << "the bridge waited for the journal";
        EXPECT_EQ(bridge.exitCode(), c.exitCode);
        EXPECT_EQ(bridge.errors(), c.errors);
    }
}

// Before a connect succeeds the transport's stream ends at once with "Connection closed",
// and a disconnect without a session sends nothing.
TEST(ZenquilMCPBridgeEntryTest, TheAuthenticatedTransportBeforeAndWithoutASession)
{
    test::FakeMCPHTTPServer server([](const test::RecordedRequest&) { return test::FakeAnswer::withStatus(200); });
    AuthenticatedHTTPClientTransport transport(QUrl(QString::fromUtf8(server.endpoint())), QStringLiteral("tok"));
    QString error;
    // The transport and the error are parameters rather than captures, so the coroutine frame
    // holds the references itself. waitFor returns when the coroutine has ended, before either
    // local goes away.
    QCoro::waitFor([](AuthenticatedHTTPClientTransport& t, QString& e) -> QCoro::Task<void> {
        try {
            // The end arrives as an exception; if next() returned normally, the error would stay
            // empty and the check below would fail.
            co_await t.receive().next();
        } catch (const MCPTransportError& failure) {
            e = failure.description();
        }
        co_await t.connect();
        co_await t.disconnect();
    }(transport, error));
    EXPECT_EQ(error, "Connection closed");
    EXPECT_TRUE(server.requests().isEmpty());
}

// A terminal the bridge inherited is blocking again once it exits, on either path.
TEST(ZenquilMCPBridgeEntryTest, GivesItsDescriptorsBackBlocking)
{
    // O_NONBLOCK belongs to the open file description, which the child's standard streams share
    // with the test's pipe ends. What the bridge leaves behind can therefore be read here after
    // its exit.
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "clean end" : "failure");
        test::FakeMCPHTTPServer server([](const test::RecordedRequest& request) {
            return request.method == "POST" ? test::FakeAnswer::json(R"({"jsonrpc":"2.0","id":1,"result":{}})")
                                            : test::FakeAnswer::withStatus(405);
        });
        int input[2];
        int output[2];
        // Close-on-exec: the bridge holds only the ends it is given, so closing ours ends its input.
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQUIL_MCP_ENDPOINT"),
                           reachable ? QString::fromUtf8(server.endpoint()) : QStringLiteral("http://127.0.0.1:1/mcp"));
        environment.insert(QStringLiteral("ZENQUIL_MCP_TOKEN"), QStringLiteral("tok"));
        process.setProcessEnvironment(environment);
        // Runs in the child before the program is loaded. dup2 clears close-on-exec on the copies,
        // so just these two pipe ends reach the bridge.
        process.setChildProcessModifier([input, output] {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
        });
        process.start(test::BridgeProcess::executable(), {});
        ASSERT_TRUE(process.waitForStarted(zenquil::testing::scaledDeadlineMs(10000)));
        const QByteArray line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
        ASSERT_EQ(::write(input[1], line.constData(), size_t(line.size())), line.size());
        // With a server, the closed input ends the bridge. Without one the input stays open, so
        // the exit has to come from the failed connection.
        if (reachable) {
            // The answer first, then the end of input.
            ASSERT_TRUE(zenquil::testing::waitForCondition([&] {
                // A zero timeout only peeks; the waiting is left to waitForCondition.
                pollfd ready{output[0], POLLIN, 0};
                return ::poll(&ready, 1, 0) == 1;
            }, 10000));
            ::close(input[1]);
        }
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return process.state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(process.exitCode(), reachable ? 0 : 1) << process.readAllStandardError().toStdString();
        EXPECT_EQ(::fcntl(input[0], F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(::fcntl(output[1], F_GETFL) & O_NONBLOCK, 0);
        for (const int fd : {input[0], output[0], output[1]})
            ::close(fd);
        // On the reachable path this end was closed above, and closing it twice could hit an
        // unrelated descriptor.
        if (!reachable)
            ::close(input[1]);
    }
}

} // namespace
} // namespace zenquil
