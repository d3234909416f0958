#include "Platform/Process/TcpPortHolder.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zenquil {
namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// python3 <script> <address> <port> <depth> <sleepers>: listens on address and port (nowhere
// with no address) `depth` generations below itself, after starting `sleepers` children that
// only read its input; prints "ready" once all are up, and all end when its input closes.
constexpr const char* kListenerScript = R"(
import os, socket, subprocess, sys
address, port, depth, sleepers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
children = []
for _ in range(sleepers):
    children.append(os.posix_spawn('/bin/cat', ['cat'], os.environ))
child = None
if depth > 0:
    child = subprocess.Popen([sys.executable, sys.argv[0], address, str(port), str(depth - 1), '0'],
                             stdin=sys.stdin, stdout=subprocess.PIPE)
    if child.stdout.readline().strip() != b'ready':
        sys.exit(1)
elif address:
    s = socket.socket(socket.AF_INET6 if ':' in address else socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen()
print('ready', flush=True)
sys.stdin.buffer.read()
for pid in children:
    os.waitpid(pid, 0)
if child:
    child.wait()
)";

// How a process of the test starts.
struct Start {
    QString address; // empty: listens nowhere
    int depth = 0;   // 0: the process itself listens
    QByteArray environmentEntry;
    int sleepers = 0;
    // Size of an extra variable in the environment, in bytes.
    qsizetype environmentBytes = 0;
};

Start at(const QString& address, int depth = 0, const QByteArray& environmentEntry = {}, int sleepers = 0,
         qsizetype environmentBytes = 0)
{
    return Start{address, depth, environmentEntry, sleepers, environmentBytes};
}

class TcpPortHolderTest : public ::testing::Test {
protected:
    std::unique_ptr<QProcess> start(const Start& how, int port)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!how.environmentEntry.isEmpty()) {
            const qsizetype equals = how.environmentEntry.indexOf('=');
            environment.insert(QString::fromUtf8(how.environmentEntry.left(equals)),
                               QString::fromUtf8(how.environmentEntry.mid(equals + 1)));
        }
        if (how.environmentBytes > 0)
            environment.insert(QStringLiteral("BULK"), QString(how.environmentBytes, QLatin1Char('x')));
        process->setProcessEnvironment(environment);
        // The interpreter itself: a version manager's python3 on PATH starts dozens of shells
        // on each call, which on a loaded machine takes most of this test's time.
        process->start(QStringLiteral("/usr/bin/python3"),
                       {script(), how.address, QString::number(port), QString::number(how.depth),
                        QString::number(how.sleepers)});
        const bool ready = testing::waitUntil(
            [&] { return process->canReadLine() || process->state() == QProcess::NotRunning; },
            std::chrono::seconds(30));
        if (!ready || process->readLine().trimmed() != "ready") {
            ADD_FAILURE() << "the process did not start: " << process->readAllStandardError().toStdString();
            end(process);
            return nullptr;
        }
        return process;
    }

    static void end(std::unique_ptr<QProcess>& process)
    {
        if (!process)
            return;
        process->closeWriteChannel();
        if (!process->waitForFinished(30000))
            process->kill();
        process->waitForFinished(30000);
        process.reset();
    }

    QString script()
    {
        const QString path = folder.filePath(QStringLiteral("listener.py"));
        if (!QFile::exists(path))
            testing::writeFile(path, kListenerScript);
        return path;
    }

    QTemporaryDir folder;
    const QByteArray paneEntry =
        "ZENQUIL_PANE_ID=" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
};

TEST_F(TcpPortHolderTest, ThePanesOwnListenerIsOneOfItsProcessTree)
{
    using Listener = TcpPortHolder::Listener;
    const struct {
        const char* name;
        // The pane's process; none without it.
        std::optional<Start> pane;
        // A process outside the pane's tree: "none", "this process", or one started as given.
        QString other;
        std::optional<Start> otherStart;
        TcpPortHolder::Finding expected;
    } cases[] = {
        {"no listener, no pane process", {}, {}, {}, {Listener::None, false}},
        {"the pane's process is up, the port free", Start{}, {}, {}, {Listener::None, true}},
        {"the pane's process listens on 127.0.0.1", at("127.0.0.1"), {}, {}, {Listener::Own, true}},
        {"the pane's process listens on ::", at("::"), {}, {}, {Listener::Own, true}},
        {"the pane's process listens on 0.0.0.0", at("0.0.0.0"), {}, {}, {Listener::Own, true}},
        {"a descendant of the pane's process listens", at("127.0.0.1", 3), {}, {}, {Listener::Own, true}},
        {"this process took the port", Start{}, QStringLiteral("this process"), {}, {Listener::Other, true}},
        {"a stranger without the pane's entry took it", Start{}, {}, at("127.0.0.1"), {Listener::Other, true}},
        // Anyone can copy a pane's environment: it makes no process the pane's.
        {"a stranger with the pane's entry took it", Start{}, {}, at("127.0.0.1", 0, "pane"),
         {Listener::Other, true}},
        {"a stranger with the pane's entry, and no pane process", {}, {}, at("127.0.0.1", 0, "pane"),
         {Listener::Other, false}},
        // 127.0.0.2 does not take the server's connections.
        {"a listener on another loopback address", at("127.0.0.2"), {}, {}, {Listener::None, true}},
        // Hundreds of this user's processes with large environments, strangers among them that
        // carry the pane's entry.
        {"many processes, the pane's listener deep in its tree",
         Start{"127.0.0.1", 2, {}, 150, 120 * 1024}, {}, Start{{}, 0, "pane", 150, 120 * 1024},
         {Listener::Own, true}},
        {"many processes, a stranger with the pane's entry listens", Start{{}, 0, {}, 150, 120 * 1024}, {},
         at("127.0.0.1", 1, "pane", 150, 120 * 1024), {Listener::Other, true}},
    };
    for (const auto& c : cases) {
        const int port = freePort();
        std::unique_ptr<QProcess> pane;
        if (c.pane) {
            Start how = *c.pane;
            how.environmentEntry = paneEntry;
            pane = start(how, port);
            ASSERT_TRUE(pane) << c.name;
        }
        QTcpServer here;
        std::unique_ptr<QProcess> other;
        if (c.other == u"this process") {
            ASSERT_TRUE(here.listen(QHostAddress::LocalHost, quint16(port))) << c.name;
        } else if (c.otherStart) {
            Start how = *c.otherStart;
            if (how.environmentEntry == "pane")
                how.environmentEntry = paneEntry;
            other = start(how, port);
            ASSERT_TRUE(other) << c.name;
        }

        const pid_t paneProcess = pane ? pid_t(pane->processId()) : 0;
        const TcpPortHolder::Finding found = TcpPortHolder::inspect(port, paneProcess);
        EXPECT_EQ(int(found.listener), int(c.expected.listener)) << c.name;
        EXPECT_EQ(found.ownAlive, c.expected.ownAlive) << c.name;
        end(pane);
        end(other);
        // An ended pane process runs no more, whoever keeps the port.
        if (paneProcess != 0) {
            EXPECT_FALSE(TcpPortHolder::inspect(port, paneProcess).ownAlive) << c.name;
        }
    }
}

TEST_F(TcpPortHolderTest, TheLookInTheBackgroundFindsWhatTheDirectLookFinds)
{
    const int port = freePort();
    std::unique_ptr<QProcess> pane = start(at("127.0.0.1", 1, paneEntry), port);
    ASSERT_TRUE(pane);
    std::optional<TcpPortHolder::Finding> found;
    auto look = [&]() -> QCoro::Task<void> {
        found = co_await TcpPortHolder::inspectInBackground(port, pid_t(pane->processId()));
    };
    QCoro::Task<void> task = look();
    ASSERT_TRUE(testing::waitUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*found, (TcpPortHolder::Finding{TcpPortHolder::Listener::Own, true}));
    end(pane);
}

} // namespace
} // namespace zenquil
