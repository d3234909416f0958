/*
 * Runs PaneView against a live pane, tab and AppState, often with a child process behind the
 * terminal, and checks what the user would see: which body is up, the exit prompt, the header, the
 * status line and the activity indicator. The fixture builds the model first, a test then sets
 * callbacks, factories or setup state, and makeView puts the view into a shared host window.
 * Widgets are looked up by object names that end in the pane's name, so those names are part of
 * what is tested. Effects outside the view are read from recorded lists, the workspace doubles and
 * AppState. Process exits and repaints arrive through the event loop, so the tests poll for them
 * with a deadline.
 */
#include "Views/Panes/PaneView.h"

#include "PaneTestSupport.h"
#include "Models/Profile.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Panes/ActivityIndicatorView.h"
#include "Views/Panes/PaneHeaderLabel.h"
#include "Views/Panes/WaitingDot.h"
#include "Views/StatusLine/PullRequestPopover.h"
#include "Views/StatusLine/StatusLineTestDoubles.h"
#include "Views/StatusLine/StatusLineView.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "support/PaintCounter.h"
#include "support/TestDeadline.h"

#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace zenquil;
using namespace zenquil::testing;

namespace {

// One tab with one pane called "build", plus everything a PaneView needs. Members are built in
// declaration order and destroyed in reverse, and several depend on it: pane is added to tab, and
// views are children of host.
class PaneViewTest : public ::testing::Test {
protected:
    // The pane is already in the tab at this point, because the member initialisers ran first. No
    // pane is made active, so a test can tell whether a click activated one.
    void SetUp() override
    {
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        callbacks.onClosePane = [this](Pane& p) { closed << p.name(); };
        host.resize(640, 420);
    }
    void TearDown() override
    {
        // Views go before the processes are stopped, so an exit forced by teardown cannot reach a
        // view and set off its exit behaviour.
        views.clear();
        for (const std::shared_ptr<TerminalController>& controller : controllers)
            stopController(controller);
    }

    // Builds a view of the pane on the host and keeps it in views. The returned reference stays
    // valid when more views are added, since the vector holds pointers, and ends at views.clear().
    // Replace callbacks or factories before calling this, because they are handed over at
    // construction.
    PaneView& makeView(const std::shared_ptr<Pane>& p, bool isFocused = false, bool canFocus = true)
    {
        views.push_back(std::make_unique<PaneView>(p, isFocused, canFocus, callbacks, appState, settings, factories, &host));
        PaneView& view = *views.back();
        // Only records the request; no shell is started. A pane whose process has exited therefore
        // stays in that state after the view asks for a shell.
        view.openShellInPane = [this](Pane& target) { shellsOpened << target.name(); };
        view.setGeometry(0, 0, 640, 420);
        view.show();
        host.show();
        return view;
    }
    // Starts a process and gives it to the pane. With no command it is a `cat` that runs until
    // terminated; otherwise it ends by itself. Every controller is also kept in controllers, so
    // one that is later replaced in the pane is still stopped in TearDown.
    std::shared_ptr<TerminalController> install(const std::shared_ptr<Pane>& p, const QStringList& command = {})
    {
        std::shared_ptr<TerminalController> controller = runningController(command);
        controllers << controller;
        p->installTerminalController(controller);
        return controller;
    }
    template <typename T>
    T* find(PaneView& view, const QString& name) const
    {
        return view.findChild<T*>(name);
    }
    // Asks whether the widget would be visible if its window were, so the answer depends on hidden
    // widgets in between and not on the host being on screen. A null widget counts as not shown,
    // so a lookup that finds nothing reads as false.
    static bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }
    // Appends to a copy and sets the whole list again, which puts a notification in place without
    // going through AppState::addNotification.
    void addNotification(const std::shared_ptr<Pane>& p, bool priority)
    {
        QList<PaneNotification> list = appState.notifications();
        list << notificationFor(*p, priority);
        appState.setNotifications(list);
    }

    // First member, so the doubles exist before AppState and the views are built and outlive them
    // both.
    ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<Tab> tab = makeTab(QStringLiteral("work"));
    std::shared_ptr<Pane> pane = addPane(tab, QStringLiteral("build"));
    PaneActionCallbacks callbacks;
    WorkspaceViewFactories factories;
    QStringList closed;
    QStringList shellsOpened;
    QList<std::shared_ptr<TerminalController>> controllers;
    // Declared before views so that it is destroyed after them. Each view has both a parent and a
    // unique_ptr; deleting the view first takes it off the parent, which avoids a second delete.
    QWidget host;
    std::vector<std::unique_ptr<PaneView>> views;
};

TEST_F(PaneViewTest, BodyShowsTheCardOrTerminalOfThePanesState)
{
    // One view stays up through all the steps, so each change has to reach it while it is shown.
    PaneView& view = makeView(pane);
    const auto loading = [&] { return shown(find<QWidget>(view, "pane-loading-overlay-build")); };
    const auto failed = [&] { return shown(find<QWidget>(view, "pane-error-overlay-build")); };
    const auto terminal = [&] { return shown(find<QWidget>(view, "pane-terminal-build")); };

    struct Step {
        const char* name;
        std::function<void()> change;
        bool loading, failed, terminal;
    };
    // The steps run in order and their state adds up. When the last one installs a controller the
    // setup state is still "failed", which is what makes it a check of precedence.
    const std::vector<Step> steps = {
        {"ready, no controller", [] {}, false, false, false},
        {"loading", [&] { pane->setSetupState(PaneSetupState::loading()); }, true, false, false},
        {"failed", [&] { pane->setSetupState(PaneSetupState::failed("git worktree add failed")); }, false, true, false},
        {"controller wins over a setup state", [&] { install(pane); }, false, false, true},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(loading(), step.loading) << step.name;
        EXPECT_EQ(failed(), step.failed) << step.name;
        EXPECT_EQ(terminal(), step.terminal) << step.name;
    }
    // The registry maps a controller to its widget. The view has to show that very widget, placed
    // inside its own terminal container, and not one it made for itself.
    TerminalWidget* widget = TerminalWidgetRegistry::shared().existingWidget(pane->terminalController().get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(view.terminalWidget(), widget);
    EXPECT_TRUE(find<QWidget>(view, "pane-terminal-build")->isAncestorOf(widget));
}

TEST_F(PaneViewTest, FailedCardShowsTheMessageAndRemovesThePane)
{
    // The state is set before the view exists, so this covers a card shown from the start, where
    // the steps of the previous test cover a change in a live view.
    pane->setSetupState(PaneSetupState::failed("Could not create the worktree"));
    PaneView& view = makeView(pane);
    QWidget* card = find<QWidget>(view, "pane-error-overlay-build");
    ASSERT_NE(card, nullptr);
    // contains() on a string list compares whole entries, so one label must hold exactly the
    // message. The joined texts are only for the failure output.
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Could not create the worktree")) << texts.join('|').toStdString();
    QPushButton* remove = nullptr;
    for (QPushButton* button : card->findChildren<QPushButton*>())
        if (button->text() == "Remove Pane")
            remove = button;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    // Comparing the whole list also proves that a single click asks to close once.
    EXPECT_EQ(closed, QStringList{"build"});
}

TEST_F(PaneViewTest, ExitPromptShowsTheExitCode)
{
    struct Case {
        const char* name;
        QStringList command;
        const char* message;
    };
    // In the signal cases `exec` replaces the outer shell, so no shell is left waiting on the one
    // that dies. A waiting shell would turn the signal into an ordinary status, such as 137 (128 +
    // 9) for KILL, and the signal's name would be lost.
    const std::vector<Case> cases{
        {"3", {"exit", "3"}, "Process exited (code 3)"},
        {"0", {"exit", "0"}, "Process exited (code 0)"},
        {"kill", {"exec", "/bin/sh", "-c", "kill -KILL $$"}, "Process killed by SIGKILL"},
        {"term", {"exec", "/bin/sh", "-c", "kill -TERM $$"}, "Process killed by SIGTERM"},
    };
    for (const Case& c : cases) {
        // Views of earlier cases stay on the host until TearDown, so each case gets a pane name of
        // its own and with it distinct object names, for example "pane-exit-prompt-exit-3".
        std::shared_ptr<Pane> p = addPane(tab, QStringLiteral("exit-%1").arg(c.name));
        std::shared_ptr<TerminalController> controller = install(p, c.command);
        PaneView& view = makeView(p);
        ASSERT_TRUE(waitForKind(*controller, ProcessKind::Exited));
        QWidget* prompt = find<QWidget>(view, "pane-exit-prompt-" + p->name());
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(view.isExitPromptShown());
        EXPECT_TRUE(shown(prompt));
        QStringList texts;
        for (QLabel* label : prompt->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(c.message)) << texts.join('|').toStdString();
        // Centred across the pane, below the terminal.
        EXPECT_LE(std::abs(prompt->geometry().center().x() - view.rect().center().x()), 1);
        TerminalWidget* terminal = view.terminalWidget();
        ASSERT_NE(terminal, nullptr);
        // Polled, because the terminal may shrink some time after the prompt appears.
        // QRect::bottom() is the last row inside the rectangle: a terminal at y 40 with height 300
        // ends at 339, so a prompt that starts at 340 passes.
        EXPECT_TRUE(zenquil::testing::waitForCondition(
            [&] {
                const QRect drawn(terminal->mapTo(&view, QPoint(0, 0)), terminal->size());
                return drawn.bottom() < prompt->geometry().top();
            },
            kProcessWaitMs))
            << "the prompt covers the terminal";
    }
}

TEST_F(PaneViewTest, TheLastLinesStayReadableAboveTheExitPrompt)
{
    std::shared_ptr<Pane> p = addPane(tab, QStringLiteral("failing"));
    std::shared_ptr<TerminalController> controller =
        install(p, {"exec", "/bin/sh", "-c", "i=0; while [ $i -lt 60 ]; do echo line $i; i=$((i+1)); done; "
                                             "echo 'error: the reason it stopped'; kill -KILL $$"});
    PaneView& view = makeView(p);
    ASSERT_TRUE(waitForKind(*controller, ProcessKind::Exited));
    QWidget* prompt = find<QWidget>(view, "pane-exit-prompt-failing");
    ASSERT_TRUE(shown(prompt));
    TerminalWidget* terminal = view.terminalWidget();
    ASSERT_NE(terminal, nullptr);
    const TerminalSession& session = *controller->session();
    // The row that shows the error, in the view, once the terminal has made room.
    const auto errorRowBottom = [&]() -> int {
        // The row count is read again on every poll, since the error moves to another row when the
        // terminal gets shorter. The result is the first pixel below the row: row 2 with cells
        // 16.5 high gives int(49.5) = 49, plus the margin and the terminal's place in the view.
        for (int row = 0; row < session.rows(); ++row) {
            if (session.screen().line(row).text() == "error: the reason it stopped")
                return terminal->mapTo(&view, QPoint(0, TerminalWidget::kMargin +
                                                            int((row + 1) * terminal->cellSize().height())))
                    .y();
        }
        // Not on the screen at present; the caller's `bottom > 0` turns this into another round of
        // waiting.
        return -1;
    };
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] {
            const int bottom = errorRowBottom();
            // Equality is allowed because bottom already lies one past the row's last pixel.
            return bottom > 0 && bottom <= prompt->geometry().top();
        },
        kProcessWaitMs))
        << "the error line is on the screen, above the prompt";
    // Row -1 is the one directly above the screen. Finding a numbered line there shows that the
    // output really scrolled and that making room did not drop the history.
    EXPECT_EQ(session.screen().line(-1).text().startsWith("line"), true) << "earlier lines went to the scrollback";
}

TEST_F(PaneViewTest, ExitBehaviourActsOnTheExitNotOnLaterSettingChanges)
{
    struct Case {
        ExitBehavior behavior;
        bool prompt;
        QStringList closed;
        QStringList shells;
    };
    const std::vector<Case> cases = {
        {ExitBehavior::Prompt, true, {}, {}},
        {ExitBehavior::AutoShell, false, {}, {"build"}},
        {ExitBehavior::Close, false, {"build"}, {}},
    };
    for (const Case& c : cases) {
        // The lists are compared whole further down, so each case has to start with empty ones.
        closed.clear();
        shellsOpened.clear();
        settings.setExitBehavior(c.behavior);
        std::shared_ptr<TerminalController> controller = install(pane);
        // Waiting for Running first makes sure that the view is built on a live process and that
        // terminate() has something to end.
        ASSERT_TRUE(waitForKind(*controller, ProcessKind::Running));
        PaneView& view = makeView(pane);
        EXPECT_FALSE(view.isExitPromptShown());
        controller->session()->terminate();
        ASSERT_TRUE(waitForKind(*controller, ProcessKind::Exited));
        // Lets one round of queued events run, so that an action the view posts in reaction to the
        // exit has happened before the lists are read.
        QTest::qWait(0);
        EXPECT_EQ(view.isExitPromptShown(), c.prompt) << int(c.behavior);
        EXPECT_EQ(closed, c.closed) << int(c.behavior);
        EXPECT_EQ(shellsOpened, c.shells) << int(c.behavior);

        // Afterwards only the prompt follows the setting; nothing is opened or closed.
        settings.setExitBehavior(ExitBehavior::Prompt);
        // The process is still the exited one, even after AutoShell or Close, because the
        // callbacks only record. The prompt can therefore appear for an exit that was first
        // handled in another way.
        EXPECT_TRUE(view.isExitPromptShown());
        settings.setExitBehavior(ExitBehavior::AutoShell);
        EXPECT_FALSE(view.isExitPromptShown());
        settings.setExitBehavior(ExitBehavior::Close);
        QTest::qWait(0);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(shellsOpened, c.shells);
        // The next case uses the same pane. A view left over from this one would react to the next
        // exit too and add a second "build" to the lists.
        views.clear();
    }
}

TEST_F(PaneViewTest, ExitPromptButtons)
{
    std::shared_ptr<TerminalController> controller = install(pane, {"exit", "1"});
    PaneView& view = makeView(pane);
    ASSERT_TRUE(waitForKind(*controller, ProcessKind::Exited));
    QWidget* prompt = find<QWidget>(view, "pane-exit-prompt-build");
    ASSERT_NE(prompt, nullptr);
    // Clicks the first button with this text and returns. If there is none the test is marked as
    // failed but goes on.
    const auto click = [&](const QString& text) {
        for (QPushButton* button : prompt->findChildren<QPushButton*>())
            if (button->text() == text)
                return QTest::mouseClick(button, Qt::LeftButton);
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    click("Open Shell");
    // Opening a shell is only recorded here, so the prompt stays up and its Close button can be
    // clicked next.
    EXPECT_EQ(shellsOpened, QStringList{"build"});
    // Added just before Close so that the check below can tell whether the prompt removed it.
    addNotification(pane, false);
    click("Close");
    EXPECT_EQ(closed, QStringList{"build"});
    // Close leaves the pane's notifications to whoever closes it.
    EXPECT_EQ(appState.notifications().size(), 1);
    // No pane was active at the start, so this shows that neither prompt button activated the
    // pane.
    EXPECT_NE(appState.activePaneID(), pane->id());
}

TEST_F(PaneViewTest, ExitPromptButtonsKeepTheirWholeTextInANarrowPane)
{
    std::shared_ptr<TerminalController> controller = install(pane, {"exit", "1"});
    PaneView& view = makeView(pane);
    ASSERT_TRUE(waitForKind(*controller, ProcessKind::Exited));
    QWidget* prompt = find<QWidget>(view, "pane-exit-prompt-build");
    ASSERT_TRUE(shown(prompt));
    struct Case {
        int width;
        int height;
        bool stacked;
    };
    // Wide, then narrower than the buttons side by side, then also too short for them stacked
    // (they stay side by side rather than cover the header), then wide again.
    for (const Case& c : std::vector<Case>{{640, 420, false}, {170, 420, true}, {170, 150, false}, {640, 420, false}}) {
        // The same view is resized from case to case, so the last one also proves that stacking is
        // undone when the width comes back.
        view.resize(c.width, c.height);
        // Lets posted layout requests run, so the positions read below belong to the new size.
        QCoreApplication::processEvents();
        const QList<QPushButton*> buttons = prompt->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 3);
        // Two buttons at different heights mean a stack; side by side they share one y.
        EXPECT_EQ(buttons.at(0)->y() != buttons.at(1)->y(), c.stacked) << c.width << "x" << c.height;
        QWidget* header = find<QWidget>(view, "pane-header-build");
        ASSERT_NE(header, nullptr);
        // Compares with the last pixel row of the header, so the prompt may start directly below
        // it. This is checked at every size, also where the buttons do not fit.
        EXPECT_GT(prompt->geometry().top(), header->mapTo(&view, QPoint(0, header->height() - 1)).y())
            << "the prompt covers the header at " << c.width << "x" << c.height;
        if (!c.stacked && c.width < 640)
            continue; // nothing fits: the buttons are squeezed as before
        for (QPushButton* button : buttons) {
            // Below its minimum size hint a button can no longer show its whole text.
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << button->text().toStdString() << " squeezed at " << c.width;
            const QRect inView(button->mapTo(&view, QPoint(0, 0)), button->size());
            EXPECT_TRUE(view.rect().contains(inView)) << button->text().toStdString() << " at " << c.width;
        }
    }
}

TEST_F(PaneViewTest, ANewRestartTokenRebuildsTheTerminalHostAndEndsThePrompt)
{
    std::shared_ptr<TerminalController> first = install(pane, {"exit", "2"});
    PaneView& view = makeView(pane);
    ASSERT_TRUE(waitForKind(*first, ProcessKind::Exited));
    ASSERT_TRUE(view.isExitPromptShown());
    // Counts the scrollback reports the doubles have recorded since the last clearEvents(); each
    // match adds one.
    const auto scrollbackReports = [&] {
        int count = 0;
        for (const auto& event : doubles.events())
            count += event.name == "terminal.scrollback.changed";
        return count;
    };

    struct Step {
        const char* name;
        bool newController;
        bool renewToken;
        bool freshHost;
    };
    // The first step swaps the exited process for a running one, the second renews only the token,
    // and the third changes only the active pane. Together they show that the token decides on a
    // new host and that other updates leave it alone.
    const std::vector<Step> steps = {
        {"relaunch: new controller and token", true, true, true},
        {"same controller, new token", false, true, true},
        {"unrelated refresh", false, false, false},
    };
    for (const Step& step : steps) {
        // Cleared before the change, so the count at the end of the step covers that change alone.
        doubles.clearEvents();
        if (step.newController)
            install(pane);
        if (step.renewToken)
            pane->renewRestartToken();
        else
            appState.setActivePaneID(pane->id());
        // Checked with no event processing in between, so the prompt has to go as part of the
        // change itself.
        EXPECT_FALSE(view.isExitPromptShown()) << step.name;
        TerminalWidget* widget = TerminalWidgetRegistry::shared().existingWidget(pane->terminalController().get());
        ASSERT_NE(widget, nullptr) << step.name;
        EXPECT_EQ(view.terminalWidget(), widget) << step.name;
        EXPECT_TRUE(find<QWidget>(view, "pane-terminal-build")->isAncestorOf(widget)) << step.name;
        // A fresh host reports the terminal's scrollback again; a kept one does not.
        EXPECT_EQ(scrollbackReports() > 0, step.freshHost) << step.name;
    }
    // Holds whether the registry has dropped the first controller's widget or still keeps it; what
    // matters is that the view no longer shows it.
    EXPECT_NE(TerminalWidgetRegistry::shared().existingWidget(first.get()), view.terminalWidget());
}

TEST_F(PaneViewTest, ClickOnAnyPartOfThePaneActivatesItButButtonsDoNot)
{
    install(pane);
    PaneView& view = makeView(pane);
    struct Case {
        const char* name;
        std::function<QWidget*()> target;
        bool activates;
    };
    // The targets are functions, so each widget is looked up when its case runs. The close button
    // is the one that must not activate the pane.
    const std::vector<Case> cases = {
        {"terminal", [&] { return static_cast<QWidget*>(view.terminalWidget()); }, true},
        {"pane name", [&] { return find<QWidget>(view, "pane-name-build"); }, true},
        {"header", [&] { return find<QWidget>(view, "pane-header-build"); }, true},
        {"close button", [&] { return find<QWidget>(view, "pane-close-build"); }, false},
    };
    for (const Case& c : cases) {
        // Both the active pane and the tab's memory of it are reset, or a case would pass on what
        // the one before it left behind.
        appState.setActivePaneID(std::nullopt);
        tab->setLastActivePaneID(std::nullopt);
        addNotification(pane, false);
        doubles.notifications->calls.clear();
        // The counter keeps growing over the cases, so only the difference is compared. Exactly
        // one more means that activating the pane and clearing its notifications share a single
        // save.
        const int savesBefore = doubles.sessionSaver->saves();
        QWidget* target = c.target();
        ASSERT_NE(target, nullptr) << c.name;
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_EQ(appState.activePaneID() == pane->id(), c.activates) << c.name;
        EXPECT_EQ(tab->lastActivePaneID() == pane->id(), c.activates) << c.name;
        if (c.activates) {
            EXPECT_TRUE(appState.notifications().isEmpty()) << c.name;
            EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + 1) << c.name;
            EXPECT_TRUE(doubles.notifications->calls.contains("removeDelivered " + Uuid::format(pane->id()))) << c.name;
        }
        // Starts the next case from an empty list, whatever this click did to it.
        appState.setNotifications({});
    }
}

TEST_F(PaneViewTest, CloseButtonClearsNotificationsBeforeAskingToClose)
{
    addNotification(pane, true);
    // -1 cannot be a real count, so it tells "the callback never ran" apart from "it ran and saw
    // 0".
    qsizetype notificationsSeen = -1;
    int savesSeen = -1;
    // Replaced before makeView, and reads the counts at the moment of the call. That is how the
    // order is proved: the notifications are gone and saved by the time the close is asked for.
    callbacks.onClosePane = [&](Pane&) {
        notificationsSeen = appState.notifications().size();
        savesSeen = doubles.sessionSaver->saves();
    };
    PaneView& view = makeView(pane);
    QPushButton* close = find<QPushButton>(view, "pane-close-build");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), "close-build");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(notificationsSeen, 0);
    // An absolute count, so nothing earlier in the test may save the session.
    EXPECT_EQ(savesSeen, 1);
}

TEST_F(PaneViewTest, DoubleClickOnTheHeaderTogglesFocusMode)
{
    // Gives the shared tab two panes, since focus mode does nothing for the only pane of a tab.
    std::shared_ptr<Pane> second = addPane(tab, QStringLiteral("test"));
    struct Case {
        const char* name;
        bool startFocused;
        bool canFocus;
        bool onlyPane;
        bool focusedAfter;
    };
    const std::vector<Case> cases = {
        {"grid pane enters focus mode", false, true, false, true},
        {"focused pane leaves it", true, true, false, false},
        {"cannot focus: nothing", false, false, false, false},
        {"only pane of its tab: nothing", false, true, true, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Tab> t = c.onlyPane ? makeTab(QStringLiteral("solo")) : tab;
        std::shared_ptr<Pane> target = c.onlyPane ? addPane(t, QStringLiteral("solo")) : pane;
        // Puts the tab in the same mode as the view is told below; the view gets its mode as a
        // constructor argument.
        t->setFocusedPane(c.startFocused ? std::optional(target->id()) : std::nullopt, "test");
        // Comes after the line that sets the starting mode, so an event from that cannot be taken
        // for one from the double click.
        doubles.clearEvents();
        PaneView& view = makeView(target, c.startFocused, c.canFocus);
        auto* label = view.findChild<PaneHeaderLabel*>();
        ASSERT_NE(label, nullptr);
        QTest::mouseDClick(label, Qt::LeftButton);
        EXPECT_EQ(t->focusedPaneID() == target->id(), c.focusedAfter) << c.name;
        QStringList reasons;
        for (const auto& event : doubles.events())
            if (event.name == "pane.focus_mode.changed")
                reasons << event.attributes.value("reason");
        // An event is expected only if the mode changes. The focused pane goes from true to false
        // and reports one reason; the pane that cannot be focused stays false and reports none.
        const bool changed = c.startFocused != c.focusedAfter;
        EXPECT_EQ(reasons, changed ? QStringList{"header_double_click"} : QStringList{}) << c.name;
        // The tab is shared by most cases, so focus mode is switched off again before the next.
        t->setFocusedPane(std::nullopt, "test");
        views.clear();
    }
}

TEST_F(PaneViewTest, HeaderOfAFocusedPaneShowsShowAllAndIsNotDraggable)
{
    // With a second pane in the tab there is something for "Show all" to return to.
    addPane(tab, QStringLiteral("test"));
    tab->setFocusedPane(pane->id(), "test");
    PaneView& view = makeView(pane, true, true);
    auto* showAll = find<QPushButton>(view, "pane-show-all-build");
    auto* label = view.findChild<PaneHeaderLabel*>();
    ASSERT_NE(showAll, nullptr);
    EXPECT_TRUE(shown(showAll));
    EXPECT_EQ(showAll->accessibleName(), "Show all panes");
    EXPECT_FALSE(label->isDraggable());
    EXPECT_NE(label->cursor().shape(), Qt::OpenHandCursor);

    QTest::mouseClick(showAll, Qt::LeftButton);
    EXPECT_FALSE(tab->focusedPaneID());
    // Leaving focus mode through the button does not make the pane active.
    EXPECT_NE(appState.activePaneID(), pane->id());

    // The test passes the new mode to the view itself. The same header then swaps its button for a
    // draggable label, without being built again.
    view.setIsFocused(false);
    EXPECT_FALSE(shown(showAll));
    EXPECT_TRUE(label->isDraggable());
    EXPECT_EQ(label->cursor().shape(), Qt::OpenHandCursor);
    // The drag is made but never run, so the test holds it in a unique_ptr and deletes it. Its
    // text is the pane's ID and not its name, so a rename does not change what is dragged.
    std::unique_ptr<QDrag> drag(label->makeDrag());
    EXPECT_EQ(drag->mimeData()->text(), Uuid::format(pane->id()));
    EXPECT_FALSE(drag->pixmap().isNull());
}

TEST_F(PaneViewTest, HeaderIdentifiersFollowThePaneName)
{
    PaneView& view = makeView(pane);
    // Renamed after the view was built, so the names must be updated in place.
    pane->setName(QStringLiteral("renamed"));
    for (const char* id : {"pane-renamed", "pane-header-renamed", "pane-name-renamed", "pane-close-renamed",
                           "pane-show-all-renamed", "pane-terminal-renamed", "pane-activity-idle-renamed"}) {
        // findChild looks only at descendants, so the view's own name is compared separately. The
        // terminal container is found although the pane has no controller: it exists all along and
        // is merely hidden.
        EXPECT_TRUE(view.objectName() == id || view.findChild<QWidget*>(id)) << id;
    }
    EXPECT_EQ(find<QWidget>(view, "pane-header-build"), nullptr);
}

TEST_F(PaneViewTest, HeaderIndicatorFollowsTheActivityAndTheSwitch)
{
    install(pane);
    auto monitor = std::make_unique<ScriptedMonitor>();
    // Taken before the move, because the pane owns the monitor afterwards. The pointer is good for
    // as long as the pane keeps this monitor.
    ScriptedMonitor* script = monitor.get();
    pane->installStatusLineMonitor(std::move(monitor));
    ASSERT_TRUE(waitForKind(*pane->terminalController(), ProcessKind::Running));
    PaneView& view = makeView(pane);
    // Looked up afresh at each check, so the test does not depend on the view keeping one
    // indicator object. The object name carries the state.
    const auto indicator = [&] { return view.findChild<ActivityIndicatorView*>(); };
    EXPECT_EQ(indicator()->objectName(), "pane-activity-idle-build");
    script->setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Working);
    EXPECT_EQ(indicator()->objectName(), "pane-activity-working-build");
    // The lifecycle is still Working here, so the next check shows that a notification outranks
    // it.
    addNotification(pane, true);
    EXPECT_EQ(indicator()->objectName(), "pane-activity-waiting-build");
    auto* dot = qobject_cast<WaitingDot*>(indicator()->shape());
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isPriority());
    settings.setPaneActivityIndicatorsEnabled(false);
    EXPECT_TRUE(indicator()->isHidden());
    // The switch hides the indicator but does not touch the state behind it.
    EXPECT_EQ(view.activityState(), PaneActivityState::Waiting);
}

TEST_F(PaneViewTest, ABellRepaintsItsPanesIndicatorAndNothingOfTheOtherPanes)
{
    // Panes side by side, each with its terminal.
    const QList<std::shared_ptr<Pane>> panes{pane, addPane(tab, QStringLiteral("test")),
                                             addPane(tab, QStringLiteral("lint"))};
    // Three panes of 320 pixels fill the 960 exactly, so no view overlaps another and an overlap
    // cannot cause a repaint.
    host.resize(960, 420);
    QList<PaneView*> shownViews;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        install(panes[i]);
        ASSERT_TRUE(waitForKind(*panes[i]->terminalController(), ProcessKind::Running));
        PaneView& view = makeView(panes[i]);
        // Overrides the 640 pixel geometry that makeView sets.
        view.setGeometry(int(i) * 320, 0, 320, 420);
        ASSERT_TRUE(view.terminalWidget());
        shownViews << &view;
    }
    // Paint events are delivered only to an exposed window, so counting before this would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    std::vector<std::unique_ptr<PaintCounter>> terminals;
    for (PaneView* view : shownViews)
        terminals.push_back(std::make_unique<PaintCounter>(view->terminalWidget()));
    auto* indicator = shownViews[0]->findChild<ActivityIndicatorView*>();
    ASSERT_TRUE(indicator);
    PaintCounter indicatorPaints(indicator);
    // Zeroes all counters, asks for a repaint of the indicator alone and waits until it is drawn.
    // The terminal counters then tell what else was drawn along with it.
    const auto indicatorRepainted = [&] {
        for (const std::unique_ptr<PaintCounter>& terminal : terminals)
            terminal->paints = 0;
        indicatorPaints.paints = 0;
        indicator->update();
        return waitForCondition([&] { return indicatorPaints.paints > 0; }, kProcessWaitMs);
    };
    // Settled once a repaint of the window draws no terminal: on a loaded machine a terminal
    // may still be drawing its first frames at its final size.
    ASSERT_TRUE(waitForCondition(
        [&] {
            return indicatorRepainted() &&
                   std::all_of(terminals.begin(), terminals.end(), [](const auto& t) { return t->paints == 0; });
        },
        kProcessWaitMs));
    // Only the indicator needs a reset: the condition above ended with every terminal counter at
    // 0, and the counters made next start fresh.
    indicatorPaints.paints = 0;
    // Whole views are counted for the other panes only. In the bell's own pane the indicator has
    // to be repainted, so just its terminal is held to 0.
    std::vector<std::unique_ptr<PaintCounter>> otherViews;
    for (PaneView* view : shownViews.mid(1))
        otherViews.push_back(std::make_unique<PaintCounter>(view));

    appState.addNotification(pane->id(), pane->name(), tab->id(), tab->name(), false,
                             PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    // The window's next repaint shows the bell; whatever else it repaints comes with it.
    ASSERT_TRUE(waitForCondition([&] { return indicatorPaints.paints > 0; }, kProcessWaitMs));
    EXPECT_EQ(indicator->objectName(), "pane-activity-waiting-build");
    // The first pane was skipped, so counter i belongs to panes[i + 1]; the terminals below start
    // at the first pane and need no shift.
    for (size_t i = 0; i < otherViews.size(); ++i)
        EXPECT_EQ(otherViews[i]->paints, 0) << panes[qsizetype(i) + 1]->name().toStdString();
    for (size_t i = 0; i < terminals.size(); ++i)
        EXPECT_EQ(terminals[i]->paints, 0) << panes[qsizetype(i)]->name().toStdString();
}

TEST_F(PaneViewTest, ContextMenuIsFilledByTheFactoryWithThisViewAsHost)
{
    PaneContextMenuHost* seenHost = nullptr;
    // Set before makeView. It keeps the host it is given, so the test can compare it with the
    // view.
    factories.populatePaneContextMenu = [&](QMenu& menu, PaneContextMenuHost& host) {
        seenHost = &host;
        menu.addAction("Close This Pane");
    };
    install(pane);
    PaneView& view = makeView(pane);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 60), view.mapToGlobal(QPoint(20, 60)));
    // sendEvent returns only after the event is handled, so the menu has to open without blocking;
    // a menu that ran its own loop would hold the test here.
    QCoreApplication::sendEvent(view.terminalWidget(), &event);
    // The cast gives the address of the view's host part, which need not equal the address of the
    // PaneView object.
    EXPECT_EQ(seenHost, static_cast<PaneContextMenuHost*>(&view));
    auto* menu = view.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Close This Pane");
    EXPECT_EQ(&seenHost->pane(), pane.get());
    // A popup left open would go on grabbing input.
    menu->close();
}

TEST_F(PaneViewTest, StatusLineIsMadeForEachMonitor)
{
    QList<PaneStatusMonitor*> madeFor;
    factories.makeStatusLine = [&](Pane&, PaneStatusMonitor& monitor, AppSettings&, QWidget* parent) {
        madeFor << &monitor;
        auto* line = new QLabel("status", parent);
        line->setObjectName("status-line");
        return line;
    };
    PaneView& view = makeView(pane);
    // Without a monitor the factory is not called and there is no strip.
    EXPECT_EQ(view.findChild<QWidget*>("status-line"), nullptr);

    pane->installStatusLineMonitor(std::make_unique<ScriptedMonitor>());
    // A QPointer turns null when its widget is deleted. It is checked right after the next monitor
    // is installed, with no event loop in between, so the old strip has to be deleted at once and
    // not later.
    QPointer<QWidget> first = view.findChild<QWidget*>("status-line");
    ASSERT_TRUE(first);
    EXPECT_TRUE(shown(first));
    EXPECT_GT(first->y(), find<QWidget>(view, "pane-header-build")->y());

    pane->installStatusLineMonitor(std::make_unique<ScriptedMonitor>());
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(madeFor.size(), 2);
    EXPECT_EQ(madeFor.last(), pane->statusLineMonitor());
    // Guards against strips piling up when monitors are replaced.
    EXPECT_EQ(view.findChildren<QWidget*>("status-line").size(), 1);

    pane->removeStatusLineMonitor();
    EXPECT_EQ(view.findChild<QWidget*>("status-line"), nullptr);
}

// With many panes the status line was squeezed below its content and its lines were drawn over
// each other, and the terminal kept 4 rows: a short pane now leaves status rows out from the
// bottom while its terminal keeps a few lines, and only then does the terminal give way.
TEST_F(PaneViewTest, AShortPaneLeavesOutStatusRowsBeforeTerminalLines)
{
    factories.makeStatusLine = [](Pane& p, PaneStatusMonitor& monitor, AppSettings& s, QWidget* parent) -> QWidget* {
        return new StatusLineView(p, monitor, s, parent);
    };
    auto monitor = std::make_unique<ScriptedMonitor>();
    // The payload is set before the monitor is installed, so the strip has all its rows from the
    // start and its size hint below is the full height.
    monitor->setCurrentData(fullStatusPayload());
    pane->installStatusLineMonitor(std::move(monitor));
    const std::shared_ptr<TerminalController> controller = install(pane);
    PaneView& view = makeView(pane);
    // The layout has to settle first, since every height below is measured from it.
    QCoreApplication::processEvents();
    auto* line = view.findChild<StatusLineView*>();
    auto* terminal = view.terminalWidget();
    ASSERT_TRUE(line && terminal);

    // Rounded up, so that a height given as a number of cells always has room for that many whole
    // rows.
    const int cell = qCeil(terminal->cellSize().height());
    const int kept = PaneView::kTerminalLinesKept * cell + 2 * TerminalWidget::kMargin;
    const int full = line->sizeHint().height();
    // The full height is 8 pixels plus four rows with three gaps of 4 between them; adding a
    // fourth gap makes it divide evenly. With rows of 16, full is 8 + 64 + 12 = 84 and row is (84
    // - 8 + 4) / 4 = 20.
    const int row = (full - 8 + 4) / 4; // a line and the space below it
    // Header, dividers and border: what neither the terminal nor the strip gets.
    const int chrome = view.height() - terminal->height() - line->height();
    // With full 84 and row 20, the space left after chrome and kept is 84 for four rows, 83 for
    // three, 44 (8 + 16 + 4 + 16) for two and 24 (8 + 16) for one. One pixel too few costs a whole
    // row, because rows are left out and not squeezed. In the last case the terminal itself gets
    // shorter.
    const struct {
        const char* name;
        int height;
        int statusRows;
        int terminalLines; // at least
    } cases[] = {
        {"room for all", chrome + kept + full + 10 * cell, 4, PaneView::kTerminalLinesKept + 10},
        {"just room for all", chrome + kept + full, 4, PaneView::kTerminalLinesKept},
        {"a pixel short", chrome + kept + full - 1, 3, PaneView::kTerminalLinesKept},
        {"room for two rows", chrome + kept + full - 2 * row, 2, PaneView::kTerminalLinesKept},
        {"room for one row", chrome + kept + 8 + row - 4, 1, PaneView::kTerminalLinesKept},
        {"room for the terminal alone", chrome + kept, 0, PaneView::kTerminalLinesKept},
        {"shorter still", chrome + 2 * cell + 2 * TerminalWidget::kMargin, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.setGeometry(0, 0, 420, c.height);
        QCoreApplication::processEvents();
        // setGeometry does not go below a widget's minimum size. If the contents forced a larger
        // one, the pane would be taller than asked and the checks below would measure the wrong
        // case.
        ASSERT_EQ(view.height(), c.height) << "the pane takes the height it is given";
        EXPECT_EQ(line->shownRowCount(), c.statusRows);
        // A lower bound, since height left over after a status row is dropped may give the
        // terminal more lines.
        EXPECT_GE(controller->session()->rows(), c.terminalLines);
        const QRect terminalFrame(terminal->mapTo(&view, QPoint(0, 0)), terminal->size());
        const QRect lineFrame(line->mapTo(&view, QPoint(0, 0)), line->size());
        // bottom() is the last row inside, so height - 1 is the lowest it may reach.
        EXPECT_LE(terminalFrame.bottom(), c.height - 1);
        // With no rows shown the strip has no place worth comparing.
        if (c.statusRows > 0) {
            EXPECT_LT(terminalFrame.bottom(), lineFrame.top());
            EXPECT_LE(lineFrame.bottom(), c.height - 1);
        }
    }
}

TEST_F(PaneViewTest, PRTrackingChangeRewritesOnlyClaudeSettingsFiles)
{
    struct Case {
        Harness harness;
        int writes;
    };
    for (const Case c : std::vector<Case>{{Harness::Claude, 1}, {Harness::Codex, 0}}) {
        // The pane and its monitor get the same harness, so the case does not depend on which of
        // them is asked.
        std::shared_ptr<Pane> p = addPane(tab, QStringLiteral("pr-%1").arg(int(c.harness)), c.harness);
        auto monitor = std::make_unique<ScriptedMonitor>(c.harness);
        ScriptedMonitor* script = monitor.get();
        p->installStatusLineMonitor(std::move(monitor));
        makeView(p);
        emit AppEvents::shared().zenquilPRTrackingSettingChanged();
        // The counter starts at 0, so a value of 1 also shows that installing the monitor and
        // building the view wrote nothing.
        EXPECT_EQ(script->settingsFileWrites, c.writes) << int(c.harness);
        views.clear();
    }
}

TEST_F(PaneViewTest, TerminalIsToldItsTabOrNothingOnceTheTabIsGone)
{
    struct Case {
        bool tabAlive;
        const char* tabName;
    };
    for (const Case c : std::vector<Case>{{true, "work"}, {false, ""}}) {
        // A tab of its own, so it can be dropped without touching the fixture's tab.
        std::shared_ptr<Tab> owner = makeTab("work");
        std::shared_ptr<Pane> p = addPane(owner, "orphan");
        // Noted while the tab still exists.
        const QString tabID = Uuid::format(owner->id());
        if (!c.tabAlive) {
            // Takes the pane out and releases the tab; the pane lives on through p.
            owner->removePane(p->id());
            owner.reset();
        }
        install(p);
        // Comes after install and before the view is built, so exactly one report is expected, the
        // one made while the terminal is put into the view.
        doubles.clearEvents();
        makeView(p);
        QList<SpanAttributes> reported;
        for (const auto& event : doubles.events())
            if (event.name == "terminal.scrollback.changed")
                reported << event.attributes;
        ASSERT_EQ(reported.size(), 1) << c.tabAlive;
        EXPECT_EQ(reported[0].value("tab.name"), c.tabName);
        EXPECT_EQ(reported[0].value("tab.id"), c.tabAlive ? tabID : QString());
        EXPECT_EQ(reported[0].value("scrollback.source"), "global");
        views.clear();
    }
}

TEST_F(PaneViewTest, StatusLineLayoutAndProfileNameComeFromThePanesProfile)
{
    StatusLineConfig own;
    // Differs from the global layout in this one flag. Comparing with `own` is then true only if
    // the profile's layout was chosen and false if the global one was.
    own.showPercentagesAsText = !settings.statusLineConfig().showPercentagesAsText;
    Profile withLayout;
    withLayout.id = Uuid::create();
    withLayout.name = "Reviewer";
    withLayout.statusLineConfig = own;
    Profile withoutLayout;
    withoutLayout.id = Uuid::create();
    withoutLayout.name = "Plain";
    settings.setProfiles({withLayout, withoutLayout});

    struct Case {
        const char* name;
        std::optional<QUuid> profileID;
        bool ownLayout;
        std::optional<QString> profileName;
    };
    // The last case uses a fresh ID that no profile has, as when a pane still refers to a deleted
    // profile; it gives the same result as having no profile.
    const std::vector<Case> cases = {
        {"no profile", std::nullopt, false, std::nullopt},
        {"profile with a layout", withLayout.id, true, "Reviewer"},
        {"profile without one", withoutLayout.id, false, "Plain"},
        {"profile gone", Uuid::create(), false, std::nullopt},
    };
    for (const Case& c : cases) {
        pane->setProfileID(c.profileID);
        // Both lookups need only the pane and the settings, so no view is built. They fall back
        // separately: a profile without a layout still supplies its name.
        EXPECT_EQ(PaneView::resolvedStatusLineConfig(*pane, settings) == own, c.ownLayout) << c.name;
        EXPECT_EQ(PaneView::resolvedProfileName(*pane, settings), c.profileName) << c.name;
    }
}

} // namespace
