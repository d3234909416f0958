#include "App/SingleInstanceServer.h"

#include "Support/PrivateRuntimeFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenquil {
namespace {

using Server = SingleInstanceServer;

class SingleInstance : public ::testing::Test {
protected:
    // The folder is cached per process; every test has its own home.
    void SetUp() override { PrivateRuntimeFolder::resetForTesting(); }
    void TearDown() override { PrivateRuntimeFolder::resetForTesting(); }

    QString socketPath() const { return home_.runtimeDir() + QStringLiteral("/zenquil/instance"); }

    // Sends bytes in the given pieces, then closes, as another launch would.
    static void send(const QString& path, const QList<QByteArray>& pieces)
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(zenquil::testing::scaledDeadlineMs(1000)));
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(zenquil::testing::scaledDeadlineMs(1000));
            QTest::qWait(10);
        }
        socket.disconnectFromServer();
    }

    testing::ScopedTestHome home_;
};

// The socket, the pane files and the plugin folders share one folder decided by one rule.
TEST_F(SingleInstance, TheSocketFollowsTheOneRuntimeFolderRule)
{
    const QString usual = home_.runtimeDir() + QStringLiteral("/zenquil");
    const QString other = home_.path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    const struct {
        const char* what;
        std::function<void()> arrange;
        bool fallback;
    } cases[] = {
        {"missing: made", [] {}, false},
        {"ours at 0755: tightened and used", [&] {
             QDir().mkdir(usual);
             ::chmod(QFile::encodeName(usual).constData(), 0755);
         }, false},
        {"a link: refused", [&] {
             ::symlink(QFile::encodeName(other).constData(), QFile::encodeName(usual).constData());
         }, true},
        {"no runtime folder", [] { qunsetenv("XDG_RUNTIME_DIR"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(usual);
        QDir(usual).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.runtimeDir()));
        PrivateRuntimeFolder::resetForTesting();
        c.arrange();

        // A launch that only hands over looks without changing anything.
        const QString found = Server::socketPath(false);
        const QString path = Server::socketPath(true);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(path, PrivateRuntimeFolder::path() + QStringLiteral("instance"));
        EXPECT_EQ(PrivateRuntimeFolder::isFallback(), c.fallback);
        EXPECT_EQ(testing::fileMode(QFileInfo(path).path()), 0700);
        if (c.fallback) {
            EXPECT_TRUE(found.isEmpty()) << found.toStdString();
            EXPECT_TRUE(QDir(other).isEmpty());
        } else {
            EXPECT_EQ(path, usual + QStringLiteral("/instance"));
            EXPECT_EQ(found.isEmpty(), QString::fromUtf8(c.what).startsWith(u"missing"));
        }
        Server server;
        EXPECT_TRUE(server.listen(path));
    }
}

TEST_F(SingleInstance, TheLockKeepsASecondListenerFromTakingTheSocket)
{
    const QString path = Server::socketPath(true);
    auto first = std::make_unique<Server>();
    EXPECT_FALSE(first->lockedAt());
    ASSERT_TRUE(first->listen(path));
    ASSERT_TRUE(first->lockedAt());
    EXPECT_EQ(testing::fileMode(path + QStringLiteral(".lock")), 0600);

    Server second;
    EXPECT_FALSE(second.listen(path));
    EXPECT_FALSE(second.lockedAt());
    // The first still answers: its socket was left alone.
    QSignalSpy shown(first.get(), &Server::showRequested);
    EXPECT_TRUE(Server::notifyRunningInstance(path));
    EXPECT_TRUE(shown.wait(zenquil::testing::scaledDeadlineMs(2000)));

    first.reset();
    EXPECT_TRUE(second.listen(path));
    EXPECT_TRUE(second.lockedAt());
}

TEST_F(SingleInstance, AnotherLaunchReachesTheRunningOneWithShow)
{
    const QString path = Server::socketPath(true);
    ASSERT_EQ(path, socketPath());
    Server server;
    ASSERT_TRUE(server.listen(path));
    // Only this user may connect.
    EXPECT_EQ(testing::fileMode(path) & 077, 0);
    QSignalSpy shown(&server, &Server::showRequested);
    EXPECT_TRUE(Server::notifyRunningInstance(path));
    EXPECT_TRUE(shown.wait(zenquil::testing::scaledDeadlineMs(2000)));
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(SingleInstance, AnythingButTheExactRequestIsIgnored)
{
    Server server;
    ASSERT_TRUE(server.listen(Server::socketPath(true)));
    const struct {
        const char* what;
        QList<QByteArray> pieces;
        int expected;
    } cases[] = {
        {"show", {"show"}, 1},
        {"show in two pieces", {"sh", "ow"}, 1},
        {"nothing", {}, 0},
        {"prefix", {"sho"}, 0},
        {"longer", {"shows"}, 0},
        {"with a newline", {"show\n"}, 0},
        {"upper case", {"SHOW"}, 0},
        {"show twice", {"show", "show"}, 0},
        {"a path", {"/etc/passwd"}, 0},
    };
    for (const auto& c : cases) {
        QSignalSpy shown(&server, &Server::showRequested);
        send(server.serverPath(), c.pieces);
        QTest::qWait(100);
        EXPECT_EQ(shown.size(), c.expected) << c.what;
    }
}

TEST_F(SingleInstance, NoListenerMeansNoRunningInstanceAndAStaleSocketIsReplaced)
{
    const QString path = Server::socketPath(true);
    EXPECT_FALSE(Server::notifyRunningInstance(path));

    // What a crashed instance leaves: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(Server::notifyRunningInstance(path));

    Server server;
    ASSERT_TRUE(server.listen(path));
    QSignalSpy shown(&server, &Server::showRequested);
    EXPECT_TRUE(Server::notifyRunningInstance(path));
    EXPECT_TRUE(shown.wait(zenquil::testing::scaledDeadlineMs(2000)));
}

TEST_F(SingleInstance, WithoutASocketFolderAskingCreatesNothing)
{
    const QString folder = home_.runtimeDir() + QStringLiteral("/zenquil");
    EXPECT_EQ(Server::socketPath(false), QString());
    EXPECT_FALSE(QFile::exists(folder));
}

} // namespace
} // namespace zenquil
