/*
 * Starts a real `opencode serve` process and takes the HTTP client through health, refusal,
 * events, listing, renaming and reading. The order matters: the process must answer a health check
 * before anything else is asked, and the event stream is opened before the session is made and
 * renamed, so the rename can be read from it. The server and the client share one port and one
 * generated password. The session itself comes from a plain request beside the client.
 */
#include "Models/OpenCodeSessionID.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Services/StatusMonitor/OpenCode/AwaitOutcome.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Support/Async.h"
#include "Support/JsonReader.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace zenquil {
namespace {

using testing::awaitOutcome;

int freePort()
{
    // Port 0 lets the system choose an unused port. The probe's destructor closes the listener on
    // return, so the process started afterwards can bind the same number.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The real `opencode serve` in a private home, its own process group, killed with the test.
class OpenCodeServe {
public:
    OpenCodeServe(const QString& command, const testing::ScopedTestHome& home, const QString& folder, int port,
                  const QString& password)
    {
        // Starts from the test's own environment, so things such as PATH stay, and then replaces
        // the home and XDG folders to keep the user's real sessions and settings out of the run.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path(QStringLiteral("state")));
        environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), password);
        environment.insert(QStringLiteral("OPENCODE_DISABLE_AUTOUPDATE"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Its own group, so the kill reaches everything it starts; and it dies with the test
        // process even when the test is killed first.
        process_.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        // The environment, channels and child modifier take effect at the start, so all of them
        // are set before this call.
        process_.start(command, {QStringLiteral("serve"), QStringLiteral("--hostname"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--port"), QString::number(port)});
        process_.waitForStarted(zenquil::testing::scaledDeadlineMs(10000));
    }
    ~OpenCodeServe()
    {
        // The id is 0 when no process is running. Without the check, kill(0) would signal the
        // test's own process group.
        const qint64 pid = process_.processId();
        // A negative id addresses a whole group; the group has the child's pid as its id because
        // of setpgid(0, 0) in the child.
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process_.waitForFinished(zenquil::testing::scaledDeadlineMs(5000));
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// Sessions are made by the user's first prompt; the test makes one with a plain request.
QByteArray createSession(int port, const QString& password)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/session").arg(port)));
    request.setRawHeader("Content-Type", "application/json");
    // Basic credentials are the base64 form of user and password joined by a colon: the password
    // `abc` gives the encoding of `opencode:abc`.
    request.setRawHeader("Authorization", "Basic " + (QStringLiteral("opencode:") + password).toUtf8().toBase64());
    QNetworkReply* reply = network.post(request, QByteArray("{}"));
    // The outcome is not looked at here. The caller judges by whether the body parses as an object
    // and holds a valid id.
    awaitOutcome([](QNetworkReply* r) -> QCoro::Task<bool> { co_return co_await awaitReply(r); }(reply));
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

TEST(OpenCodeServerPeerTest, TalksToTheRealServerWithItsPassword)
{
    const QString command = test::requirePeerCommand(QStringLiteral("opencode"));
    if (command.isEmpty())
        return;
    testing::ScopedTestHome home;
    // The canonical path has its links resolved, so it can be compared as text with the directory
    // the server reports for the session.
    const QString folder = QDir(home.root()).canonicalPath() + QStringLiteral("/project");
    QDir().mkpath(folder);
    const int port = freePort();
    const QString password = OpenCodeServerPassword::generate();
    OpenCodeServe serve(command, home, folder, port, password);
    ASSERT_TRUE(serve.running());

    URLSessionOpenCodeClient client(port, {{QStringLiteral("OPENCODE_SERVER_PASSWORD"), password}});
    QElapsedTimer clock;
    clock.start();
    std::optional<OpenCodeHealth> health;
    // Each failed health check leaves the value empty and is followed by a pause of 250 ms, so a
    // process that is slow to listen gets about a minute.
    while (!health && clock.elapsed() < 60000) {
        health = awaitOutcome(client.health()).value;
        if (!health)
            awaitOutcome(sleepFor(std::chrono::milliseconds(250)));
    }
    ASSERT_TRUE(health) << "opencode serve never answered";
    EXPECT_TRUE(health->healthy);
    EXPECT_TRUE(health->version && !health->version->isEmpty());

    // Without the password, or with another one, the server refuses.
    for (const QMap<QString, QString>& environment :
         {QMap<QString, QString>(), QMap<QString, QString>{{QStringLiteral("OPENCODE_SERVER_PASSWORD"), "wrong"}}}) {
        URLSessionOpenCodeClient stranger(port, environment);
        const testing::Outcome<OpenCodeHealth> refused = awaitOutcome(stranger.health());
        ASSERT_TRUE(refused.failure);
        EXPECT_EQ(openCodeErrorDescription(refused.failure), "unexpectedStatus(401)");
    }

    std::unique_ptr<OpenCodeEventStream> events = client.events();
    CancelToken giveUp;
    // One limit of 30 seconds covers both the first event and the later wait for the rename, since
    // both pass the same token.
    QTimer::singleShot(30000, [giveUp]() mutable { giveUp.cancel(); });
    const testing::Outcome<std::optional<OpenCodeEvent>> first = awaitOutcome(events->next(giveUp));
    ASSERT_FALSE(first.failure) << openCodeErrorDescription(first.failure).toStdString();
    // The outer optional says whether the call returned, the inner one whether it brought an
    // event; an empty inner one is the end of the stream.
    ASSERT_TRUE(*first.value);
    EXPECT_EQ((*first.value)->kind, OpenCodeEvent::Kind::Other);

    const std::optional<QJsonObject> created = JsonReader::parseObject(createSession(port, password));
    ASSERT_TRUE(created);
    const QString id = created->value(QStringLiteral("id")).toString();
    ASSERT_TRUE(OpenCodeSessionID::isValid(id)) << id.toStdString();

    const testing::Outcome<QList<OpenCodeSession>> listed = awaitOutcome(client.listSessions());
    ASSERT_TRUE(listed.value) << openCodeErrorDescription(listed.failure).toStdString();
    ASSERT_EQ(listed.value->size(), 1);
    const OpenCodeSession& session = listed.value->first();
    EXPECT_EQ(session.id, id);
    EXPECT_EQ(session.directory, folder);
    EXPECT_FALSE(session.parentID);
    ASSERT_TRUE(session.time && session.time->created);
    EXPECT_LT(qAbs(*session.time->created - QDateTime::currentMSecsSinceEpoch()), 120000);

    const testing::Outcome<OpenCodeSession> renamed = awaitOutcome(client.rename(id, QStringLiteral("Tab 1/api")));
    ASSERT_TRUE(renamed.value) << openCodeErrorDescription(renamed.failure).toStdString();
    EXPECT_EQ(renamed.value->title, "Tab 1/api");
    EXPECT_EQ(awaitOutcome(client.session(id)).value->title, "Tab 1/api");

    // The rename reaches the event stream as an update of that session.
    bool updated = false;
    // Events of other kinds may come first, so they are read past. A failure or the stream's end
    // leaves the loop through the assertions.
    while (!updated) {
        const testing::Outcome<std::optional<OpenCodeEvent>> next = awaitOutcome(events->next(giveUp));
        ASSERT_FALSE(next.failure) << openCodeErrorDescription(next.failure).toStdString();
        ASSERT_TRUE(*next.value);
        updated = **next.value == OpenCodeEvent::sessionUpdated(id);
    }

    const testing::Outcome<OpenCodeSession> missing = awaitOutcome(client.session(QStringLiteral("ses_missing")));
    EXPECT_TRUE(missing.failure);
}

} // namespace
} // namespace zenquil
