#include "Platform/Process/TcpPortHolder.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A child that listens on `address` and the port (or nowhere, with no address) until its
// input closes.
std::unique_ptr<QProcess> startListener(const QString& address, int port, const QByteArray& marker)
{
    static const char* script = R"(
import socket, sys
address, port = sys.argv[1], int(sys.argv[2])
if address:
    s = socket.socket(socket.AF_INET6 if ':' in address else socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen()
print('ready', flush=True)
sys.stdin.read()
)";
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!marker.isEmpty()) {
        const qsizetype equals = marker.indexOf('=');
        environment.insert(QString::fromUtf8(marker.left(equals)), QString::fromUtf8(marker.mid(equals + 1)));
    }
    process->setProcessEnvironment(environment);
    process->start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                   {QStringLiteral("-c"), QString::fromLatin1(script), address, QString::number(port)});
    const bool ready = testing::waitUntil(
        [&] { return process->canReadLine() || process->state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    if (!ready || process->readLine().trimmed() != "ready") {
        ADD_FAILURE() << "the listener did not start: " << process->readAllStandardError().toStdString();
        return nullptr;
    }
    return process;
}

void end(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->closeWriteChannel();
    if (!process->waitForFinished(10000))
        process->kill();
    process->waitForFinished(10000);
    process.reset();
}

TEST(TcpPortHolderTest, TellsThePanesOwnListenerFromAnotherAndFromNone)
{
    using Listener = TcpPortHolder::Listener;
    const QByteArray marker = "ZENQUIL_PANE_ID=" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    const QByteArray otherMarker = "ZENQUIL_PANE_ID=" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    const struct {
        const char* name;
        // The marked child's listening address; empty: it listens nowhere. No child at all
        // without `markedChild`.
        bool markedChild;
        QString markedAddress;
        // Another listener on the port: "this process", "another pane's child", or nothing.
        QString other;
        TcpPortHolder::Finding expected;
    } cases[] = {
        {"no listener, no pane process", false, {}, {}, {Listener::None, false}},
        {"the pane's process is up, the port free", true, {}, {}, {Listener::None, true}},
        {"the pane's process listens on 127.0.0.1", true, QStringLiteral("127.0.0.1"), {}, {Listener::Marked, true}},
        {"the pane's process listens on ::", true, QStringLiteral("::"), {}, {Listener::Marked, true}},
        {"the pane's process listens on 0.0.0.0", true, QStringLiteral("0.0.0.0"), {}, {Listener::Marked, true}},
        {"this process took the port", true, {}, QStringLiteral("this process"), {Listener::Other, true}},
        {"another pane's process took it", false, {}, QStringLiteral("another pane"), {Listener::Other, false}},
        // 127.0.0.2 does not take the server's connections.
        {"a listener on another loopback address", true, QStringLiteral("127.0.0.2"), {}, {Listener::None, true}},
    };
    for (const auto& c : cases) {
        const int port = freePort();
        std::unique_ptr<QProcess> marked;
        if (c.markedChild) {
            marked = startListener(c.markedAddress, port, marker);
            ASSERT_TRUE(marked) << c.name;
        }
        QTcpServer here;
        std::unique_ptr<QProcess> another;
        if (c.other == u"this process") {
            ASSERT_TRUE(here.listen(QHostAddress::LocalHost, quint16(port))) << c.name;
        } else if (c.other == u"another pane") {
            another = startListener(QStringLiteral("127.0.0.1"), port, otherMarker);
            ASSERT_TRUE(another) << c.name;
        }

        const TcpPortHolder::Finding found = TcpPortHolder::inspect(port, marker);
        EXPECT_EQ(int(found.listener), int(c.expected.listener)) << c.name;
        EXPECT_EQ(found.markedAlive, c.expected.markedAlive) << c.name;
        end(marked);
        end(another);
    }
    // An ended pane process is no longer alive.
    EXPECT_FALSE(TcpPortHolder::inspect(freePort(), marker).markedAlive);
}

} // namespace
} // namespace zenquil
