#include "Platform/Process/HelperProcessGroups.h"

#include "Platform/Process/BoundedProcess.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessSession.h"
#include "Platform/Process/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::waitUntil;

namespace {

pid_t pidIn(const QString& file)
{
    return pid_t(zenquil::testing::readFile(file).trimmed().toLong());
}

} // namespace

// Ending every helper needs no event loop: it is what runs after the loop has ended. Both
// spawners' helpers are ended with all their session, a member that shrugs off SIGTERM and
// one that moved to a process group of its own included.
TEST(HelperProcessGroups, EndAllEndsEveryHelperWithItsWholeSessionWithoutTheEventLoop)
{
    zenquil::testing::ScopedTestHome home;
    const QString stubborn = home.path(QStringLiteral("stubborn"));
    const QString moved = home.path(QStringLiteral("moved"));

    BoundedProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"),
                         QStringLiteral("trap '' TERM; sleep 100000 & echo $! > '%1'; wait").arg(stubborn)};
    request.timeout = 1h;
    request.keepStandardOutput = false;
    QCoro::Task<BoundedProcess::Result> bounded = BoundedProcess::run(std::move(request));

    ChildProcess child;
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("python3 -c 'import os, time; os.setpgid(0, 0); open(\"%1\", \"w\").write(str(os.getpid())); "
                                        "time.sleep(100000)' & wait")
                             .arg(moved)};
    options.newSession = true;
    options.captureStandardOutput = false;
    options.captureStandardError = false;
    ASSERT_EQ(child.start(options), 0);

    ASSERT_TRUE(waitUntil([&] { return pidIn(stubborn) > 0 && pidIn(moved) > 0; }, 20s));
    const pid_t stubbornChild = pidIn(stubborn);
    const pid_t movedChild = pidIn(moved);
    ASSERT_NE(::getpgid(movedChild), child.pid()) << "the child was to lead a group of its own";
    const QList<pid_t> sessions{::getsid(stubbornChild), ::getsid(movedChild)};
    for (const pid_t session : sessions) {
        ASSERT_NE(session, ::getsid(0));
        EXPECT_TRUE(HelperProcessGroups::live().contains(session)) << session;
    }

    HelperProcessGroups::endAll(200ms);
    for (const pid_t session : sessions)
        EXPECT_TRUE(ProcessSession::livingMembers(session).isEmpty()) << "session " << session << " lives on";

    // Back in the loop, the runs end as after any kill, and take their entries along.
    ASSERT_TRUE(waitUntil([&] { return bounded.isReady() && child.isFinished(); }));
    const BoundedProcess::Result result = QCoro::waitFor(std::move(bounded));
    EXPECT_EQ(result.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(result.exitCode, SIGKILL);
    EXPECT_EQ(child.exitResult().kind, ChildProcess::Exit::Kind::Signalled);
    for (const pid_t session : sessions)
        EXPECT_FALSE(HelperProcessGroups::live().contains(session));
}
