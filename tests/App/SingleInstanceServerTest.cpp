#include "App/SingleInstanceServer.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenquil {
namespace {

using Server = SingleInstanceServer;

class SingleInstance : public ::testing::Test {
protected:
    QString socketPath() const { return home_.runtimeDir() + QStringLiteral("/zenquil/instance"); }

    // Sends bytes in the given pieces, then closes, as another launch would.
    static void send(const QString& path, const QList<QByteArray>& pieces)
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(1000);
            QTest::qWait(10);
        }
        socket.disconnectFromServer();
    }

    testing::ScopedTestHome home_;
};

TEST_F(SingleInstance, TheSocketLivesInTheRuntimeFolderElseInAFixedPerUserFolder)
{
    const QString fallback = QStringLiteral("/tmp/zenquil-%1").arg(::getuid());
    EXPECT_EQ(Server::socketFolderPath(), home_.runtimeDir() + QStringLiteral("/zenquil"));

    const QString open = home_.path(QStringLiteral("open-runtime"));
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const struct {
        const char* what;
        QByteArray value;
    } cases[] = {{"unset", QByteArray()}, {"relative", "runtime"}, {"readable by others", QFile::encodeName(open)},
                 {"missing", QFile::encodeName(home_.path(QStringLiteral("missing")))}};
    for (const auto& c : cases) {
        if (c.value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(Server::socketFolderPath(), fallback) << c.what;
    }
}

TEST_F(SingleInstance, OnlyAPrivateFolderOfOursIsUsed)
{
    const QString root = home_.path(QStringLiteral("folders"));
    ASSERT_TRUE(QDir().mkpath(root));
    const auto make = [&](const QString& name, mode_t mode) {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const QString good = make(QStringLiteral("good"), 0700);
    const QString loose = make(QStringLiteral("loose"), 0755);
    const QString link = root + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(good).constData(), QFile::encodeName(link).constData()), 0);
    const QString file = root + QStringLiteral("/file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString missing = root + QStringLiteral("/missing");

    const struct {
        const char* what;
        QString path;
        bool create;
        bool accepted;
    } cases[] = {
        {"private folder", good, false, true},
        {"mode 0755", loose, true, false},
        {"link to a private folder", link, true, false},
        {"a file", file, true, false},
        {"missing, not created", missing, false, false},
        {"missing, created", missing, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Server::checkedFolder(c.path, c.create).isEmpty(), !c.accepted) << c.what;
    EXPECT_EQ(testing::fileMode(missing), 0700);
    // A refused folder is left as it was.
    EXPECT_EQ(testing::fileMode(loose), 0755);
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
    EXPECT_TRUE(shown.wait(2000));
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
    EXPECT_TRUE(shown.wait(2000));
}

TEST_F(SingleInstance, WithoutASocketFolderAskingCreatesNothing)
{
    const QString folder = home_.runtimeDir() + QStringLiteral("/zenquil");
    EXPECT_EQ(Server::socketPath(false), QString());
    EXPECT_FALSE(QFile::exists(folder));
}

} // namespace
} // namespace zenquil
