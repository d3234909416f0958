/*
 * Runs the `gh` runner with small shell scripts in place of the real program and checks how a run
 * becomes a result. The runner finds the executable, starts it with a prepared environment, feeds
 * stdin while it drains stdout and stderr, and then classifies the end. A cancel, a timeout or a
 * failed start leaves no exit code. Otherwise the exit status is judged before the beginning of
 * stderr, and input that could not be written gives way to a failure status.
 */
#include "Platform/GitHub/GitHubCLIRunner.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::writeScript;

QByteArray repeated(char c, qsizetype n)
{
    return QByteArray(n, c);
}

// Gives a test its own home with folders for scripts and for the system path settings. The fakes
// are all written as "gh" into the same bin folder, so a later one replaces the earlier, and a
// test has to finish with one before it makes the next.
class GitHubCLIRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = home.path(QStringLiteral("bin"));
        etc = home.path(QStringLiteral("etc"));
        empty = home.path(QStringLiteral("empty"));
        QDir().mkpath(bin);
        QDir().mkpath(etc);
        QDir().mkpath(empty);
        // The system search path is a folder of our own, never the machine's: a real `gh`
        // must not answer these tests.
        ASSERT_TRUE(testing::writeFile(etc + QStringLiteral("/paths"), empty.toUtf8() + "\n"));
    }

    // The environment is passed in whole, so a test decides by leaving a variable out that it is
    // not set. The etc folder is the fixture's, which keeps the lookup inside folders the test
    // controls.
    GitHubCLIRunner runner(QMap<QString, QString> environment)
    {
        GitHubCLIRunner::Options options;
        options.etcDirectory = etc;
        return GitHubCLIRunner(environment, options);
    }

    // A runner whose `gh` is the given script body.
    GitHubCLIRunner fakeGh(const QByteArray& body)
    {
        const QString gh = writeScript(bin, QStringLiteral("gh"), body);
        // GH_PATH leads straight to the script. PATH is there for the script's own sake, which
        // needs tools such as cat, head and sleep.
        return runner({{QStringLiteral("GH_PATH"), gh}, {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
    }

    static GitHubCLIResult run(GitHubCLIRunner& r, std::optional<QByteArray> input = std::nullopt,
                               std::chrono::milliseconds timeout = 10s, CancelToken token = {},
                               QStringList arguments = {QStringLiteral("api"), QStringLiteral("graphql")})
    {
        // waitFor runs an event loop until the task is done, so timers set by a test still fire
        // during this blocking call.
        return QCoro::waitFor(r.run(std::move(arguments), std::move(input), timeout, std::move(token)));
    }

    testing::ScopedTestHome home;
    QString bin, etc, empty;
};

TEST_F(GitHubCLIRunnerTest, ResolvesGhPathWhenUsableElseTheFirstGhAlongPath)
{
    const QString first = home.path(QStringLiteral("first"));
    const QString second = home.path(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    const QString onPath = writeScript(second, QStringLiteral("gh"), "exit 0");
    const QString chosen = writeScript(bin, QStringLiteral("my-gh"), "exit 0");
    const QString notExecutable = bin + QStringLiteral("/plain");
    ASSERT_TRUE(testing::writeFile(notExecutable, "exit 0\n"));
    QDir().mkpath(first + QStringLiteral("/gh")); // a folder named gh is skipped

    struct Case {
        const char* name;
        std::optional<QString> ghPath;
        std::optional<QString> path;
        std::optional<QString> expected;
    };
    // The leading "::" and the trailing ":" make empty pieces. By shell custom an empty piece
    // means the current folder, so they have to be skipped and not searched. The folder "first"
    // comes before "second", but its "gh" is a folder, which leaves the script in "second".
    const QString path = QStringLiteral("::%1:%2:").arg(first, second);
    // A GH_PATH that cannot be used is no error; the search goes on along PATH. With no PATH
    // either, just the empty system folder is left, and nothing is found.
    const std::vector<Case> cases{
        {"usable GH_PATH wins", chosen, path, chosen},
        {"GH_PATH naming a folder", bin, path, onPath},
        {"GH_PATH naming a missing file", bin + QStringLiteral("/missing"), path, onPath},
        {"GH_PATH without execute permission", notExecutable, path, onPath},
        {"empty PATH pieces are skipped", std::nullopt, path, onPath},
        {"no PATH and no GH_PATH", std::nullopt, std::nullopt, std::nullopt},
        {"unusable GH_PATH and no PATH", notExecutable, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> environment;
        if (c.ghPath)
            environment.insert(QStringLiteral("GH_PATH"), *c.ghPath);
        if (c.path)
            environment.insert(QStringLiteral("PATH"), *c.path);
        EXPECT_EQ(runner(environment).resolveExecutable(), c.expected);
    }

    // The whole result is compared: the input was never offered to a process, so it does not count
    // as an input failure.
    GitHubCLIRunner missing = runner({});
    const GitHubCLIResult result = run(missing, QByteArray("input"));
    EXPECT_EQ(result, (GitHubCLIResult{{}, std::nullopt, GitHubCLIFailure::MissingExecutable, {}, std::nullopt}));
}

TEST_F(GitHubCLIRunnerTest, TheEnvironmentIsSanitisedOnceAndPromptsAreAlwaysOff)
{
    GitHubCLIRunner r = runner({{QStringLiteral("PATH"), QStringLiteral("/usr/bin")},
                                {QStringLiteral("GH_PROMPT_DISABLED"), QStringLiteral("0")},
                                {QStringLiteral("ZENQUIL_PROBE"), QStringLiteral("a=b")}});
    // The system folder is added behind the given PATH, so the caller's own folders are searched
    // first. TERM was not given and is filled in.
    EXPECT_EQ(r.environment().value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:") + empty);
    EXPECT_EQ(r.environment().value(QStringLiteral("ZENQUIL_PROBE")), QStringLiteral("a=b"));
    EXPECT_EQ(r.environment().value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));

    // The fake prints its variables, the number of its arguments and each argument in brackets, so
    // lost, split or expanded arguments would be visible in the output.
    GitHubCLIRunner gh = fakeGh(R"(printf '%s|%s|%s\n' "$GH_PROMPT_DISABLED" "$TERM" "$#"; for a in "$@"; do printf '[%s]' "$a"; done)");
    const GitHubCLIResult result =
        run(gh, std::nullopt, 10s, {}, {QStringLiteral("api"), QStringLiteral("-f"), QStringLiteral("q=$(touch x) 'a b'")});
    EXPECT_EQ(result.failure, std::nullopt);
    // "$(touch x)" arrives as plain text and as part of a single argument, because no shell reads
    // the command line on its way to the child.
    EXPECT_EQ(result.standardOutput, QByteArray("1|xterm-256color|3\n[api][-f][q=$(touch x) 'a b']"));
}

TEST_F(GitHubCLIRunnerTest, OutcomesAreClassifiedByStatusThenByTheStderrPrefix)
{
    // 1,100 bytes push the marker that follows beyond the first 1,024 bytes of stderr, the part
    // used for classification.
    const QByteArray padding = repeated('x', 1100);
    struct Case {
        const char* name;
        QByteArray script;
        std::optional<int> exitCode;
        std::optional<GitHubCLIFailure> failure;
        QByteArray standardOutput;
        QString stderrPrefix;
    };
    // Statuses 4 and 2 decide by themselves, so "timeout" in the text does not turn status 4 into
    // a network failure. For the other failures the text is searched for network markers, and
    // without one the result is an API failure. A child killed by a signal has no status, so the
    // signal's number takes its place: "kill -9" gives 9.
    const std::vector<Case> cases{
        {"success", "echo '{\"data\":1}'; echo warn >&2", 0, std::nullopt, "{\"data\":1}\n", "warn\n"},
        {"status 4 is authentication even with a network word", "echo 'timeout' >&2; exit 4", 4,
         GitHubCLIFailure::Authentication, "", "timeout\n"},
        {"status 2 is cancelled without a cancel", "exit 2", 2, GitHubCLIFailure::Cancelled, "", ""},
        {"no such host", "echo 'dial tcp: lookup api.github.com: no such host' >&2; exit 1", 1,
         GitHubCLIFailure::Network, "", "dial tcp: lookup api.github.com: no such host\n"},
        {"markers ignore case", "printf 'TLS handshake failed' >&2; exit 1", 1, GitHubCLIFailure::Network, "",
         "TLS handshake failed"},
        {"x509", "printf 'x509: certificate signed by unknown authority' >&2; exit 3", 3, GitHubCLIFailure::Network,
         "", "x509: certificate signed by unknown authority"},
        {"no marker is api", "printf 'HTTP 422: Validation Failed' >&2; exit 1", 1, GitHubCLIFailure::Api, "",
         "HTTP 422: Validation Failed"},
        {"a marker past byte 1,024 does not count", "printf '" + padding + " connection refused' >&2; exit 1", 1,
         GitHubCLIFailure::Api, "", QString::fromLatin1(padding.left(1024))},
        {"killed by a signal: its number, then the text", "echo partial; kill -9 $$", 9, GitHubCLIFailure::Api,
         "partial\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitHubCLIRunner gh = fakeGh(c.script);
        const GitHubCLIResult result = run(gh);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.stderrPrefix, c.stderrPrefix);
        EXPECT_EQ(result.inputFailure, std::nullopt);
    }
}

TEST_F(GitHubCLIRunnerTest, ACharacterCutAtByte1024IsDroppedAndTheFailureStillClassified)
{
    // "é" takes bytes 1,024 and 1,025: the prefix ends before it.
    const QByteArray text = "connection reset by peer " + repeated('y', 1023 - 25) + "\xc3\xa9 tail";
    ASSERT_EQ(text.indexOf("\xc3"), 1023);
    const QString file = home.path(QStringLiteral("stderr.txt"));
    ASSERT_TRUE(testing::writeFile(file, text));
    // The script copies the bytes from a file, so shell quoting cannot alter them.
    GitHubCLIRunner gh = fakeGh("cat '" + file.toUtf8() + "' >&2; exit 1");
    const GitHubCLIResult result = run(gh);
    EXPECT_EQ(result.failure, GitHubCLIFailure::Network);
    EXPECT_EQ(result.stderrPrefix, QString::fromUtf8(text.left(1023)));

    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // Decoding stops at the first byte that is not valid UTF-8 and puts in no replacement
    // character. The bytes ed a0 80 would be U+D800, a surrogate, and f4 90 80 80 would be
    // U+110000, one past the last code point. The literal "ab\xff" is kept apart from "cd", as the
    // compiler would otherwise read c and d as more hex digits.
    const std::vector<Case> cases{
        {"whole text", "gr\xc3\xbc\xc3\x9f", QString::fromUtf8("gr\xc3\xbc\xc3\x9f")},
        {"cut four-byte character", "ok \xf0\x9f\x98", QStringLiteral("ok ")},
        {"invalid byte in the middle ends the prefix", "ab\xff" "cd", QStringLiteral("ab")},
        {"overlong form", "a\xc0\xaf", QStringLiteral("a")},
        {"surrogate", "a\xed\xa0\x80", QStringLiteral("a")},
        {"beyond U+10FFFF", "a\xf4\x90\x80\x80", QStringLiteral("a")},
        {"only the first 1,024 bytes", repeated('z', 2000), QString(1024, u'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GitHubCLIRunner::decodeStderrPrefix(c.bytes), c.expected);
    }
}

TEST_F(GitHubCLIRunnerTest, InputIsPipedOnlyWhenGivenAndAnUnwrittenInputIsAFailure)
{
    // The script first tells whether stdin is a pipe and then reads it to the end, so a stdin that
    // never closes would show up as a timeout.
    const QByteArray reportStdin = "if [ -p /dev/stdin ]; then echo pipe; else echo none; fi; cat";
    {
        SCOPED_TRACE("no input: no pipe");
        GitHubCLIRunner gh = fakeGh(reportStdin);
        const GitHubCLIResult result = run(gh);
        EXPECT_EQ(result.standardOutput, QByteArray("none\n"));
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_EQ(result.inputFailure, std::nullopt);
    }
    {
        SCOPED_TRACE("empty input: a pipe closed at once");
        GitHubCLIRunner gh = fakeGh(reportStdin);
        // An empty array is not the same as no input: it still gets a pipe, which must be closed
        // at once for cat to finish.
        const GitHubCLIResult result = run(gh, QByteArray());
        EXPECT_EQ(result.standardOutput, QByteArray("pipe\n"));
        EXPECT_EQ(result.failure, std::nullopt);
    }
    {
        SCOPED_TRACE("input larger than a pipe is echoed whole");
        // 300 KiB is more than a pipe holds in either direction. Writing all the input before
        // reading would lock up: cat stops reading once its own output pipe is full.
        const QByteArray input = repeated('q', 300 * 1024);
        GitHubCLIRunner gh = fakeGh("cat");
        const GitHubCLIResult result = run(gh, input);
        EXPECT_EQ(result.standardOutput, input);
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_EQ(result.exitCode, 0);
    }
    {
        SCOPED_TRACE("status 0 without reading the input");
        // The script closes its stdin without reading. With 1 MiB the input cannot vanish
        // unnoticed in the pipe's buffer, so the write fails with EPIPE. Status 0 and the output
        // are kept beside the failure, so a caller can still see what gh answered.
        GitHubCLIRunner gh = fakeGh("exec 0<&-; echo done");
        const GitHubCLIResult result = run(gh, repeated('q', 1 << 20));
        EXPECT_EQ(result.failure, GitHubCLIFailure::StdinWrite);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, QByteArray("done\n"));
        EXPECT_EQ(result.inputFailure, (ChildProcessInputWriteFailure{ChildProcessInputWriteFailure::Stage::Write, EPIPE}));
    }
    {
        SCOPED_TRACE("a failure status wins over the unwritten input");
        // Same unwritten input, but status 4 says more about the cause, so it becomes the failure,
        // and the write error is still reported in inputFailure.
        GitHubCLIRunner gh = fakeGh("exec 0<&-; exit 4");
        const GitHubCLIResult result = run(gh, repeated('q', 1 << 20));
        EXPECT_EQ(result.failure, GitHubCLIFailure::Authentication);
        ASSERT_TRUE(result.inputFailure);
    }
}

TEST_F(GitHubCLIRunnerTest, AReplyLargerThanAPipeDoesNotStallTheChild)
{
    // 4 MiB of reply and 200 KiB of errors, far beyond the 64 KiB a pipe holds.
    GitHubCLIRunner gh = fakeGh("head -c 4194304 /dev/zero | tr '\\0' 'r'; head -c 204800 /dev/zero | tr '\\0' 'e' >&2");
    QElapsedTimer timer;
    timer.start();
    const GitHubCLIResult result = run(gh, std::nullopt, 20s);
    EXPECT_LT(timer.elapsed(), zenquil::testing::scaledDeadlineMs(10000));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.standardOutput, repeated('r', 4 << 20));
    // Just 1,024 bytes of the errors are kept, but the rest must be read all the same, or the
    // child would block on a full stderr pipe.
    EXPECT_EQ(result.stderrPrefix, QString(1024, u'e'));
}

// The pid of the fake and of a helper it started, both ignoring SIGTERM.
constexpr char kStubbornScript[] = "trap '' TERM; sleep 300 & echo $$ $!; echo oops >&2; wait; wait";

// Returns zeros if the output is not exactly two words, which the caller's check for a positive
// pid then catches.
std::pair<pid_t, pid_t> pidsOf(const QByteArray& standardOutput)
{
    const QList<QByteArray> words = standardOutput.trimmed().split(' ');
    if (words.size() != 2)
        return {0, 0};
    return {pid_t(words[0].toInt()), pid_t(words[1].toInt())};
}

TEST_F(GitHubCLIRunnerTest, AHangIsCutOffWithSigtermThenSigkillAfterTwoSeconds)
{
    GitHubCLIRunner gh = fakeGh(kStubbornScript);
    QElapsedTimer timer;
    timer.start();
    // The expected time is the 300 ms limit plus the two seconds of grace, 2,300 ms. The lower
    // bound of 2,200 leaves a little room for timer inaccuracy.
    const GitHubCLIResult result = run(gh, QByteArray("never read"), 300ms);
    const qint64 elapsed = timer.elapsed();

    EXPECT_EQ(result.failure, GitHubCLIFailure::Timeout);
    // The child dies from a signal here too, but a timeout reports no exit code, unlike a kill
    // that came from elsewhere. What it had printed up to then is kept.
    EXPECT_EQ(result.exitCode, std::nullopt);
    EXPECT_EQ(result.stderrPrefix, QStringLiteral("oops\n"));
    // SIGTERM is ignored, so only the kill after the grace ends it.
    EXPECT_GE(elapsed, 2200);
    EXPECT_LT(elapsed, zenquil::testing::scaledDeadlineMs(8000));
    const std::pair<pid_t, pid_t> pids = pidsOf(result.standardOutput);
    const pid_t shell = pids.first;
    const pid_t helper = pids.second;
    ASSERT_GT(shell, 0);
    // The helper inherits the ignored SIGTERM, so the kill has to reach the processes gh started
    // and not just gh. The helper is not the runner's own child, so its end may show a moment
    // later and is polled for.
    EXPECT_TRUE(testing::waitUntil([&] { return testing::processEnded(shell) && testing::processEnded(helper); }));
}

TEST_F(GitHubCLIRunnerTest, CancellingEndsTheRunAsCancelledWithoutStatusOrStderr)
{
    {
        SCOPED_TRACE("cancelled while running");
        // "exec" keeps the process id, so the number printed is that of the sleep itself and shows
        // whether the sleeping process was ended.
        GitHubCLIRunner gh = fakeGh("echo oops >&2; echo $$; exec sleep 120");
        CancelToken token;
        // Copies of a token share one state, so cancelling the lambda's copy also cancels the run
        // that got the other.
        QTimer::singleShot(200, [token]() mutable { token.cancel(); });
        QElapsedTimer timer;
        timer.start();
        const GitHubCLIResult result = run(gh, std::nullopt, 20s, token);
        EXPECT_LT(timer.elapsed(), zenquil::testing::scaledDeadlineMs(5000));
        EXPECT_EQ(result.failure, GitHubCLIFailure::Cancelled);
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_EQ(result.stderrPrefix, QString());
        const pid_t pid = pid_t(result.standardOutput.trimmed().toInt());
        ASSERT_GT(pid, 0);
        // No polling here: the child must already be gone when the run returns.
        EXPECT_TRUE(testing::processEnded(pid));
    }
    {
        SCOPED_TRACE("a cancel wins over the child's own outcome");
        GitHubCLIRunner gh = fakeGh("echo reply; echo warn >&2");
        CancelToken token;
        // The task is started by the call, and the cancel comes before anyone waits for it.
        // Whether or not the script has finished by then, the result must be the same.
        QCoro::Task<GitHubCLIResult> task = gh.run({}, std::nullopt, 10s, token);
        token.cancel();
        const GitHubCLIResult result = QCoro::waitFor(std::move(task));
        EXPECT_EQ(result.failure, GitHubCLIFailure::Cancelled);
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_EQ(result.stderrPrefix, QString());
    }
    {
        SCOPED_TRACE("cancelled before the run");
        // The marker is written by the script, so its absence proves that no child was started at
        // all.
        const QString marker = home.path(QStringLiteral("ran"));
        GitHubCLIRunner gh = fakeGh("touch '" + marker.toUtf8() + "'");
        CancelToken token;
        token.cancel();
        const GitHubCLIResult result = run(gh, QByteArray("x"), 10s, token);
        EXPECT_EQ(result.failure, GitHubCLIFailure::Cancelled);
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST_F(GitHubCLIRunnerTest, AGhThatCannotStartIsALaunchFailure)
{
    GitHubCLIRunner gh = fakeGh("exit 0");
    // An interpreter that does not exist makes the start itself fail.
    ASSERT_TRUE(testing::writeFile(bin + QStringLiteral("/gh"), "#!/nonexistent/interpreter\n"));
    // The file still passes the lookup, as the failure would be MissingExecutable if it did not.
    // The start then fails, and neither an exit code nor an input failure is reported.
    const GitHubCLIResult result = run(gh, QByteArray("input"));
    EXPECT_EQ(result, (GitHubCLIResult{{}, std::nullopt, GitHubCLIFailure::Launch, {}, std::nullopt}));
}

} // namespace
} // namespace zenquil
