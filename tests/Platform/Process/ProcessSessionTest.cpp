/*
 * Checks that a whole session can be listed and ended after its leader has gone. A shell started
 * in a new session leaves two children behind and exits; the session is then found by its id
 * alone. The second test makes sure that the test's own session and session 1 are left alone.
 */
#include "Platform/Process/ProcessSession.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::processEnded;
using zenquil::testing::waitUntil;

TEST(ProcessSession, EndsEveryMemberLeftBehindIncludingOnesThatIgnoreTerminate)
{
    zenquil::testing::ScopedTestHome home;
    const QString pids = home.path(QStringLiteral("pids"));
    ChildProcess leader;
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    // Two children outlive the shell; one of them shrugs off SIGTERM.
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("sleep 300 & echo $! > '%1'; "
                                        "(trap '' TERM; while :; do sleep 0.1; done) & echo $! >> '%1'")
                             .arg(pids)};
    options.newSession = true;
    options.captureStandardOutput = false;
    ASSERT_EQ(leader.start(options), 0);
    // A session's id is its leader's pid, noted here before the leader is waited for.
    const pid_t session = leader.pid();
    QCoro::waitFor(leader.waitForFinished());

    QList<pid_t> children;
    for (const QByteArray& line : zenquil::testing::readFile(pids).split('\n')) {
        if (!line.isEmpty())
            children << pid_t(line.toLong());
    }
    ASSERT_EQ(children.size(), 2);
    // At least 2, not exactly: the loop's short-lived sleep 0.1 belongs to the session too.
    ASSERT_TRUE(waitUntil([&] { return ProcessSession::livingMembers(session).size() >= 2; }));
    for (pid_t child : children)
        EXPECT_TRUE(ProcessSession::livingMembers(session).contains(child));

    QCoro::waitFor(ProcessSession::end(session, 500ms));
    for (pid_t child : children)
        EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, 2s)) << child;
    EXPECT_TRUE(ProcessSession::livingMembers(session).isEmpty());
}

TEST(ProcessSession, NeverSignalsItsOwnSession)
{
    // Signal 0 delivers nothing, so a failing check can't end the test run.
    EXPECT_EQ(ProcessSession::signalMembers(::getsid(0), 0), 0);
    EXPECT_EQ(ProcessSession::signalMembers(1, 0), 0);
    // The session does have members, so the 0 above is a refusal and not an empty list.
    EXPECT_FALSE(ProcessSession::livingMembers(::getsid(0)).isEmpty());
}
