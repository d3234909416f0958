/*
 * Checks the bridge between a pane's settings and its terminal widget: scrollback limits reach the
 * session and are reported to tracing, and turning active moves the keyboard focus. A new bridge
 * value is built for each update, while one coordinator is passed to all updates of a test, so
 * "changed since last time" cannot be remembered in the bridge. A test gets the widget through
 * makeView and a registry, calls update step by step, and then reads the session, the captured
 * events or the window's focus.
 */
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Views/Terminal/TerminalRepresentable.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace zenquil;

namespace {

class TerminalRepresentableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TracingService::shared().setTestCaptureEnabled(true);
        // The tracing service is shared by the whole process, so events left by another test are
        // dropped before the controller exists.
        TracingService::shared().setRecordedEventsForTesting({});
        controller = std::make_unique<TerminalController>();
        controller->setPendingShell("/bin/cat");
    }
    void TearDown() override
    {
        if (controller->session()->isProcessRunning()) {
            controller->session()->terminate();
            // The exit is awaited through the controller's state, so the controller is not
            // destroyed while its program is still ending.
            EXPECT_TRUE(zenquil::testing::waitForCondition(
                [&] { return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited; },
                10000));
        }
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    TerminalRepresentable bridge(ScrollbackLimit limit, const QString& source, bool active = false) const
    {
        return TerminalRepresentable{controller.get(), active, limit, source, "P-ID", "Pane", "T-ID", "Tab"};
    }
    static QList<SpanAttributes> scrollbackEvents()
    {
        QList<SpanAttributes> out;
        for (const auto& e : TracingService::shared().recordedEventsForTesting())
            if (e.name == "terminal.scrollback.changed")
                out.append(e.attributes);
        return out;
    }

    std::unique_ptr<TerminalController> controller;
};

} // namespace

TEST_F(TerminalRepresentableTest, AppliesTheScrollbackOnChangeAndReportsEachNewLimitOrSource)
{
    // Steps build on one another, because a step is judged against the limit and source of the one
    // before. A request of 60000 lines is held to 50000; the unlimited step then gives 50000 as
    // well, so it is reported as capacity_unchanged. A request of 50 is raised to 100.
    struct Step {
        const char* name;
        ScrollbackLimit limit;
        const char* source;
        qsizetype capacity;
        const char* result; // nullptr: nothing reported
        const char* mode;
        const char* lines;
    };
    const std::vector<Step> steps = {
        {"first update", ScrollbackLimit::finite(5000), "global", 5000, "applied", "finite", "5000"},
        {"unchanged", ScrollbackLimit::finite(5000), "global", 5000, nullptr, nullptr, nullptr},
        {"pane override", ScrollbackLimit::finite(60000), "pane_override", 50000, "applied", "finite", "50000"},
        {"same lines, unlimited", ScrollbackLimit::unlimited(), "pane_override", 50000, "capacity_unchanged",
         "unlimited", "50000"},
        {"clamped up", ScrollbackLimit::finite(50), "pane_override", 100, "applied", "finite", "100"},
        {"new source, same limit", ScrollbackLimit::finite(50), "global", 100, "capacity_unchanged", "finite",
         "100"},
    };
    TerminalWidgetRegistry registry;
    TerminalRepresentable::Coordinator coordinator;
    TerminalWidget* view = bridge(ScrollbackLimit::finite(5000), "global").makeView(registry);
    ASSERT_EQ(view, registry.widgetFor(controller.get())) << "the bridge uses the controller's widget";
    for (const Step& s : steps) {
        // Emptied before each update, so the events counted below come from this step and not from
        // makeView or an earlier step.
        TracingService::shared().setRecordedEventsForTesting({});
        bridge(s.limit, s.source).update(view, coordinator);
        EXPECT_EQ(controller->session()->screen().scrollback().capacity(), s.capacity) << s.name;
        const auto events = scrollbackEvents();
        if (!s.result) {
            EXPECT_TRUE(events.isEmpty()) << s.name;
            continue;
        }
        ASSERT_EQ(events.size(), 1) << s.name;
        EXPECT_EQ(events[0].value("result"), s.result) << s.name;
        EXPECT_EQ(events[0].value("scrollback.mode"), s.mode) << s.name;
        EXPECT_EQ(events[0].value("scrollback.lines"), s.lines) << s.name;
        EXPECT_EQ(events[0].value("scrollback.source"), s.source) << s.name;
        EXPECT_EQ(events[0].value("pane.id"), "P-ID") << s.name;
        EXPECT_EQ(events[0].value("tab.name"), "Tab") << s.name;
    }
}

TEST_F(TerminalRepresentableTest, FocusesOnEachTurnToActiveAndStartsOnceSized)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(other);
    TerminalWidgetRegistry registry;
    TerminalWidget* view = bridge({}, "global").makeView(registry);
    layout->addWidget(view);
    view->show(); // made hidden; shown by its host once placed
    TerminalRepresentable::Coordinator coordinator;

    // Before the window shows, focus is retried on later turns rather than lost.
    bridge({}, "global", true).update(view, coordinator);
    window.resize(400, 300);
    window.show();
    // The window's own focus widget is compared, which does not need the window to be the active
    // one on the desktop.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return window.focusWidget() == view; }, 2000));
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return controller->session()->isProcessRunning(); }, 10000));

    struct Step {
        bool active;
        bool focused; // the view has focus after the update
    };
    // The view is already active when the loop starts, so the first step is no turn to active and
    // the focus stays on the other widget. The second step makes it inactive, and the third is
    // then a real turn that takes the focus back.
    for (const Step& s : std::vector<Step>{{true, false}, {false, false}, {true, true}}) {
        other->setFocus();
        bridge({}, "global", s.active).update(view, coordinator);
        // Focus that was put off to a later turn of the event loop gets its chance here, so an
        // unfocused result is not merely an early look.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.focusWidget() == view, s.focused) << s.active;
    }
    EXPECT_TRUE(coordinator.started);
}
