/*
 * Runs real programs, mostly `/bin/sh -c` scripts, through ChildProcess and checks what comes
 * back: exit kind and code, the errno of a failed start, captured output, and the timed-out and
 * cancelled flags. Most tests build Options with childShell, pass them to run and read the
 * RunResult, where spawnError has to be 0 before the exit part means anything. Tests that need the
 * object itself, for its pid, a second wait or its destruction, call start and then block on
 * waitForFinished. Some tests change the test process first, such as its signal mask or its
 * descriptors, because a child could inherit that.
 */
#include "Platform/Process/ChildProcess.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using Kind = ChildProcess::Exit::Kind;

namespace {

// The script travels as one argument after -c, so it needs no quoting for the way there. Other
// options keep their defaults, and a test sets just those it is about.
ChildProcess::Options childShell(const QString& script)
{
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

// Blocks the test while QCoro::waitFor runs an event loop until the coroutine is done. The options
// come in by value, so a caller's named copy stays usable after the move.
ChildProcess::RunResult run(ChildProcess::Options options)
{
    return QCoro::waitFor(ChildProcess::run(std::move(options)));
}

} // namespace

TEST(ChildProcess, ReportsExitStatusOrKillingSignalWithEitherExitWatch)
{
    struct Case {
        QString script;
        Kind kind;
        int code;
    };
    // `$$` is the shell's own pid, so the shell itself dies of the signal and the code is the
    // signal number. It is not a status the shell returns for some command it ran.
    const std::vector<Case> cases{
        {"exit 0", Kind::Exited, 0},
        {"exit 3", Kind::Exited, 3},
        {"kill -TERM $$", Kind::Signalled, SIGTERM},
        {"kill -KILL $$", Kind::Signalled, SIGKILL},
        // We ignore SIGPIPE; the child must have it back at its default.
        {"kill -PIPE $$", Kind::Signalled, SIGPIPE},
    };
    // Both ways of noticing the exit must give the same answers. True forces the waiter thread,
    // false leaves the choice to ChildProcess.
    for (bool waiterThread : {false, true}) {
        for (const Case& c : cases) {
            auto options = childShell(c.script);
            options.forceWaiterThread = waiterThread;
            const auto result = run(options);
            ASSERT_EQ(result.spawnError, 0);
            EXPECT_EQ(result.exit.kind, c.kind) << c.script.toStdString() << " waiter thread " << waiterThread;
            EXPECT_EQ(result.exit.code, c.code) << c.script.toStdString() << " waiter thread " << waiterThread;
            // Only "exit 0" expects success: "exit 3" fails on its code, and the killed shells
            // fail on their kind.
            EXPECT_EQ(result.exit.succeeded(), c.code == 0 && c.kind == Kind::Exited);
        }
    }
}

TEST(ChildProcess, ChildStartsWithAnEmptySignalMask)
{
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // A signal mask is inherited through fork and exec. If SIGUSR1 stayed blocked in the child,
    // the shell's signal to itself would stay pending and the script would go on to `exit 0`,
    // giving Exited instead of Signalled.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous), 0);
    const auto result = run(childShell("kill -USR1 $$; exit 0"));
    // The mask belongs to the test's thread, so it is put back for the tests that follow.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(result.exit.kind, Kind::Signalled) << "a blocked mask would have survived exec";
    EXPECT_EQ(result.exit.code, SIGUSR1);
}

// Whatever this process did with its own signals, a child starts with each at its default.
TEST(ChildProcess, ChildStartsWithEverySignalAtItsDefault)
{
    // Exec resets handled signals to their default but leaves ignored ones ignored, so ignoring is
    // the state that could reach the child.
    const zenquil::testing::ScopedIgnoredSignals ignored({SIGPIPE, SIGUSR2, SIGTSTP, SIGRTMIN});
    ChildProcess::Options options;
    // grep runs directly and reads its own status file. A shell in between could change
    // dispositions itself and blur the result.
    options.program = "/bin/grep";
    options.arguments = {"-E", "^Sig(Ign|Blk)", "/proc/self/status"};
    const auto result = run(options);
    const QString status = QString::fromUtf8(result.exit.standardOutput);
    zenquil::testing::expectSignalsAtTheirDefault(status);
}

TEST(ChildProcess, FailedSpawnsGiveTheirErrno)
{
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath("plain");
    ASSERT_TRUE(zenquil::testing::writeFile(notExecutable, "#!/bin/sh\n"));
    CancelToken cancelled;
    cancelled.cancel();

    struct Case {
        const char* name;
        ChildProcess::Options options;
        int error;
    };
    // Each row is pushed with its base options and then completed through back(), so a row differs
    // from a plain start in just the named respect.
    std::vector<Case> cases;
    cases.push_back({"missing program", {}, ENOENT});
    cases.back().options.program = dir.filePath("missing");
    cases.push_back({"bare name not on the child's PATH", {}, ENOENT});
    cases.back().options.program = "sh";
    // This PATH holds only the temporary folder, which has no sh in it. A lookup through the
    // test's own PATH would find one and start it.
    cases.back().options.environment = QStringList{"PATH=" + dir.path()};
    cases.push_back({"missing working folder", childShell("exit 0"), ENOENT});
    // /bin/sh does exist, so ENOENT can only stem from the folder.
    cases.back().options.workingDirectory = dir.filePath("gone");
    cases.push_back({"not executable", {}, EACCES});
    cases.back().options.program = notExecutable;
    cases.push_back({"cancelled before the start", childShell("exit 0"), ECANCELED});
    cases.back().options.cancelToken = cancelled;

    for (Case& c : cases) {
        ChildProcess child;
        EXPECT_EQ(child.start(c.options), c.error) << c.name;
        EXPECT_FALSE(child.isRunning()) << c.name;
    }
}

TEST(ChildProcess, RunsWithTheGivenEnvironmentAndFolderAndNoInheritedDescriptors)
{
    QTemporaryDir dir;
    // A descriptor without close-on-exec, as another library might leave one.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // A fixed number lets the script name the descriptor. dup2 also leaves close-on-exec off on
    // the copy, so 57 would survive exec unless ChildProcess closes it.
    ASSERT_EQ(::dup2(stray, 57), 57);
    ::close(stray);

    ChildProcess::Options options;
    options.program = "sh"; // found through the child's PATH
    options.arguments = {"-c", "printf '%s|%s|%s|' \"$FOO\" \"$HOME\" \"$(pwd)\"; "
                               "if [ -e /proc/self/fd/57 ]; then echo leaked; else echo clean; fi"};
    // HOME is left out on purpose: the list replaces the inherited environment, so the script must
    // print an empty field for it.
    options.environment = QStringList{"FOO=bar", "PATH=/usr/bin:/bin"};
    options.workingDirectory = dir.path();
    const auto result = run(options);
    ::close(57);
    ASSERT_EQ(result.spawnError, 0);
    EXPECT_EQ(result.exit.standardOutput, "bar||" + dir.path().toUtf8() + "|clean\n");
}

TEST(ChildProcess, DrainsLargeOutputWhileRunningAndKeepsOnlyTheCaps)
{
    // 300000 bytes are more than a Linux pipe holds by default, so head would block if nobody read
    // while it runs. Standard error gets 100000 bytes plus "tail" and its newline, 100005 in all,
    // of which 1000 are kept.
    auto options = childShell("head -c 300000 /dev/zero; head -c 100000 /dev/zero >&2; echo tail >&2");
    options.standardOutputLimit = 200000;
    options.standardErrorLimit = 1000;
    const auto result = run(options);
    EXPECT_TRUE(result.exit.succeeded()) << "a child filling a pipe must not stall";
    EXPECT_EQ(result.exit.standardOutput.size(), 200000);
    EXPECT_TRUE(result.exit.standardOutputTruncated);
    EXPECT_EQ(result.exit.standardError.size(), 1000);
    EXPECT_TRUE(result.exit.standardErrorTruncated);

    auto small = childShell("echo out; echo err >&2");
    const auto kept = run(small);
    EXPECT_EQ(kept.exit.standardOutput, "out\n");
    EXPECT_EQ(kept.exit.standardError, "err\n");
    EXPECT_FALSE(kept.exit.standardOutputTruncated);

    // With both captures off the child can still write and succeed; the result just stays empty.
    auto discarded = childShell("echo out; echo err >&2");
    discarded.captureStandardOutput = false;
    discarded.captureStandardError = false;
    const auto none = run(discarded);
    EXPECT_TRUE(none.exit.succeeded());
    EXPECT_TRUE(none.exit.standardOutput.isEmpty());
    EXPECT_TRUE(none.exit.standardError.isEmpty());
}

TEST(ChildProcess, TimeOutSendsTermThenKillAfterTheGrace)
{
    struct Case {
        const char* name;
        QString script;
        int signal;
    };
    // `exec` puts sleep in the shell's place, so the signal meets sleep itself and no grandchild
    // is left behind.
    const std::vector<Case> cases{
        {"honours SIGTERM", "exec sleep 1000", SIGTERM},
        // An ignored signal stays ignored across exec.
        {"ignores SIGTERM", "trap '' TERM; exec sleep 1000", SIGKILL},
    };
    for (const Case& c : cases) {
        auto options = childShell(c.script);
        // The shell must reach its trap before the time-out: a loaded machine gets more room.
        options.timeout = zenquil::testing::scaledDeadline(100ms);
        // Counted from the SIGTERM: the second case outlives it and gets SIGKILL, which then shows
        // up as the exit code.
        options.killGrace = 50ms;
        const auto result = run(options);
        EXPECT_TRUE(result.exit.timedOut) << c.name;
        EXPECT_FALSE(result.exit.succeeded()) << c.name;
        EXPECT_EQ(result.exit.kind, Kind::Signalled) << c.name;
        EXPECT_EQ(result.exit.code, c.signal) << c.name;
    }
}

TEST(ChildProcess, ShellCommandInItsOwnSessionIsSignalledAsAGroup)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("grandchild.pid");
    // The background sleep inherits the ignored SIGTERM and a copy of the output pipe. `wait`
    // keeps the shell alive until the time-out, and the pid file lets the test find the sleep
    // later.
    auto options = childShell("trap '' TERM; sleep 1000 & echo $! > '" + pidFile + "'; echo started; wait");
    // In its own session the shell leads its own process group, so one signal to the group reaches
    // the sleep as well.
    options.newSession = true;
    options.timeout = 150ms;
    options.killGrace = 50ms;
    const auto result = run(options);
    EXPECT_TRUE(result.exit.timedOut);
    EXPECT_EQ(result.exit.kind, Kind::Signalled);
    EXPECT_EQ(result.exit.code, SIGKILL);
    EXPECT_EQ(result.exit.standardOutput, "started\n") << "a grandchild holding the pipe must not keep us waiting";
    // A missing or empty file would give 0, which the next check rejects before it is taken for a
    // process.
    const pid_t grandchild = zenquil::testing::readFile(pidFile).trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(zenquil::testing::waitUntil([&] { return zenquil::testing::processEnded(grandchild); }, 2s));
}

TEST(ChildProcess, CancelFromAnotherThreadTerminatesTheChild)
{
    CancelToken token;
    auto options = childShell("exec sleep 1000");
    options.cancelToken = token;
    ChildProcess child;
    ASSERT_EQ(child.start(options), 0);
    // The lambda holds a copy of the token, so copies must share the cancelled state. The join
    // makes sure the cancel has happened before the wait begins.
    std::thread([token]() mutable { token.cancel(); }).join();
    const auto exit = QCoro::waitFor(child.waitForFinished());
    EXPECT_TRUE(exit.cancelled);
    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.kind, Kind::Signalled);
    EXPECT_EQ(exit.code, SIGTERM);

    // A finished child keeps its result and ignores further signals.
    child.terminate();
    child.kill();
    // Still SIGTERM: had the late kill counted, this would be SIGKILL.
    const auto again = QCoro::waitFor(child.waitForFinished());
    EXPECT_EQ(again.code, SIGTERM);
}

// Every wait gets the whole result, output included: a second wait must not find it emptied.
TEST(ChildProcess, EveryWaitGetsTheWholeResult)
{
    ChildProcess child;
    ASSERT_EQ(child.start(childShell("printf out; printf err >&2")), 0);
    const auto first = QCoro::waitFor(child.waitForFinished());
    const auto second = QCoro::waitFor(child.waitForFinished());
    for (const auto& exit : {first, second}) {
        EXPECT_TRUE(exit.succeeded());
        EXPECT_EQ(exit.standardOutput, QByteArray("out"));
        EXPECT_EQ(exit.standardError, QByteArray("err"));
    }
    EXPECT_EQ(child.exitResult().standardOutput, QByteArray("out"));
}

TEST(ChildProcess, DroppingARunningChildKillsIt)
{
    pid_t pid = -1;
    {
        // The block's end destroys the child while it still runs, with no wait or kill before it.
        // The pid is kept outside to check on the process afterwards.
        ChildProcess child;
        ASSERT_EQ(child.start(childShell("exec sleep 1000")), 0);
        pid = child.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(zenquil::testing::waitUntil([&] { return zenquil::testing::processEnded(pid); }, 2s));
}
