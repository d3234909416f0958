/*
 * Checks how installed command-line tools are found: a tool maps to a program name, and a probe
 * asks a shell whether that program exists. The first two tests pass in a runner of their own, a
 * coroutine that records what it is asked, so they need no real shell. The others call
 * processProbe() with scripts that play the shell, or with the real /bin/sh. The answer is a plain
 * bool, so a missing shell, a time-out and a tool not found all read as false.
 */
#include "Platform/Process/HarnessDetector.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "Support/Async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::writeScript;

TEST(HarnessDetector, RunnerIsAskedForEachToolsProgram)
{
    struct Case {
        Harness harness;
        QString program;
    };
    // The runner gets "$SHELL" as literal text; the path of the shell to ask travels separately as
    // its first argument.
    const std::vector<Case> cases{{Harness::Claude, "claude"}, {Harness::Cursor, "agent"}, {Harness::Shell, "$SHELL"}};
    for (const Case& c : cases) {
        QStringList calls;
        auto runner = [&calls](QString shell, QString program) -> QCoro::Task<bool> {
            calls.append(shell + "|" + program);
            co_return true;
        };
        EXPECT_TRUE(QCoro::waitFor(HarnessDetector::isInstalled(c.harness, "/my/shell", runner)));
        EXPECT_EQ(calls, QStringList{"/my/shell|" + c.program});
    }
}

TEST(HarnessDetector, BulkCheckProbesTheFourAgentToolsAtOnce)
{
    QStringList programs;
    int running = 0;
    int mostAtOnce = 0;
    auto runner = [&](QString, QString program) -> QCoro::Task<bool> {
        programs.append(program);
        mostAtOnce = std::max(mostAtOnce, ++running);
        // The pause holds each probe open while the others start, so running climbs to 4 before
        // the first one lowers it. Probes run one after another would leave mostAtOnce at 1.
        co_await sleepFor(20ms);
        --running;
        co_return program == "opencode";
    };
    const HarnessSet installed = QCoro::waitFor(HarnessDetector::detectInstalled("/bin/sh", runner));
    EXPECT_EQ(installed, HarnessSet{Harness::OpenCode});
    EXPECT_EQ(programs, (QStringList{"claude", "codex", "agent", "opencode"})) << "the shell is never probed";
    EXPECT_EQ(mostAtOnce, 4);
}

TEST(HarnessDetector, ProbeNeedsExitZeroAndSomeOutput)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray script;
        bool expected;
    };
    // Exit status and output must both be right: status 1 fails in spite of its text, and status 0
    // fails on blank or undecodable output. Greeting lines before the path do no harm.
    const std::vector<Case> cases{
        {"found, after a greeting, with the expected arguments",
         "echo 'Welcome back!'\n"
         "[ \"$1\" = -i ] && [ \"$2\" = -c ] && [ \"$3\" = 'which claude' ] && echo /opt/bin/claude",
         true},
        {"not-found text with status 1", "echo 'claude not found'\nexit 1", false},
        {"status 0 without output", "exit 0", false},
        {"status 0 with blank output", "printf ' \\n\\t\\n'", false},
        {"output that is not UTF-8", "printf '\\377\\376/bin/claude\\n'", false},
        {"noise on stderr is ignored", "echo warn >&2\necho /bin/claude", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString shell = writeScript(dir.path(), QString("shell%1").arg(index++), c.script);
        EXPECT_EQ(QCoro::waitFor(HarnessDetector::processProbe(shell, "claude")), c.expected) << c.name;
    }
    EXPECT_FALSE(QCoro::waitFor(HarnessDetector::processProbe(dir.filePath("no-such-shell"), "claude")));
}

TEST(HarnessDetector, RealShellFindsProgramsOnItsPath)
{
    EXPECT_TRUE(QCoro::waitFor(HarnessDetector::processProbe("/bin/sh", "sh")));
    EXPECT_FALSE(QCoro::waitFor(HarnessDetector::processProbe("/bin/sh", "zenquil-no-such-tool-4711")));
}

TEST(HarnessDetector, HangingShellTimesOutWithItsWholeGroup)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    // Ignores SIGTERM like an interactive zsh, and leaves a child that ignores it too.
    const QString shell = writeScript(dir.path(), "stuck-shell",
                                      "trap '' TERM\n"
                                      "sleep 1000 &\n"
                                      "echo $! > '" + pidFile.toUtf8() + "'\n"
                                      "echo /bin/claude\n"
                                      "wait");
    HarnessDetector::ProbeLimits limits;
    limits.timeout = 200ms;
    limits.killGrace = 50ms;
    // The script prints a path like a successful probe, so false has to come from the time-out and
    // not from lack of output.
    EXPECT_FALSE(QCoro::waitFor(HarnessDetector::processProbe(shell, "claude", limits)));
    const pid_t child = zenquil::testing::readFile(pidFile).trimmed().toInt();
    // A missing or empty pid file reads as 0, and processEnded(0) would hold at once because /proc
    // has no entry 0, so the check below needs a real pid.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(zenquil::testing::waitUntil([&] { return zenquil::testing::processEnded(child); }, 2s));
}
