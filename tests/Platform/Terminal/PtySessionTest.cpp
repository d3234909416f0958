/*
 * Runs real child processes behind pseudo-terminals and checks what reaches the screen, how the
 * exit is reported and whether the child is reaped. Most tests work on a TerminalSession; those
 * about chunks, buffering and raw exit states use PtyProcess directly. The usual path is to
 * connect handlers, start a child, then let waitUntil turn the event loop until a handler has set
 * a flag. Handlers therefore have to be connected before the wait, and what they capture has to
 * live as long as they can be called. Where the timing of parsing matters, a test hands the
 * session or process its own TerminalOutputScheduler and compares turn counts.
 */
#include "Models/ScrollbackLimit.h"
#include "Platform/Terminal/PtyProcess.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalSession.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "support/QueuedTurns.h"
#include "support/TestDeadline.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::waitUntil;

namespace {

// The whole environment of the children that get it, not an addition to this process's own. PATH
// is needed because the scripts call tools such as stty, tr and sleep by bare name.
const QStringList kEnvironment{"PATH=/usr/bin:/bin", "TERM=xterm-256color"};

// Every screen and scrollback line, joined with line breaks.
QString screenText(const TerminalEmulator& screen)
{
    QStringList lines;
    // Scrollback rows have negative numbers. With 3 lines scrolled off a 24-row screen the loop
    // runs from -3 to 23, so the text comes out oldest line first.
    for (int row = -screen.scrollbackSize(); row < screen.rows(); ++row)
        lines.append(screen.line(row).text());
    return lines.join('\n');
}

QString screenText(const TerminalSession& session)
{
    return screenText(session.screen());
}

// Runs one shell script and records how it ended. The exit handler captures this, so the object
// has to stay where it was built. The spy is constructed from the session and must be declared
// after it.
struct ShellSession {
    explicit ShellSession(const QString& script, std::optional<QString> directory = std::nullopt)
        : ended(&session, &TerminalSession::outputEnded)
    {
        session.resize(24, 300); // long temporary paths stay on one line
        QObject::connect(&session, &TerminalSession::processFinished, [this](std::optional<int> code) {
            finished = true;
            exitCode = code;
            // Taken inside the handler, so it holds what had been parsed when the exit was
            // reported. Text that arrived later would be missing here, which is what the tests on
            // draining rely on.
            textAtExit = screenText(session);
        });
        // Started last, so that the first output already meets the 300-column screen and the exit
        // already has a handler.
        pid = session.startProcess("/bin/sh", {"-c", script}, kEnvironment, directory);
    }
    // False means the time ran out, so callers assert on it before reading exitCode or textAtExit.
    bool waitForExit() { return waitUntil([this] { return finished; }, 10s); }
    // Looks through the scrollback too, so text that has already scrolled off the screen still
    // counts.
    bool waitForText(const QString& text)
    {
        return waitUntil([&] { return screenText(session).contains(text); });
    }

    TerminalSession session;
    QSignalSpy ended;
    pid_t pid = 0;
    bool finished = false;
    // Empty before the exit and also after an end by signal; only finished tells the two apart.
    std::optional<int> exitCode;
    QString textAtExit;
};

} // namespace

TEST(PtySession, ChildOutputShowsUpInTheScreenCells)
{
    ShellSession s("printf 'hello \\033[32mgreen\\033[0m\\n'; printf 'second line'");
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.session.screen().line(0).text(), "hello green");
    EXPECT_EQ(s.session.screen().line(1).text(), "second line") << "LF became CR LF on the way";
    // The colour sequence takes up no cells: "hello " fills columns 0 to 5, so the first green
    // letter is in column 6.
    const TerminalCell g = s.session.screen().cell(0, 6);
    EXPECT_EQ(g.codepoint, U'g');
    EXPECT_FALSE(g.foreground.isDefault());
    EXPECT_TRUE(s.session.screen().cell(0, 0).foreground.isDefault());
}

TEST(PtySession, EverythingPrintedBeforeTheExitIsShownWhenTheEndIsReported)
{
    // 300,000 characters fill 1,000 rows of 300 columns before the last line is printed, so an
    // exit reported ahead of the remaining output would leave LAST-LINE out of textAtExit.
    ShellSession s("head -c 300000 /dev/zero | tr '\\000' 'x'; echo; echo LAST-LINE");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_TRUE(s.textAtExit.contains("LAST-LINE")) << "output drained before the exit report";
    // The end of the output may come before or after the exit report. The count is looked at first
    // because wait() only notices a signal emitted after it is called.
    EXPECT_TRUE(s.ended.count() == 1 || s.ended.wait(zenquil::testing::scaledDeadlineMs(2000))) << "the hang-up (EIO) ends the output";
}

TEST(PtySession, ChildGetsItsArgumentsEnvironmentFolderAndSizeAndNothingElse)
{
    QTemporaryDir dir;
    const int stray = ::open("/dev/null", O_RDONLY); // inheritable, as a library might leave one
    ASSERT_GE(stray, 0);
    // A fixed number lets the script test for the descriptor by name. dup2 leaves close-on-exec
    // off on the copy, so it would survive into the child unless the start closes it.
    ASSERT_EQ(::dup2(stray, 57), 57);
    ::close(stray);
    // A thread's blocked signals are inherited through fork and exec. Where SIGUSR1 is 10, a mask
    // passed on unchanged would show in the child as SigBlk 0000000000000200.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous), 0);

    TerminalSession session;
    ASSERT_TRUE(session.resize(7, 143));
    bool finished = false;
    QObject::connect(&session, &TerminalSession::processFinished, [&] { finished = true; });
    // The argument after a -c script becomes $0, hence "zeroth". HOME is absent from the given
    // environment, so its field must come out empty, and FOO holds spaces to show that values are
    // not split.
    const pid_t pid = session.startProcess(
        "/bin/sh",
        {"-c", "printf '[%s|%s|%s|%s|' \"$0\" \"$FOO\" \"$HOME\" \"$(pwd)\"; stty size | tr -d '\\n'; "
               "if [ -e /proc/self/fd/57 ]; then printf '|leaked'; else printf '|closed'; fi; "
               "grep SigBlk /proc/self/status | tr -d '\\n\\t'; printf ']'",
         "zeroth"},
        {"FOO=b a r", "PATH=/usr/bin:/bin"}, dir.path());
    // The mask and descriptor 57 stay in place until the start has returned, since the child can
    // only inherit what is there when it is created.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(57);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
    EXPECT_EQ(session.screen().line(0).text().toStdString(),
              ("[zeroth|b a r||" + dir.path() + "|7 143|closed" + "SigBlk:0000000000000000]").toStdString());
}

// What a pane's tool starts with, whatever this process did with its own signals: every
// signal at its default, none blocked, and of descriptors only the terminal's three.
TEST(PtySession, TheChildStartsWithEverySignalAtItsDefaultAndOnlyTheTerminal)
{
    // exec resets caught signals to their default but leaves ignored ones ignored, so ignoring is
    // the state that could leak into a child.
    const zenquil::testing::ScopedIgnoredSignals ignored({SIGPIPE, SIGUSR2, SIGTSTP, SIGRTMIN});
    // Runs the program without a shell in between, as a shell may change signals or descriptors
    // itself. A timeout is recorded as a failure but does not stop the caller, which then gets an
    // empty string.
    const auto outputOf = [](const QString& program, const QStringList& arguments) {
        TerminalSession session;
        session.resize(24, 200);
        bool finished = false;
        QString text;
        QObject::connect(&session, &TerminalSession::processFinished, [&] {
            finished = true;
            text = screenText(session);
        });
        session.startProcess(program, arguments, kEnvironment, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return finished; }, 10s)) << program.toStdString();
        return text;
    };

    // /proc/self is the reading process, so grep reports on itself, the very process the session
    // started.
    const QString status = outputOf("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});
    zenquil::testing::expectSignalsAtTheirDefault(status);
    // A fatal assertion in a helper only returns from that helper, so the test has to look for it
    // and stop by itself.
    if (::testing::Test::HasFatalFailure())
        return;

    // ls's own listing of the folder is the fourth.
    const QString descriptors = outputOf("/bin/ls", {"-1", "/proc/self/fd"});
    // Dropping the empty parts removes the unused screen rows below the listing, which would
    // otherwise count as entries.
    EXPECT_EQ(descriptors.split('\n', Qt::SkipEmptyParts), (QStringList{"0", "1", "2", "3"}));
}

TEST(PtySession, TheMasterIsNotInheritedByLaterChildren)
{
    // Keeps the session's pty open while the other child is started; a child that had already
    // ended could make the check below pass for the wrong reason.
    ShellSession s("exec sleep 5");
    ASSERT_GT(s.pid, 0);
    QProcess other;
    other.start("/bin/sh", {"-c", "ls -l /proc/self/fd"});
    ASSERT_TRUE(other.waitForFinished(zenquil::testing::scaledDeadlineMs(5000)));
    // ls -l prints the target of each descriptor's link, and an open master points at a path
    // ending in ptmx.
    EXPECT_FALSE(other.readAllStandardOutput().contains("ptmx"));
    s.session.terminate();
}

// Runs the whole table twice, once with the default way of noticing the exit and once with
// forceWaiterThread, because both must report the same results.
TEST(PtySession, ExitCodesAndSignalsWithEitherExitWatch)
{
    struct Case {
        const char* script;
        std::optional<int> code;
        int signal; // 0: exited normally
    };
    // $$ is the shell's own pid, so the shell itself dies by the signal. Had a command inside it
    // been killed instead, the shell would exit normally with 128 plus the number, such as 143 for
    // SIGTERM, and there would be a code.
    const std::vector<Case> cases{
        {"exit 0", 0, 0},
        {"exit 3", 3, 0},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
        // We ignore SIGPIPE; the child must have it back at its default.
        {"kill -PIPE $$", std::nullopt, SIGPIPE},
        {"cd /nonexistent-folder-for-test 2>/dev/null || exit 1", 1, 0},
    };
    for (bool waiterThread : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.script) + (waiterThread ? " (waiter thread)" : " (pidfd)"));
            PtyProcess process;
            bool finished = false;
            QObject::connect(&process, &PtyProcess::finished, [&] { finished = true; });
            PtyProcess::Options options;
            options.executable = "/bin/sh";
            options.arguments = {"-c", c.script};
            options.environment = kEnvironment;
            options.forceWaiterThread = waiterThread;
            // Zero is success here, unlike TerminalSession::startProcess, whose result the tests
            // compare with 0 as a pid.
            ASSERT_EQ(process.start(options), 0);
            ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
            EXPECT_EQ(process.exitCode(), c.code);
            // The table's 0 becomes an empty optional. In each case exactly one of exit code and
            // signal is set.
            EXPECT_EQ(process.terminatingSignal(), c.signal ? std::optional<int>(c.signal) : std::nullopt);
            if (c.signal) {
                // Must hold before the next line, since WTERMSIG means something only for a status
                // that WIFSIGNALED accepts.
                ASSERT_TRUE(WIFSIGNALED(process.waitStatus()));
                EXPECT_EQ(WTERMSIG(process.waitStatus()), c.signal);
            }
            EXPECT_FALSE(process.isRunning());
            EXPECT_TRUE(zenquil::testing::processEnded(process.pid()));
        }
    }
}

TEST(PtySession, AFolderOrProgramThatCannotBeUsedEndsTheChildWith127)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString executable;
        std::optional<QString> directory;
        QString message;
    };
    const std::vector<Case> cases{
        {"missing folder", "/bin/sh", dir.filePath("gone"), "cannot change to " + dir.filePath("gone")},
        {"missing program", dir.filePath("nothing"), std::nullopt, "cannot run " + dir.filePath("nothing")},
    };
    for (const Case& c : cases) {
        TerminalSession session;
        session.resize(24, 300);
        // The outer optional is empty until the exit is reported; the inner one is the reported
        // code, which is empty after an end by signal. One level could not tell "no report yet"
        // from "killed".
        std::optional<std::optional<int>> code;
        QObject::connect(&session, &TerminalSession::processFinished, [&](std::optional<int> exit) { code = exit; });
        // The start itself succeeds with a real pid even in these cases. The failure shows only
        // later, as exit code 127 and a message on the child's terminal.
        ASSERT_GT(session.startProcess(c.executable, {"-c", "exit 0"}, kEnvironment, c.directory), 0) << c.name;
        ASSERT_TRUE(waitUntil([&] { return code.has_value(); }, 10s)) << c.name;
        EXPECT_EQ(*code, 127) << c.name;
        EXPECT_TRUE(screenText(session).contains(c.message)) << c.name << ": " << screenText(session).toStdString();
    }
}

TEST(PtySession, TerminateEndsTheChildWithoutWaiting)
{
    // exec puts sleep in the shell's place, so the pid that gets the signal is the sleep itself
    // and no grandchild is left behind.
    ShellSession s("exec sleep 30");
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.session.isProcessRunning());
    s.session.terminate();
    EXPECT_FALSE(s.finished) << "terminate does not wait";
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode, std::nullopt) << "ended by a signal: no exit code";
    // Nothing is checked after this; the call only has to return although the child is gone.
    s.session.sendInput("ignored after the close");
}

TEST(PtySession, ADroppedSessionClosesThePtyAndStillReapsItsChild)
{
    auto session = std::make_unique<TerminalSession>();
    // A child that ignores SIGTERM, like an interactive shell, and ends on the hang-up.
    const pid_t pid = session->startProcess(
        "/bin/sh", {"-c", "trap '' TERM; trap 'exit 4' HUP; while :; do sleep 0.05; done"}, kEnvironment,
        std::nullopt);
    ASSERT_GT(pid, 0);
    // -2 means no report yet, -1 an end by signal, and other values are exit codes. The handler
    // owns a share of the value because it runs after the session is gone, and the atomic lets it
    // store from another thread.
    auto reported = std::make_shared<std::atomic<int>>(-2);
    session->setExitAfterDropHandler([reported](std::optional<int> code) { *reported = code.value_or(-1); });
    // Without this pause the hang-up could arrive before the HUP trap exists. The shell would then
    // die by the signal and report -1 rather than 4.
    zenquil::testing::spinEventLoop(300ms); // the traps are set
    session.reset();
    ASSERT_TRUE(waitUntil([&] { return *reported != -2; }, 10s));
    EXPECT_EQ(*reported, 4) << "the hang-up ended it";
    EXPECT_TRUE(zenquil::testing::processEnded(pid)) << "reaped, not left a zombie";
}

TEST(PtySession, ResizeReachesTheChildExceptBelowTwoColumns)
{
    TerminalSession session;
    QSignalSpy resized(&session, &TerminalSession::resized);
    bool finished = false;
    QObject::connect(&session, &TerminalSession::processFinished, [&] { finished = true; });
    // The script sits in read until a line arrives, so stty runs only after all the resizes below.
    ASSERT_GT(session.startProcess("/bin/sh", {"-c", "read -r line; stty size"}, kEnvironment, std::nullopt), 0);
    EXPECT_TRUE(session.resize(10, 33));
    // One column, zero rows and an unchanged size are each refused without a signal, which leaves
    // the count at the one accepted resize and the columns at 33.
    EXPECT_FALSE(session.resize(10, 1));
    EXPECT_FALSE(session.resize(0, 50));
    EXPECT_FALSE(session.resize(10, 33)) << "unchanged";
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(session.columns(), 33);
    // Ends the child's read, letting stty report the size it sees now.
    session.sendKey(TerminalKey::Enter);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
    EXPECT_TRUE(screenText(session).contains("10 33"));
}

TEST(PtySession, QueryAnswersAndKeysAreWrittenToThePty)
{
    // The first sequence pushes keyboard flags 5 and the second asks for them. Raw mode hands
    // bytes to head without waiting for a line end, and with echo off the answer does not show up
    // on the screen. The six bytes read are the answer ESC [ ? 5 u, which is five, and the key.
    ShellSession s("stty raw -echo; printf '\\033[>5u\\033[?u'; head -c 6 | od -An -tx1");
    ASSERT_GT(s.pid, 0);
    // The key is held back until the push has been parsed, because the expected bytes have the
    // answer ahead of it.
    ASSERT_TRUE(waitUntil([&] { return s.session.keyboardFlags() == 5; }));
    s.session.sendCharacter(U'z');
    ASSERT_TRUE(s.waitForExit());
    // 1b 5b 3f 35 75 is the answer and 7a the letter: with these flags a plain z is still sent as
    // its single byte.
    EXPECT_TRUE(s.textAtExit.contains("1b 5b 3f 35 75 7a")) << s.textAtExit.toStdString();
}

TEST(PtySession, ABackgroundStartTakesItsEnvironmentInputAndSizesGivenBeforeItsChildRuns)
{
    // Several at once: the spawn thread takes them in turn, each on its own pty.
    constexpr int kSessions = 4;
    std::vector<std::unique_ptr<TerminalSession>> sessions;
    // Sized in full before the loop, since the handlers refer to the vectors and write by index.
    // The index is captured by value because the loop variable is gone by the time they run.
    std::vector<bool> started(kSessions, false);
    std::vector<bool> finished(kSessions, false);
    for (int i = 0; i < kSessions; ++i) {
        auto session = std::make_unique<TerminalSession>();
        QObject::connect(session.get(), &TerminalSession::processStarted, [&, i] { started[i] = true; });
        QObject::connect(session.get(), &TerminalSession::processFinished, [&, i] { finished[i] = true; });
        // The environment is passed as a function that may be called after this iteration has
        // ended, so it too holds its own copy of i.
        session->startProcessInBackground(
            "/bin/sh", {"-c", "read -r line; stty size; printf 'got %s as %s\\n' \"$line\" \"$MARK\""},
            [i] { return kEnvironment + QStringList{QString("MARK=built-%1").arg(i)}; }, std::nullopt);
        EXPECT_TRUE(session->isProcessStarting());
        EXPECT_EQ(session->processId(), 0) << "not known before the spawn reports back";
        // Before the child exists: the size and the typed line wait for its pty.
        EXPECT_TRUE(session->resize(7 + i, 41));
        session->sendInput("line-" + QByteArray::number(i) + "\n");
        // Moves only the pointer; the session keeps its address, so its connections stay valid.
        sessions.push_back(std::move(session));
    }
    // Waiting in index order costs nothing extra: while one session is awaited the loop also
    // delivers the reports of the others.
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitUntil([&] { return finished[i]; }, 10s));
        EXPECT_TRUE(started[i]);
        EXPECT_FALSE(sessions[i]->isProcessStarting());
        EXPECT_GT(sessions[i]->processId(), 0);
        const QString text = screenText(*sessions[i]);
        EXPECT_TRUE(text.contains(QString("%1 41").arg(7 + i))) << text.toStdString();
        // arg() fills both places marked %1, so session 2 must show "got line-2 as built-2".
        EXPECT_TRUE(text.contains(QString("got line-%1 as built-%1").arg(i))) << text.toStdString();
    }
}

TEST(PtySession, ABackgroundStartThatCannotRunItsProgramStillShowsWhy)
{
    QTemporaryDir dir;
    TerminalSession session;
    session.resize(24, 300);
    std::optional<std::optional<int>> code;
    QObject::connect(&session, &TerminalSession::processFinished, [&](std::optional<int> exit) { code = exit; });
    // The call has no result to check: a program that cannot be run is reported through the same
    // exit code and message as after a direct start.
    session.startProcessInBackground(dir.filePath("nothing"), {}, [] { return kEnvironment; }, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return code.has_value(); }, 10s));
    EXPECT_EQ(*code, 127);
    EXPECT_TRUE(screenText(session).contains("cannot run " + dir.filePath("nothing")));
}

TEST(PtySession, TerminatingABackgroundStartEndsItsChildOnceKnown)
{
    TerminalSession session;
    bool finished = false;
    // Starts as 0 so that the empty value expected below can only come from the report.
    std::optional<int> code = 0;
    QObject::connect(&session, &TerminalSession::processFinished, [&](std::optional<int> exit) {
        finished = true;
        code = exit;
    });
    // An ignored hang-up stays ignored across exec, so closing the pty would not end the sleep.
    // Only a signal sent to the child can, and a lost request would leave the test waiting out the
    // 30 seconds.
    session.startProcessInBackground("/bin/sh", {"-c", "trap '' HUP; exec sleep 30"}, [] { return kEnvironment; },
                                     std::nullopt);
    // The event loop has not run since the start, so the session knows no pid yet and has to
    // remember the request until it does.
    session.terminate();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10s)) << "the sleep was signalled, not waited for";
    EXPECT_EQ(code, std::nullopt) << "ended by a signal";
    EXPECT_FALSE(session.isProcessRunning());
}

TEST(PtySession, ADroppedBackgroundStartStillReapsItsChild)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool letTheSpawnFinishUnseen; // the report is posted but never delivered
    };
    // The first case drops the session while the spawn may still be under way; the second drops it
    // when the child is known to run but its session has not been told.
    for (const Case& c : {Case{"dropped at once", false}, Case{"dropped before the report", true}}) {
        SCOPED_TRACE(c.name);
        // Gives each case a file of its own, such as dropped-at-once, so the second cannot read
        // the pid left by the first.
        const QString pidFile = dir.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
        auto session = std::make_unique<TerminalSession>();
        session->startProcessInBackground(
            "/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; trap 'exit 4' HUP; while :; do sleep 0.05; done"},
            [] { return kEnvironment; }, std::nullopt);
        auto reported = std::make_shared<std::atomic<int>>(-2);
        session->setExitAfterDropHandler([reported](std::optional<int> code) { *reported = code.value_or(-1); });
        if (c.letTheSpawnFinishUnseen) {
            // No event loop: the report waits in the queue while the child runs far enough to
            // write its pid.
            const auto deadline = std::chrono::steady_clock::now() + zenquil::testing::scaledDeadline(10s);
            // QFileInfo keeps the size it has read, so a new one is made on each pass. A file that
            // does not exist yet has size 0 and keeps the loop going.
            while (QFileInfo(pidFile).size() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        }
        session.reset();
        // Any report will do: a child hung up before its trap was set dies by the signal and gives
        // -1, a later one exits with 4.
        ASSERT_TRUE(waitUntil([&] { return *reported != -2; }, 10s)) << "the drop was reported";
        QFile file(pidFile);
        // A child hung up at once may have made the file without writing to it yet.
        const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        if (!written.isEmpty()) {
            const pid_t pid = pid_t(written.toInt());
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(waitUntil([&] { return zenquil::testing::processEnded(pid); }));
        } else {
            EXPECT_FALSE(c.letTheSpawnFinishUnseen) << "that child had time to run";
        }
    }
}

TEST(PtySession, OutputWrittenBeforeABackgroundStartReportsIsShownByTheReport)
{
    TerminalSession session;
    QString textAtReport;
    // Read inside the handler, so the waiting output must have been parsed before processStarted
    // is emitted and not merely soon after it.
    QObject::connect(&session, &TerminalSession::processStarted, [&] { textAtReport = screenText(session); });
    session.startProcessInBackground("/bin/sh", {"-c", "printf 'ready\\n'; exec sleep 30"},
                                     [] { return kEnvironment; }, std::nullopt);
    // No event loop meanwhile: the child starts and writes while nobody reads its pty.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(waitUntil([&] { return session.processId() > 0; }, 10s));
    EXPECT_TRUE(textAtReport.contains("ready")) << textAtReport.toStdString();
    session.terminate();
}

namespace {

// "1\r\n2\r\n..." as seq prints it through the pty.
QByteArray seqThroughPty(int last)
{
    QByteArray out;
    for (int i = 1; i <= last; ++i)
        out += QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

TEST(PtyOutput, AFloodArrivesWholeInOrderAndBeforeTheEnd)
{
    // More than the reader holds before it stops reading, so the child is held back and
    // deliveries span several turns.
    constexpr int kLast = 900000;
    // The numbers up to 900,000 have 5,288,895 digits, and two bytes for each line end bring the
    // stream to 7,088,895 bytes. The next line makes sure that this is still more than the buffer
    // holds.
    const QByteArray expected = seqThroughPty(kLast);
    ASSERT_GT(expected.size(), PtyProcess::kMaxBufferedOutput);
    enum class Reader { Append, Emulator, HalfEachTime };
    for (Reader reader : {Reader::Append, Reader::Emulator, Reader::HalfEachTime}) {
        SCOPED_TRACE(reader == Reader::Emulator       ? "read by an emulator"
                     : reader == Reader::HalfEachTime ? "read half a chunk at a time, the rest left for later"
                                                      : "read by a plain append");
        PtyProcess process;
        TerminalEmulator emulator(24, 80, 1000); // slower than the pty: the reader fills up
        QByteArray received;
        qsizetype largest = 0;
        process.onOutput = [&](QByteArrayView chunk) {
            // The handler returns how many bytes it took, and the rest is offered again later.
            // Rounding up takes at least one byte of a non-empty chunk, 1 of 1 or 3 of 5, so the
            // stream cannot stall.
            const qsizetype took = reader == Reader::HalfEachTime ? (chunk.size() + 1) / 2 : chunk.size();
            received.append(chunk.first(took));
            // Measures the chunk as offered, not the part taken, because the limit checked below
            // is on what one delivery may hold.
            largest = std::max(largest, chunk.size());
            if (reader == Reader::Emulator)
                emulator.write(chunk);
            return took;
        };
        int ended = 0;
        // -1 marks a report that has not come, which 0 could not do as it might also mean that no
        // bytes arrived.
        qsizetype receivedAtEnd = -1;
        qsizetype receivedAtFinish = -1;
        QObject::connect(&process, &PtyProcess::outputEnded, [&] {
            ++ended;
            receivedAtEnd = received.size();
        });
        QObject::connect(&process, &PtyProcess::finished, [&] { receivedAtFinish = received.size(); });
        PtyProcess::Options options;
        options.executable = "/usr/bin/seq";
        options.arguments = {"1", QString::number(kLast)};
        options.environment = kEnvironment;
        ASSERT_EQ(process.start(options), 0);
        // Waits for both reports, since nothing here fixes which of them comes first.
        ASSERT_TRUE(waitUntil([&] { return receivedAtFinish >= 0 && ended > 0; }, 30s));
        EXPECT_EQ(receivedAtFinish, expected.size()) << "everything came before the exit report";
        EXPECT_EQ(receivedAtEnd, expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 7 MB.
        EXPECT_TRUE(received == expected) << "bytes lost, doubled or reordered";
        EXPECT_EQ(ended, 1);
        EXPECT_LE(largest, PtyProcess::kMaxReadPerTurn) << "no chunk is larger than one turn's share";
    }
}

TEST(PtyOutput, DroppingOrTerminatingMidStreamLeavesNothingBehind)
{
    struct Case {
        const char* name;
        bool drop;           // else terminate
        bool insideCallback; // from the output handler itself, else from the event loop
    };
    const std::vector<Case> cases{
        {"drop from the output handler", true, true},
        {"drop between deliveries", true, false},
        {"terminate from the output handler", false, true},
        {"terminate between deliveries", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = std::make_unique<PtyProcess>();
        qint64 received = 0;
        bool finished = false;
        QObject::connect(process.get(), &PtyProcess::finished, [&] { finished = true; });
        // Shared with the handler because it is called after the process object has been
        // destroyed. For a drop it takes the place of finished, which the destroyed object can no
        // longer emit.
        auto reaped = std::make_shared<std::atomic<bool>>(false);
        process->onExitAfterDrop = [reaped](std::optional<int>) { *reaped = true; };
        // In the first case this handler destroys the object that is calling it. After that it
        // reads only chunk, its own by-value parameter, and no longer touches what it captured.
        process->onOutput = [&](QByteArrayView chunk) -> qsizetype {
            received += chunk.size();
            // Acts only after 1,048,576 bytes, when the stream is well under way.
            if (!c.insideCallback || received < (1 << 20))
                return chunk.size();
            if (c.drop)
                process.reset();
            else
                process->terminate();
            return chunk.size();
        };
        PtyProcess::Options options;
        options.executable = "/usr/bin/yes";
        options.arguments = {"a line of output that never ends"};
        options.environment = kEnvironment;
        ASSERT_EQ(process->start(options), 0);
        // Copied now, because the process object may be gone when the pid is checked.
        const pid_t pid = process->pid();
        if (c.insideCallback) {
            ASSERT_TRUE(waitUntil([&] { return !process || finished || received >= (1 << 20); }, 10s));
        } else {
            ASSERT_TRUE(waitUntil([&] { return received >= (1 << 20); }, 10s));
            if (c.drop)
                process.reset();
            else
                process->terminate();
        }
        if (c.drop) {
            EXPECT_TRUE(waitUntil([&] { return reaped->load(); }, 10s)) << "the child was reaped";
        } else {
            EXPECT_TRUE(waitUntil([&] { return finished; }, 10s));
            // Taken once the exit is reported. The wait that follows goes on turning the event
            // loop, so a late delivery would raise the count.
            const qint64 atEnd = received;
            EXPECT_TRUE(waitUntil([&] { return zenquil::testing::processEnded(pid); }));
            EXPECT_EQ(received, atEnd) << "nothing delivered after the close";
        }
        EXPECT_TRUE(waitUntil([&] { return zenquil::testing::processEnded(pid); }));
    }
}

namespace {

// yes does not stop by itself, so the buffer is certain to fill however slowly the output is
// taken.
PtyProcess::Options floodOptions()
{
    PtyProcess::Options options;
    options.executable = "/usr/bin/yes";
    options.arguments = {"a line of output that never ends"};
    options.environment = kEnvironment;
    return options;
}

} // namespace

TEST(PtyOutput, OutputLeftAtTheExitIsParsedInTurnsAndReportedAfterIt)
{
    // Quick to write, costly to parse: most of it still waits when the child is reaped.
    QByteArray stream;
    // Each round is 10 bytes: a letter, a sequence asking to repeat it 65,535 times, and a digit.
    // The 30,000 bytes thus ask for some 196 million characters, which is what makes so short a
    // stream slow to parse.
    for (int i = 0; i < 3000; ++i)
        stream += "a\x1b[65535b" + QByteArray::number(i % 10);
    // Written at a fixed place at the very end, so a screen captured before the last bytes were
    // parsed lacks it.
    stream += "\x1b[5;5HLAST";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("stream"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(stream) == stream.size());
    file.close();

    TerminalOutputScheduler scheduler;
    scheduler.setBudget(std::chrono::nanoseconds::zero()); // one slice a turn
    TerminalSession session;
    session.setOutputScheduler(&scheduler);
    std::map<quint64, int> slicesByTurn;
    // Counts content changes under the number of the turn they fall in, which shows both how many
    // turns the parsing took and whether one turn did more than a slice.
    QObject::connect(&session, &TerminalSession::contentChanged, [&] { ++slicesByTurn[scheduler.turnCount()]; });
    bool finished = false;
    QString textAtExit;
    QObject::connect(&session, &TerminalSession::processFinished, [&](std::optional<int> code) {
        EXPECT_EQ(code, 0);
        finished = true;
        textAtExit = screenText(session);
    });
    ASSERT_GT(session.startProcess("/bin/cat", {file.fileName()}, kEnvironment, std::nullopt), 0);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60s));

    // The expected screen comes from writing the same bytes in one go. The size and scrollback
    // limit have to match the session's, and the stream has no line feeds that the pty would
    // expand to CR LF.
    TerminalEmulator whole(session.rows(), session.columns(), ScrollbackLimit().effectiveLines());
    whole.write(stream);
    EXPECT_EQ(textAtExit, screenText(whole)) << "the exit is reported once the screen is what all of it gives";
    EXPECT_GT(slicesByTurn.size(), 10u) << "the stream is costly enough to take many slices";
    for (const auto& [turn, slices] : slicesByTurn)
        EXPECT_LE(slices, 1) << "turn " << turn << " parsed more than its slice";
}

TEST(PtyOutput, WhatWaitsUnparsedStaysWithinTheCapAndTheReaderGoesOnOnceParsed)
{
    // Nothing is parsed while the first scheduler is stopped: the reader has to stop at the cap.
    TerminalOutputScheduler stalled;
    // Stopped before the process starts, so the buffer fills from the first byte on.
    stalled.stop();
    TerminalOutputScheduler running;
    PtyProcess process;
    process.setOutputScheduler(&stalled);
    qsizetype received = 0;
    qsizetype mostWaiting = 0;
    process.onOutput = [&](QByteArrayView chunk) {
        received += chunk.size();
        // Sampled within the handler to catch a peak between the checks made outside it.
        mostWaiting = std::max(mostWaiting, process.waitingOutput());
        return chunk.size();
    };
    ASSERT_EQ(process.start(floodOptions()), 0);
    ASSERT_TRUE(waitUntil([&] { return process.isReaderPaused(); }, 10s)) << "the reader never stopped";
    const qsizetype waitingAtPause = process.waitingOutput();
    // The upper bound shows that the cap holds, the lower one that the reader did not give up long
    // before it.
    EXPECT_LE(waitingAtPause, PtyProcess::kMaxBufferedOutput);
    EXPECT_GT(waitingAtPause, PtyProcess::kMaxBufferedOutput / 2);
    const qsizetype receivedAtPause = received;

    process.setOutputScheduler(&running);
    // At most one buffer's worth was waiting at the pause, so four more can only arrive if the
    // reader takes up reading again.
    ASSERT_TRUE(waitUntil([&] { return received > receivedAtPause + 4 * PtyProcess::kMaxBufferedOutput; }, 10s))
        << "the reader did not go on";
    EXPECT_LE(mostWaiting, PtyProcess::kMaxBufferedOutput);
    EXPECT_LE(process.waitingOutput(), PtyProcess::kMaxBufferedOutput);
}

TEST(PtyOutput, AStoppedSchedulerParsesNothingMoreAndTheReaderStopsReading)
{
    TerminalOutputScheduler scheduler;
    TerminalSession flooding;
    flooding.setOutputScheduler(&scheduler);
    qsizetype parsed = 0;
    QObject::connect(&flooding, &TerminalSession::contentChanged, [&] { ++parsed; });
    ASSERT_GT(flooding.startProcess("/usr/bin/yes", {"flood"}, kEnvironment, std::nullopt), 0);
    // Waits until parsing is clearly under way, so that the standstill after stop() means
    // something.
    ASSERT_TRUE(waitUntil([&] { return parsed > 20; }, 10s));
    scheduler.stop();
    const qsizetype atStop = parsed;
    const pid_t pid = flooding.processId();
    // The child is held back by the full pty; finishing the loop's turns parses nothing.
    ASSERT_TRUE(zenquil::testing::finishQueuedTurns(5));
    EXPECT_EQ(parsed, atStop);
    EXPECT_FALSE(zenquil::testing::processEnded(pid));
}

TEST(PtyOutput, APaneThatPrintsOneLineIsShownWhileItsNeighbourFloods)
{
    TerminalOutputScheduler scheduler;
    TerminalSession flooding;
    flooding.setOutputScheduler(&scheduler);
    qsizetype flooded = 0;
    QObject::connect(&flooding, &TerminalSession::contentChanged, [&] { ++flooded; });
    ASSERT_GT(flooding.startProcess("/usr/bin/yes", {"flood"}, kEnvironment, std::nullopt), 0);
    // The flood has to be running before the quiet pane starts, or its line might be shown without
    // any competition.
    ASSERT_TRUE(waitUntil([&] { return flooded > 20; }, 10s));

    ShellSession quiet("printf 'the one line\\n'; exec sleep 30");
    quiet.session.setOutputScheduler(&scheduler);
    ASSERT_TRUE(quiet.waitForText("the one line"));
    // Shows that the line got its turn during the flood and not after it.
    EXPECT_TRUE(flooding.isProcessRunning());
}

TEST(PtyOutput, OutputRightAfterAKeyIsParsedWithoutWaitingForATurn)
{
    TerminalOutputScheduler scheduler;
    // cat gets nothing until a line is complete and no Enter is sent, so the k on the screen can
    // only be the terminal's own echo.
    ShellSession s("exec cat");
    s.session.setOutputScheduler(&scheduler);
    bool sawEcho = false;
    bool echoInTurn = false;
    quint64 turnsAtKey = 0;
    QObject::connect(&s.session, &TerminalSession::contentChanged, [&] {
        if (screenText(s.session).contains("k")) {
            // Both values are read while the change is being announced, as they describe that one
            // parse and may differ by the time the wait returns.
            sawEcho = s.session.isEcho();
            echoInTurn = scheduler.turnCount() != turnsAtKey;
        }
    });
    // Read right before the key with no event loop in between. An unchanged count when the k
    // appears means it was parsed outside a turn.
    turnsAtKey = scheduler.turnCount();
    s.session.sendCharacter(U'k');
    ASSERT_TRUE(waitUntil([&] { return screenText(s.session).contains("k"); }));
    EXPECT_TRUE(sawEcho) << "the echo was not marked for drawing at once";
    EXPECT_FALSE(echoInTurn) << "the echo waited for the scheduler's turn";
}
