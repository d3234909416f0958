#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"

#include "Platform/Process/ProcessEnvironment.h"
#include "Platform/Process/ProcessTestSupport.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <memory>
#include <thread>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::waitUntil;
using State = TerminalController::ProcessState;

namespace {

class TerminalControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    static QList<SpanAttributes> recorded(const QString& name)
    {
        QList<SpanAttributes> out;
        for (const auto& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == name)
                out.append(e.attributes);
        }
        return out;
    }
    static SpanAttributes waitForEvent(const QString& name)
    {
        waitUntil([&] { return !recorded(name).isEmpty(); }, 10s);
        const auto events = recorded(name);
        return events.isEmpty() ? SpanAttributes{} : events.first();
    }
    static bool waitForExit(const TerminalController& c)
    {
        return waitUntil([&] { return c.processState().kind() == State::Kind::Exited; }, 10s);
    }
    // Ends the child and waits, so no late report reaches the next test.
    static void finish(TerminalController& c)
    {
        c.session()->terminate();
        waitForExit(c);
    }
    static QString screenText(const TerminalController& c)
    {
        QStringList lines;
        for (int row = 0; row < c.session()->rows(); ++row)
            lines.append(c.session()->screen().line(row).text());
        return lines.join('\n').trimmed();
    }
};

} // namespace

TEST_F(TerminalControllerTest, BuildsTheLaunchFromThePendingValues)
{
    struct Case {
        const char* name;
        std::optional<QString> pendingShell;
        std::optional<QByteArray> shellVariable;
        std::optional<QStringList> commandArgs;
        QString executable;
        QString args;
        QString output; // printed by the child; empty: not checked
    };
    // /bin/true is no shell we know: the command goes to /bin/sh through a variable.
    const QString handOver = "-i -c exec /bin/sh -c 'c=$ZENQUIL_PANE_COMMAND; unset ZENQUIL_PANE_COMMAND; eval \"$c\"'";
    const std::vector<Case> cases{
        {"a command quoted for the shell", "/bin/sh", std::nullopt, QStringList{"printf", "<%s>", "it's", "a b"},
         "/bin/sh", "-i -c 'printf' '<%s>' 'it'\\''s' 'a b'", "<it's><a b>"},
        {"an empty command line", "/bin/sh", std::nullopt, QStringList{}, "/bin/sh", "-i -c ", ""},
        {"secret values never recorded", "/bin/sh", std::nullopt,
         QStringList{"true", "--api-key", "sk-live", "--header=Authorization: x"}, "/bin/sh",
         "-i -c 'true' '--api-key' '<redacted>' '--header=<redacted>'", ""},
        {"secret values never recorded behind another shell", "/bin/true", std::nullopt,
         QStringList{"agent", "--api-key", "sk-live", "--header=Authorization: x"}, "/bin/true",
         handOver + " ZENQUIL_PANE_COMMAND='agent' '--api-key' '<redacted>' '--header=<redacted>'", ""},
        {"the application's SHELL without a pending shell", std::nullopt, QByteArray("/bin/true"),
         QStringList{"x"}, "/bin/true", handOver + " ZENQUIL_PANE_COMMAND='x'", ""},
        {"the fallback shell without either", std::nullopt, std::nullopt, std::nullopt, "/bin/zsh", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracingService::shared().setRecordedEventsForTesting({});
        zenquil::testing::ScopedEnvironmentVariable shell("SHELL", c.shellVariable);
        TerminalController controller;
        controller.setPendingShell(c.pendingShell);
        controller.setPendingCommandArgs(c.commandArgs);
        controller.startProcess();
        const SpanAttributes started = waitForEvent("terminal.process.started");
        EXPECT_EQ(started.value("executable"), c.executable);
        EXPECT_EQ(started.value("args"), c.args);
        EXPECT_EQ(started.value("working_directory"), "");
        if (!c.output.isEmpty()) {
            ASSERT_TRUE(waitForExit(controller));
            EXPECT_EQ(screenText(controller), c.output);
        }
        finish(controller);
    }
}

TEST_F(TerminalControllerTest, ChildRunsInTheFolderWithTheSanitizedEnvironment)
{
    QTemporaryDir dir;
    TerminalController controller;
    controller.session()->resize(24, 300);
    controller.setPendingShell("/bin/sh");
    controller.setPendingDirectory(dir.path());
    // What another terminal emulator would have handed the application.
    controller.setPendingEnvironment(QStringList{"FOO=bar", "FOO=baz", "NOEQUALS", "TERM=xterm-kitty",
                                                 "COLORTERM=24bit", "PATH=" + dir.path() + ":/usr/bin"});
    controller.setPendingCommandArgs(QStringList{"sh", "-c", "printf '%s|%s|%s|%s' \"$FOO\" \"$TERM\" \"$COLORTERM\" "
                                                             "\"$(pwd)\"; printf '\\n%s' \"$PATH\""});
    controller.startProcess();
    ASSERT_TRUE(waitForExit(controller));
    const QStringList lines = screenText(controller).split('\n');
    ASSERT_EQ(lines.size(), 2) << screenText(controller).toStdString();
    EXPECT_EQ(lines[0].trimmed(), "baz|xterm-256color|truecolor|" + dir.path());
    // The user's own folders lead; existing system folders follow, missing ones are left out.
    QStringList expectedPath{dir.path(), "/usr/bin"};
    for (const QString& folder : ProcessEnvironment::fallbackPATHEntries()) {
        if (QFileInfo(folder).isDir() && !expectedPath.contains(folder))
            expectedPath << folder;
    }
    EXPECT_EQ(lines[1].trimmed(), expectedPath.join(':'));
    const SpanAttributes started = waitForEvent("terminal.process.started");
    EXPECT_EQ(started.value("working_directory"), dir.path());
    for (const QString& value : started)
        EXPECT_FALSE(value.contains("baz")) << "the environment is never recorded";
}

TEST_F(TerminalControllerTest, ThePaneCommandReachesTheProgramUnchangedWhateverTheShell)
{
    QTemporaryDir dir;
    const QString recorder =
        zenquil::testing::writeScript(dir.path(), "record", "for a; do printf '%s\\0' \"$a\"; done >\"$RECORD_FILE\"");
    const QString record = dir.filePath("record.bin");
    const QString marker = dir.filePath("marker");
    const QStringList arguments{"x\\';touch " + marker + ";#", "it's", "say \"hi\"", "$(touch " + marker + ")",
                                "`touch " + marker + "`", "two\nlines", "é 日本", "", "trailing\\"};
    QByteArray expected;
    for (const QString& argument : arguments)
        expected += argument.toUtf8() + '\0';
    // The shells the dependency script installs; a missing one fails here.
    for (const QString shell : {"/bin/bash", "/bin/zsh", "/bin/dash", "/usr/bin/fish", "/usr/bin/tcsh"}) {
        SCOPED_TRACE(shell.toStdString());
        ASSERT_TRUE(QFileInfo(shell).isExecutable());
        QFile::remove(record);
        TerminalController controller;
        controller.setPendingShell(shell);
        controller.setPendingDirectory(dir.path());
        controller.setPendingEnvironment(QStringList{"HOME=" + dir.path(), "RECORD_FILE=" + record});
        controller.setPendingCommandArgs(QStringList{recorder} + arguments);
        controller.startProcess();
        ASSERT_TRUE(waitForExit(controller));
        EXPECT_EQ(zenquil::testing::readFile(record), expected);
        EXPECT_FALSE(QFileInfo::exists(marker)) << "something else ran";
        QFile::remove(marker);
    }
}

TEST_F(TerminalControllerTest, ProcessStateAndExitEventsFollowTheChild)
{
    struct Case {
        QString command;
        std::optional<qint32> code;
        QString recorded;
        std::optional<int> signal = std::nullopt;
    };
    const std::vector<Case> cases{
        {"exit 0", 0, "0"},
        {"exit 7", 7, "7"},
        {"kill -KILL $PPID", std::nullopt, "nil", SIGKILL}, // the inner shell ends the outer one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        TracingService::shared().setRecordedEventsForTesting({});
        TerminalController controller;
        const QUuid pane = QUuid::createUuid();
        controller.session()->setTelemetryPaneUUID(pane);
        controller.session()->setTelemetryPaneName("P");
        controller.session()->setTelemetryTabName("T");
        QSignalSpy changes(&controller, &TerminalController::processStateChanged);
        EXPECT_EQ(controller.processState(), State::idle());
        controller.setPendingShell("/bin/sh");
        controller.setPendingCommandArgs(QStringList{"sh", "-c", c.command});
        controller.startProcess();
        ASSERT_EQ(controller.processState().kind(), State::Kind::Running);
        EXPECT_EQ(controller.processState(), State::running(controller.session()->processId()));
        ASSERT_TRUE(waitForExit(controller));
        EXPECT_EQ(controller.processState(), State::exited(c.code, c.signal));
        EXPECT_EQ(controller.processState().exitSignal(), c.signal);
        EXPECT_EQ(changes.count(), 2);

        const SpanAttributes exited = waitForEvent("terminal.process.exited");
        EXPECT_EQ(exited.value("exit_code"), c.recorded);
        EXPECT_EQ(exited.value("pane.name"), "P");
        EXPECT_EQ(exited.value("tab.name"), "T");
        EXPECT_EQ(exited.value("pane.id"), pane.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_FALSE(exited.contains("tab.id"));
        const SpanAttributes started = waitForEvent("terminal.process.started");
        EXPECT_EQ(started.value("pane.id"), exited.value("pane.id"));
        EXPECT_FALSE(started.contains("tab.id"));
    }
}

TEST_F(TerminalControllerTest, ExitedStatesCompareTheirCodes)
{
    EXPECT_EQ(State::exited(std::nullopt), State::exited(std::nullopt));
    EXPECT_NE(State::exited(std::nullopt), State::exited(0));
    EXPECT_NE(State::exited(1), State::exited(0));
    EXPECT_NE(State::running(5), State::running(6));
    EXPECT_NE(State::idle(), State::exited(std::nullopt));
}

TEST_F(TerminalControllerTest, StartsOnlyOnce)
{
    TerminalController controller;
    controller.setPendingShell("/bin/sh");
    controller.setPendingCommandArgs(QStringList{"sleep", "5"});
    controller.startProcess();
    const pid_t first = controller.session()->processId();
    controller.setPendingCommandArgs(QStringList{"true"});
    controller.startProcess();
    EXPECT_EQ(controller.session()->processId(), first);
    zenquil::testing::spinEventLoop(50ms);
    EXPECT_EQ(recorded("terminal.process.started").size(), 1);
    finish(controller);
}

TEST_F(TerminalControllerTest, ADroppedControllerStillRecordsItsProcessEnd)
{
    auto controller = std::make_unique<TerminalController>();
    controller->session()->setTelemetryPaneName("gone");
    controller->setPendingShell("/bin/sh");
    controller->setPendingCommandArgs(QStringList{"sleep", "30"});
    controller->startProcess();
    const pid_t pid = controller->session()->processId();
    ASSERT_GT(pid, 0);
    controller->session()->terminate();
    controller.reset();
    const SpanAttributes exited = waitForEvent("terminal.process.exited");
    EXPECT_EQ(exited.value("pane.name"), "gone");
    EXPECT_EQ(exited.value("exit_code"), "nil");
    EXPECT_TRUE(waitUntil([&] { return zenquil::testing::processEnded(pid); }));
}

TEST_F(TerminalControllerTest, WaitsForASettledViewSizeBeforeStarting)
{
    {
        SCOPED_TRACE("no size yet");
        TerminalController controller;
        controller.setPendingShell("/bin/true");
        controller.startWhenSettled();
        zenquil::testing::spinEventLoop(30ms);
        EXPECT_EQ(controller.processState(), State::idle()) << "no size, no start";
        controller.session()->resize(30, 100);
        EXPECT_EQ(controller.processState(), State::idle()) << "not within the resize itself";
        ASSERT_TRUE(waitUntil([&] { return controller.processState() != State::idle(); }));
    }
    {
        SCOPED_TRACE("size keeps changing");
        TerminalController controller;
        controller.setPendingShell("/bin/sh");
        controller.setPendingCommandArgs(QStringList{"stty", "size"});
        controller.session()->resize(20, 50);
        controller.startWhenSettled();
        int columns = 50;
        QTimer jitter;
        QObject::connect(&jitter, &QTimer::timeout, [&] { controller.session()->resize(20, ++columns); });
        jitter.start(0);
        ASSERT_TRUE(waitUntil([&] { return controller.processState() != State::idle(); }));
        jitter.stop();
        const int atStart = controller.session()->columns();
        EXPECT_LE(atStart, 50 + TerminalController::kMaxSettleAttempts + 1) << "started anyway";
    }
}

TEST_F(TerminalControllerTest, PendingValuesAndSelectionNotifyOnlyOnChange)
{
    TerminalController controller;
    QSignalSpy shell(&controller, &TerminalController::pendingShellChanged);
    QSignalSpy args(&controller, &TerminalController::pendingCommandArgsChanged);
    QSignalSpy selection(&controller, &TerminalController::hasSelectionChanged);
    controller.setPendingShell(std::nullopt);
    controller.setPendingShell("/bin/sh");
    controller.setPendingShell("/bin/sh");
    controller.setPendingCommandArgs(QStringList{});
    controller.setPendingCommandArgs(QStringList{});
    controller.setPendingCommandArgs(std::nullopt);
    EXPECT_EQ(shell.count(), 1);
    EXPECT_EQ(args.count(), 2) << "an empty list differs from none";

    controller.session()->reportSelectionChanged(true);
    controller.session()->reportSelectionChanged(true);
    EXPECT_TRUE(controller.hasSelection());
    EXPECT_EQ(selection.count(), 1);
    std::thread([&] { controller.session()->reportSelectionChanged(false); }).join();
    EXPECT_TRUE(controller.hasSelection()) << "a report from another thread is delivered on the GUI thread";
    ASSERT_TRUE(waitUntil([&] { return !controller.hasSelection(); }));
    EXPECT_EQ(selection.count(), 2);
}

TEST_F(TerminalControllerTest, HandsTheTerminalsAttentionToItsReceiver)
{
    TerminalController controller;
    // Each bell well past the one before, so none is folded.
    std::chrono::steady_clock::time_point now{};
    controller.session()->setClock([&now] { return now += 1s; });
    std::vector<PaneAttentionEvent> events;
    controller.session()->feed("\x07");
    QObject::connect(&controller, &TerminalController::attentionRaised,
                     [&](const PaneAttentionEvent& e) { events.push_back(e); });
    // A second listener hears the same events beside the first.
    std::vector<PaneAttentionEvent> second;
    QObject::connect(&controller, &TerminalController::attentionRaised,
                     [&](const PaneAttentionEvent& e) { second.push_back(e); });
    controller.session()->feed("\x07\x1b]777;notify;T;Body\x07");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].source(), PaneAttentionEvent::Source::RawBell);
    EXPECT_EQ(events[1].reason(), "Body");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].reason(), "Body");
    EXPECT_TRUE(controller.hasAttentionListener());

    // A hook's attention takes the same road.
    controller.raiseAttention(PaneAttentionEvent(PaneAttentionEvent::Source::RawBell, QStringLiteral("hook")));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(events.back().reason(), "hook");
}

TEST_F(TerminalControllerTest, ABackgroundStartRunsBeforeAnyViewAndEndsAtTheViewsSize)
{
    TerminalController controller;
    controller.setPendingShell("/bin/sh");
    controller.setPendingCommandArgs(QStringList{"sh", "-c", "echo early $PANE_WORD $TERM; read -r line; stty size"});
    controller.setPendingEnvironment(QStringList{"PANE_WORD=seven", "TERM=dumb"});
    controller.startInBackground();
    EXPECT_TRUE(controller.hasStarted());
    EXPECT_EQ(controller.processState(), State::idle()) << "running once the spawn reports back";
    ASSERT_TRUE(waitUntil([&] { return controller.processState().kind() == State::Kind::Running; }, 10s));
    EXPECT_EQ(controller.processState().pid(), qint32(controller.session()->processId()));
    // Output from before the view gave any size is on the screen the view then shows; the
    // environment is the sanitized one, as for any start.
    ASSERT_TRUE(waitUntil([&] { return screenText(controller).contains("early seven xterm-256color"); }, 10s))
        << screenText(controller).toStdString();
    EXPECT_FALSE(controller.session()->hasViewSize());

    // The view settles: it asks for the start as always, which changes nothing, and its size
    // is the pty's.
    controller.session()->resize(9, 37);
    controller.startWhenSettled();
    zenquil::testing::spinEventLoop(30ms);
    EXPECT_TRUE(screenText(controller).contains("early")) << screenText(controller).toStdString();
    controller.session()->sendInput("\n");
    ASSERT_TRUE(waitForExit(controller));
    EXPECT_TRUE(screenText(controller).contains("9 37")) << screenText(controller).toStdString();
    EXPECT_EQ(recorded("terminal.process.started").size(), 1) << "one start";
}

TEST_F(TerminalControllerTest, ADroppedBackgroundStartStillRecordsItsProcessEnd)
{
    auto controller = std::make_unique<TerminalController>();
    controller->session()->setTelemetryPaneName("gone early");
    controller->setPendingShell("/bin/sh");
    controller->setPendingCommandArgs(QStringList{"sleep", "30"});
    controller->startInBackground();
    controller.reset();
    const SpanAttributes exited = waitForEvent("terminal.process.exited");
    EXPECT_EQ(exited.value("pane.name"), "gone early");
}
