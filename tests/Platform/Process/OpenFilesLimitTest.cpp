/*
 * Checks that raising the app's limit on open files does not carry over to the programs it starts.
 * The test lowers its own soft limit to 200, raises it through OpenFilesLimit, then starts shells
 * by way of ChildProcess, BoundedProcess and PtyProcess in turn, and each shell compares its limit
 * with 200. Limits belong to the whole process, so the starting values are read first and put back
 * at the end.
 */
#include "Platform/Process/BoundedProcess.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/OpenFilesLimit.h"
#include "Platform/Terminal/PtyProcess.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using zenquil::testing::waitUntil;

// The app runs with the raised limit; each way it starts a program gives that program the
// limit the app started with.
TEST(OpenFilesLimitTest, TheAppRaisesItsLimitAndTheProgramsItStartsGetTheOldOneBack)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_GT(before.rlim_max, rlim_t(200)) << "the hard limit leaves no room for the check";
    // Copying keeps the hard limit as it was; a process without privileges could not raise that
    // again once lowered.
    rlimit started = before;
    started.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &started), 0);
    // Comes after setrlimit and before raise(), so that 200 counts as the limit the app started
    // with.
    OpenFilesLimit::resetForTesting();

    ASSERT_TRUE(OpenFilesLimit::raise());
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, before.rlim_max);
    // A second call keeps the limit found first.
    ASSERT_TRUE(OpenFilesLimit::raise());

    // The shell's exit status carries the answer: 0 when its soft limit is 200, 1 otherwise.
    const QStringList check{QStringLiteral("-c"), QStringLiteral("[ \"$(ulimit -Sn)\" = 200 ]")};
    // The limit is the child's before its program runs, not set once it has: every start sees it.
    for (int start = 0; start < 20; ++start) {
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = check;
        const ChildProcess::RunResult result = QCoro::waitFor(ChildProcess::run(options));
        EXPECT_EQ(result.spawnError, 0);
        ASSERT_EQ(result.exit.code, 0) << "a child process, start " << start;
    }
    for (const bool newSession : {true, false}) {
        BoundedProcess::Request request;
        request.program = QStringLiteral("/bin/sh");
        request.arguments = check;
        request.newSession = newSession;
        const BoundedProcess::Result result = QCoro::waitFor(BoundedProcess::run(request));
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, 0) << "a bounded process, new session " << newSession;
    }
    for (int start = 0; start < 20; ++start) {
        PtyProcess process;
        bool finished = false;
        // Connected before start(), so a shell that exits at once can't finish unnoticed.
        QObject::connect(&process, &PtyProcess::finished, [&] { finished = true; });
        PtyProcess::Options options;
        options.executable = QStringLiteral("/bin/sh");
        options.arguments = check;
        options.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
        ASSERT_EQ(process.start(options), 0);
        ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
        ASSERT_EQ(process.exitCode(), 0) << "a pane's terminal, start " << start;
    }
    // After 42 starts the app must still hold the raised limit, or a start has changed more than
    // its own child.
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max) << "the app's own limit is lifted again after each start";

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    OpenFilesLimit::resetForTesting();
}

} // namespace
} // namespace zenquil
