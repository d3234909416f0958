/*
 * Tests how one running instance keeps others out and how a later launch asks it to show itself. A
 * server first takes a lock file beside the data, then listens on a local socket; another launch
 * connects to that socket and sends "show", with or without a token, which the server turns into
 * showRequested. The order matters, because listen() fails without the lock. The socket folder
 * depends on XDG_RUNTIME_DIR and is cached per process, so tests that vary the variable also reset
 * the cache.
 */
#include "App/SingleInstanceServer.h"

#include "Support/PrivateRuntimeFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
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

    // The path expected while the runtime folder is usable; otherwise the socket sits in
    // dataFolder().
    QString socketPath() const { return home_.runtimeDir() + QStringLiteral("/zenquil/instance"); }
    QString dataFolder() const { return home_.dataHome() + QStringLiteral("/zenquil"); }

    // A server holding the lock and listening, as a running instance does.
    static std::unique_ptr<Server> running(const QString& path)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        auto server = std::make_unique<Server>();
        EXPECT_EQ(server->lock(Server::lockPath()), Server::Lock::Taken);
        EXPECT_TRUE(server->listen(path));
        return server;
    }

    // Another launch is another process: its blocking hand-over runs off this thread, which
    // goes on serving the running instance meanwhile.
    static bool notifyFromAnotherLaunch(const QString& path, const QByteArray& token)
    {
        // The path and token are copied into the task, since it runs on another thread.
        auto handover = std::async(std::launch::async, [path, token] {
            return Server::notifyRunningInstance(path, token, std::chrono::milliseconds(
                                                                  zenquil::testing::scaledDeadlineMs(2000)));
        });
        // Waiting on the future directly would block the event loop that has to answer the
        // request. qWaitFor keeps that loop turning between checks, and its limit of 10000 is
        // longer than the hand-over's own 2000, so the hand-over gives up first.
        const bool finished = QTest::qWaitFor(
            [&handover] { return handover.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            zenquil::testing::scaledDeadlineMs(10000));
        // get() is only called on a finished future. On a timeout the result is false, though the
        // future's destructor still waits for the thread to end.
        return finished && handover.get();
    }

    // Sends bytes in the given pieces, then closes, as another launch would.
    static void send(const QString& path, const QList<QByteArray>& pieces)
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(zenquil::testing::scaledDeadlineMs(1000)));
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(zenquil::testing::scaledDeadlineMs(1000));
            // A pause between pieces lets the server read them one by one instead of as one merged
            // block.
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
    // The target of the link in the third row. It must stay empty, which shows that nothing was
    // written through the link.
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
        // Removes a link first: removeRecursively() on a path that is still a link would work on
        // the folder behind it. On a real folder this call fails harmlessly and the next one
        // clears it.
        QFile::remove(usual);
        QDir(usual).removeRecursively();
        // Set again for each row because a row may unset it. The cache is reset before arrange()
        // runs, so the first lookup afterwards sees the new state.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.runtimeDir()));
        PrivateRuntimeFolder::resetForTesting();
        c.arrange();

        // A launch that only hands over looks without changing anything.
        const QStringList found = Server::socketCandidates();
        // Has to come after the candidates were read: this call creates the folder, and in the
        // "missing" row found would otherwise contain the path already.
        const QString path = Server::socketPath();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(PrivateRuntimeFolder::isFallback(), c.fallback);
        // Holds for every row, including the folder that started at 0755.
        EXPECT_EQ(testing::fileMode(QFileInfo(path).path()), 0700);
        if (c.fallback) {
            // Beside the data, where every launch on it looks: a per-run folder nobody finds.
            EXPECT_EQ(path, dataFolder() + QStringLiteral("/instance"));
            EXPECT_EQ(found, QStringList{path});
            EXPECT_TRUE(QDir(other).isEmpty());
        } else {
            // PrivateRuntimeFolder::path() ends in a slash, so the name is appended without one.
            EXPECT_EQ(path, PrivateRuntimeFolder::path() + QStringLiteral("instance"));
            // Once the folder exists, its socket is the first candidate and the one beside the
            // data the last.
            EXPECT_EQ(Server::socketCandidates().constFirst(), path);
            EXPECT_EQ(path, usual + QStringLiteral("/instance"));
            // Looked for only where it already was; beside the data in any case.
            EXPECT_EQ(found.contains(path), !QString::fromUtf8(c.what).startsWith(u"missing"));
            EXPECT_EQ(found.constLast(), dataFolder() + QStringLiteral("/instance"));
        }
        // The returned server is destroyed at the end of this statement, which frees the lock for
        // the next row.
        running(path);
    }
}

// su, cron and some ssh logins have no usable runtime folder, yet share the data folder.
TEST_F(SingleInstance, TheLockBesideTheDataKeepsASecondInstanceOutWhateverTheRuntimeFolder)
{
    const QString path = Server::socketPath();
    auto first = std::make_unique<Server>();
    // lockedAt() stays empty until lock() succeeds, and is empty again for a server that was
    // refused.
    EXPECT_FALSE(first->lockedAt());
    EXPECT_FALSE(first->listen(path)) << "no socket without the lock";
    ASSERT_EQ(first->lock(Server::lockPath()), Server::Lock::Taken);
    ASSERT_TRUE(first->listen(path));
    ASSERT_TRUE(first->lockedAt());
    EXPECT_EQ(Server::lockPath(), dataFolder() + QStringLiteral("/instance.lock"));
    EXPECT_EQ(testing::fileMode(Server::lockPath()), 0600);

    // The rows change only the runtime folder. The data folder, and with it the lock path, stays
    // the same, so each second server must meet the first one's lock.
    const struct {
        const char* what;
        std::function<void()> arrange;
    } runtimes[] = {
        {"the same runtime folder", [] {}},
        {"no runtime folder", [] { qunsetenv("XDG_RUNTIME_DIR"); }},
        {"a runtime folder open to others", [this] {
             const QString open = home_.path(QStringLiteral("open-runtime"));
             QDir().mkpath(open);
             ::chmod(QFile::encodeName(open).constData(), 0755);
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
         }},
    };
    for (const auto& c : runtimes) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.runtimeDir()));
        PrivateRuntimeFolder::resetForTesting();
        c.arrange();
        Server second;
        // Both servers live in this one process, so the lock has to conflict between objects and
        // not just between processes.
        EXPECT_EQ(second.lock(Server::lockPath()), Server::Lock::HeldElsewhere);
        EXPECT_FALSE(second.lockedAt());
        EXPECT_FALSE(second.listen(Server::socketPath()));
        PrivateRuntimeFolder::removeFallback();
    }
    // The first still answers: its socket was left alone.
    QSignalSpy shown(first.get(), &Server::showRequested);
    EXPECT_TRUE(Server::notifyRunningInstance(path));
    // The signal is still to come when the call above returns; wait() turns the event loop in
    // which it is delivered.
    EXPECT_TRUE(shown.wait(zenquil::testing::scaledDeadlineMs(2000)));

    // Destroying the first server releases the lock, so a second one can take it and listen on the
    // very same path.
    first.reset();
    Server second;
    EXPECT_EQ(second.lock(Server::lockPath()), Server::Lock::Taken);
    EXPECT_TRUE(second.listen(path));
    EXPECT_TRUE(second.lockedAt());
}

TEST_F(SingleInstance, AnotherLaunchReachesTheRunningOneWithShowAndItsActivationToken)
{
    const QString path = Server::socketPath();
    ASSERT_EQ(path, socketPath());
    const auto server = running(path);
    // Only this user may connect.
    EXPECT_EQ(testing::fileMode(path) & 077, 0);
    // handedOver is what showRequested must carry. A token with a space, or one of 300 bytes, is
    // dropped, but the show itself still goes through.
    const struct {
        const char* what;
        QByteArray token;
        QByteArray handedOver;
    } cases[] = {
        {"no token", {}, {}},
        {"a launcher's token", "9f3c2a71-b1e4-4a0d-8c55-0b3f2a6e7d10", "9f3c2a71-b1e4-4a0d-8c55-0b3f2a6e7d10"},
        {"gnome's shape", "gnome-shell/Zenquil/4242-2-host_TIME12345", "gnome-shell/Zenquil/4242-2-host_TIME12345"},
        {"not a token: plain show", "two words", {}},
        {"too long: plain show", QByteArray(300, 'x'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy shown(server.get(), &Server::showRequested);
        EXPECT_TRUE(notifyFromAnotherLaunch(path, c.token));
        // The signal may already have come while notifyFromAnotherLaunch() ran the event loop.
        // wait() only notices new emissions, so the count is looked at first.
        ASSERT_TRUE(shown.size() == 1 || shown.wait(zenquil::testing::scaledDeadlineMs(2000)));
        EXPECT_EQ(shown.size(), 1);
        // The first argument of the first emission.
        EXPECT_EQ(shown.value(0).value(0).toByteArray(), c.handedOver);
    }
}

// An instance of a release that knows only "show" drops the longer request unanswered: the
// launch asks again without its token.
TEST_F(SingleInstance, AnInstanceThatTakesNoTokenIsStillShown)
{
    QLocalServer older;
    ASSERT_TRUE(older.listen(home_.path(QStringLiteral("older-instance"))));
    int shows = 0;
    QObject::connect(&older, &QLocalServer::newConnection, &older, [&older, &shows] {
        while (QLocalSocket* socket = older.nextPendingConnection()) {
            // Shared by both handlers below, so that bytes read early are still there when the
            // socket closes.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
                *received += socket->readAll();
                // "show" is four bytes, so a fifth one proves a longer request, and the connection
                // is dropped without an answer.
                if (received->size() > 4)
                    socket->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, received, &shows] {
                *received += socket->readAll();
                // Judged only at the close, since "show" could be the start of something longer.
                // The request with a token is aborted and not counted; the second one, plain
                // "show", brings shows to 1.
                if (*received == "show")
                    ++shows;
                socket->deleteLater();
            });
        }
    });
    EXPECT_TRUE(notifyFromAnotherLaunch(older.fullServerName(), "9f3c2a71-b1e4-4a0d-8c55-0b3f2a6e7d10"));
    EXPECT_TRUE(QTest::qWaitFor([&shows] { return shows == 1; }, zenquil::testing::scaledDeadlineMs(2000)));
}

TEST_F(SingleInstance, AnythingButTheExactRequestIsIgnored)
{
    const auto server = running(Server::socketPath());
    // Two forms count: exactly "show" up to the close, or "show", one space, a token and a closing
    // newline. How the bytes are split makes no difference, so "sh" and "ow" work, while "show"
    // sent twice arrives as "showshow" and is ignored.
    const struct {
        const char* what;
        QList<QByteArray> pieces;
        int expected;
    } cases[] = {
        {"show", {"show"}, 1},
        {"show in two pieces", {"sh", "ow"}, 1},
        {"show with a token", {"show tok-1\n"}, 1},
        {"show with a token in pieces", {"show t", "ok-1", "\n"}, 1},
        {"a token without its newline", {"show tok-1"}, 0},
        {"an empty token", {"show \n"}, 0},
        {"two words", {"show tok en\n"}, 0},
        {"a tab for the space", {"show\ttok\n"}, 0},
        {"more after the newline", {"show tok\nshow"}, 0},
        {"a token too long", {"show " + QByteArray(257, 'x') + "\n"}, 0},
        {"nothing", {}, 0},
        {"prefix", {"sho"}, 0},
        {"longer", {"shows"}, 0},
        {"with a newline", {"show\n"}, 0},
        {"upper case", {"SHOW"}, 0},
        {"show twice", {"show", "show"}, 0},
        {"a path", {"/etc/passwd"}, 0},
    };
    for (const auto& c : cases) {
        QSignalSpy shown(server.get(), &Server::showRequested);
        send(server->serverPath(), c.pieces);
        // Rows that expect 0 have no signal to wait for, so every row gets the same fixed time. It
        // also leaves room for an unwanted second signal to be counted.
        QTest::qWait(100);
        EXPECT_EQ(shown.size(), c.expected) << c.what;
    }
}

TEST_F(SingleInstance, NoListenerMeansNoRunningInstanceAndAStaleSocketIsReplaced)
{
    const QString path = Server::socketPath();
    // The folder exists after socketPath(), but there is no socket in it yet.
    EXPECT_FALSE(Server::notifyRunningInstance(path));

    // What a crashed instance leaves: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The address was zeroed, so the copied path stays terminated as long as it is shorter than
    // sun_path.
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. As listen()
    // was never called, later connections are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    // A file at the path is not enough to count as a running instance.
    EXPECT_FALSE(Server::notifyRunningInstance(path));

    // The new server takes the lock first and then listens in spite of the file left at the path.
    const auto server = running(path);
    QSignalSpy shown(server.get(), &Server::showRequested);
    EXPECT_TRUE(Server::notifyRunningInstance(path));
    EXPECT_TRUE(shown.wait(zenquil::testing::scaledDeadlineMs(2000)));
}

TEST_F(SingleInstance, LookingForARunningInstanceCreatesNothing)
{
    // With no runtime folder made yet, the path beside the data is the only candidate. It is
    // listed even though its folder does not exist, and the checks below show that asking did not
    // create either one.
    EXPECT_EQ(Server::socketCandidates(), QStringList{dataFolder() + QStringLiteral("/instance")});
    EXPECT_FALSE(QFile::exists(home_.runtimeDir() + QStringLiteral("/zenquil")));
    EXPECT_FALSE(QFile::exists(dataFolder()));
}

} // namespace
} // namespace zenquil
