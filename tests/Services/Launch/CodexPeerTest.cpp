/*
 * Checks the command line that PaneLauncher builds for a Codex pane against the installed codex.
 * The probe has to finish first, because the launch only reads the events it left in the cache.
 * The pane's terminal controller then holds the pending arguments and environment, which the test
 * hands to a small Python driver. The driver runs them in a pseudo-terminal and prints the screen
 * output plus a marker, and the test looks for the sign-in prompt in that text.
 */
#include "Services/Launch/CodexHookEventProbe.h"
#include "Services/Launch/PaneLauncher.h"

#include "Platform/Terminal/TerminalController.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"

#include "LaunchTestDoubles.h"
#include "support/TestDeadline.h"

#include <QFileInfo>
#include <QProcess>

#include <QCoroTask>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Runs a command in a pseudo-terminal for a while, answering the terminal queries a TUI
// waits for; prints what it showed and whether it was still running.
constexpr const char* kPtyDriver = R"(import os, pty, re, select, signal, sys, time, fcntl, termios, struct
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
deadline = time.time() + float(sys.argv[1])
out, seen, status = b"", 0, None
replies = [(rb"\x1b\]10;\?", b"\x1b]10;rgb:ffff/ffff/ffff\x1b\\"), (rb"\x1b\]11;\?", b"\x1b]11;rgb:0000/0000/0000\x1b\\"),
           (rb"\x1b\[6n", b"\x1b[1;1R"), (rb"\x1b\[c", b"\x1b[?62;22c"), (rb"\x1b\[\?u", b"\x1b[?0u")]
while time.time() < deadline and b"Sign in" not in out.replace(b"\x1b[1C", b" "):
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""
        if not data:
            break
        out += data
        for pattern, reply in replies:
            for m in re.finditer(pattern, out[seen:]):
                os.write(fd, reply)
        for m in re.finditer(rb"\x1b\[\?(\d+)\$p", out[seen:]):
            os.write(fd, b"\x1b[?" + m.group(1) + b";2$y")
        seen = len(out)
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = st
        break
sys.stdout.buffer.write(out)
if status is None:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sys.stdout.write("\n@@RUNNING@@\n")
else:
    sys.stdout.write("\n@@EXITED@@\n")
)";

TEST(CodexPeerTest, TheRealCodexAcceptsThePanesCommandLine)
{
    const QString codex = test::requirePeerCommand(QStringLiteral("codex"));
    ASSERT_FALSE(codex.isEmpty());
    testing::ScopedTestHome home;
    // This folder comes first on PATH, so the bare name codex in the pane's command is looked up
    // there before the system folders.
    const QString folder = QFileInfo(codex).absolutePath();
    const QStringList environment{QStringLiteral("HOME=") + home.home(), QStringLiteral("TERM=xterm-256color"),
                                  QStringLiteral("PATH=") + folder + QStringLiteral(":/usr/bin:/bin")};

    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    dependencies.applicationEnvironment = [environment] { return environment; };
    dependencies.codexHookEvents = [](const QStringList& env) { return CodexHookEventProbe::acceptedEvents(env); };
    // The cache is shared by the whole process, so an answer left by an earlier test could
    // otherwise stand in for this codex's own.
    CodexHookEventProbe::clearCache();
    // The real Codex answers the probes, which the launch then reads without waiting.
    const QStringList accepted = QCoro::waitFor(CodexHookEventProbe::probe(environment));
    EXPECT_TRUE(accepted.contains(QStringLiteral("SessionStart"))) << accepted.join(',').toStdString();
    // Both calls must get the same environment list; before a probe has answered, acceptedEvents
    // returns a fixed fallback instead.
    EXPECT_EQ(CodexHookEventProbe::acceptedEvents(environment), accepted);
    const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), home.home());
    PaneLauncher::AddPaneRequest request;
    request.name = QStringLiteral("codex");
    request.harness = Harness::Codex;
    const std::shared_ptr<Pane> pane = PaneLauncher(dependencies).addPane(tab, request);
    const std::shared_ptr<TerminalController> controller = pane->terminalController();
    ASSERT_TRUE(controller && controller->pendingCommandArgs());
    const QStringList command = *controller->pendingCommandArgs();
    ASSERT_EQ(command.first(), QStringLiteral("codex"));
    EXPECT_TRUE(command.join(' ').contains(QStringLiteral("hooks.SessionStart=")));
    // The trailing equals sign matters: without it, hooks.StopFailure= would match as well.
    EXPECT_TRUE(command.join(' ').contains(QStringLiteral("hooks.Stop=")));

    QProcess process;
    // Starts empty, so the driver and codex get the pane's variables rather than those of the test
    // process.
    QProcessEnvironment processEnvironment;
    for (const QString& entry : controller->pendingEnvironment().value_or(QStringList())) {
        // Splits at the first equals sign, so a value may contain more of them:
        // TERM=xterm-256color gives 4, hence TERM and xterm-256color. Entries with no name (0) or
        // no sign (-1) are skipped.
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            processEnvironment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(processEnvironment);
    process.setWorkingDirectory(home.home());
    // After -c, Python sees the seconds as argv[1] and the pane's command from argv[2] on.
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kPtyDriver),
                                                                   QString::number(40 * zenquil::testing::testTimeScale())} + command);
    // Before scaling, 60 seconds outlasts the driver's 40, leaving it time to kill codex and print
    // its marker.
    ASSERT_TRUE(process.waitForFinished(zenquil::testing::scaledDeadlineMs(60000)));
    QByteArray shown = process.readAllStandardOutput();
    // A TUI may move the cursor one column right instead of writing a space, which would split the
    // words searched for below.
    shown.replace("\x1b[1C", " ");
    EXPECT_TRUE(shown.contains("Sign in")) << shown.right(2000).toStdString();
    // Printed when the driver's loop ended without waitpid reporting an exit.
    EXPECT_TRUE(shown.contains("@@RUNNING@@")) << shown.right(2000).toStdString();
}

} // namespace
} // namespace zenquil
