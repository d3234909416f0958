/*
 * Runs a TabBarView over an AppState and checks that its buttons, menus, drops and update pill
 * agree with that state. The tests change the state or send Qt events to a button, then read back
 * the tab order, the buttons' object names and the number of session saves. The fixture starts
 * with tabs A to D and B active, while the drop test that expects exactly one save builds its own
 * state and doubles for each case. The pill tests hand a fake update checker to the bar through
 * its constructor options.
 */
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Views/Tabs/TabBarView.h"
#include "Views/Tabs/TabButtonView.h"
#include "Views/Tabs/UpdateAvailability.h"
#include "Views/Tabs/UpdatePillView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using testing::ScopedTestHome;
using testing::ScopedWorkspaceDoubles;

// Update checker whose answers are plain fields. Writing `available` directly is silent, which
// suits a value that must be in place before the bar exists; setAvailable() also emits the signal
// that an existing bar needs in order to notice a change.
class FakeUpdateAvailability final : public UpdateAvailability {
public:
    bool available = false;
    std::optional<DistributionChannel> currentChannel;
    int performUpdateCalls = 0;

    bool updateAvailable() const override { return available; }
    std::optional<DistributionChannel> channel() const override { return currentChannel; }
    void performUpdate() override { ++performUpdateCalls; }

    void setAvailable(bool value)
    {
        // Only a real change emits, so setting the same value twice sends one signal at most.
        if (available == value)
            return;
        available = value;
        emit updateAvailableChanged();
    }
};

class TabBarViewTest : public ::testing::Test {
protected:
    // Tabs "A", "B", "C", "D", with "B" active.
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C", "D"})
            appState.appendTab(testing::makeTab(QString::fromLatin1(name)));
        appState.setActiveTabID(appState.tabAt(1)->id());
    }

    QStringList tabNames() const
    {
        QStringList names;
        for (const std::shared_ptr<Tab>& tab : appState.tabs())
            names << tab->name();
        return names;
    }

    // Reads the names from the widgets, not from the tabs behind them, so a comparison with the
    // expected order tests what the bar has built.
    static QStringList buttonNames(const TabBarView& bar)
    {
        QStringList names;
        for (TabButtonView* button : bar.tabButtons())
            names << button->mainArea()->objectName();
        return names;
    }

    // Gives null when no button shows such a tab, and the first match when two tabs share a name.
    // A button without a tab is passed over.
    static TabButtonView* buttonFor(const TabBarView& bar, const QString& name)
    {
        for (TabButtonView* button : bar.tabButtons()) {
            if (button->tab() && button->tab()->name() == name)
                return button;
        }
        return nullptr;
    }

    // Delivers a drag of `text` (none: a payload without text) that enters the target and ends
    // there; a drop reaches only a widget that took the drag's entry.
    static bool dropText(QWidget* target, const std::optional<QString>& text)
    {
        QMimeData data;
        if (text)
            data.setText(*text);
        else
            data.setData(QStringLiteral("application/octet-stream"), QByteArray("x"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts the drop as not accepted, so a true result can only come from the widget that
        // handled it.
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Members are built in this order and destroyed in reverse, so the home and the doubles exist
    // before appState and outlive it.
    ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings appSettings;
};

TEST_F(TabBarViewTest, ButtonsFollowTheWorkspaceOrderAsTabsChange)
{
    TabBarView bar(appState, appSettings);
    EXPECT_EQ(buttonNames(bar),
              (QStringList{"tab-button-A", "tab-button-B", "tab-button-C", "tab-button-D"}));

    struct Step {
        const char* what;
        std::function<void(AppState&)> change;
        QStringList expected;
    };
    // The steps build on each other, so each index refers to the order the step before left. After
    // the append the order is D, A, B, C, E, so tabAt(2) is B and closing it leaves D, A, C, E;
    // there tabAt(3) and tabAt(0) are E and D.
    const std::vector<Step> steps = {
        {"moved elsewhere", [](AppState& s) { s.moveTabs({3}, 0); }, {"D", "A", "B", "C"}},
        {"appended", [](AppState& s) { s.appendTab(testing::makeTab(QStringLiteral("E"))); }, {"D", "A", "B", "C", "E"}},
        {"closed", [](AppState& s) { s.closeTab(s.tabAt(2)); }, {"D", "A", "C", "E"}},
        {"replaced", [](AppState& s) { s.setTabs({s.tabAt(3), s.tabAt(0)}); }, {"E", "D"}},
        {"same id, new tab object",
         [](AppState& s) { s.setTabs({Tab::create(s.tabAt(0)->id(), QStringLiteral("F"), QStringLiteral("/f")), s.tabAt(1)}); },
         {"F", "D"}},
        {"all closed", [](AppState& s) { s.setTabs({}); }, {}},
    };
    for (const Step& step : steps) {
        // No event loop runs between the change and the checks, so the bar has to rebuild its
        // buttons during the call.
        step.change(appState);
        QStringList expected;
        for (const QString& name : step.expected)
            expected << QStringLiteral("tab-button-") + name;
        EXPECT_EQ(buttonNames(bar), expected) << step.what;
        // A removed tab's button is out of the bar at once, not only after it is deleted.
        EXPECT_EQ(bar.findChildren<TabButtonView*>().size(), expected.size()) << step.what;
        // Compares pointers, not ids or names. This matters for the step that puts a new Tab
        // object under an existing id: a button matched by id alone would go on showing the old
        // object.
        for (qsizetype i = 0; i < bar.tabButtons().size(); ++i)
            EXPECT_EQ(bar.tabButtons()[i]->tab(), appState.tabAt(i)) << step.what << " shows the workspace's own tab";
    }
}

TEST_F(TabBarViewTest, ButtonsAreKeptAcrossAReorder)
{
    TabBarView bar(appState, appSettings);
    TabButtonView* before = buttonFor(bar, QStringLiteral("C"));
    appState.moveTabs({2}, 0);
    // The same widget must come first, not merely one with the same name. value(0) gives null on
    // an empty list instead of reading past its end.
    EXPECT_EQ(bar.tabButtons().value(0), before);
}

TEST_F(TabBarViewTest, DropMovesTheDraggedTabToTheTargetsPlaceAndWritesTheSessionOnce)
{
    struct Case {
        const char* dragged;
        const char* target;
        QStringList expected;
    };
    // The dragged tab ends at the index the target had before the drop. A onto C: without A the
    // order is B, C, D, and A goes in after C at index 2. D onto B: without D it is A, B, C, and D
    // goes in before B at index 1.
    const std::vector<Case> cases = {
        {"A", "C", {"B", "C", "A", "D"}}, // rightwards: just after the target
        {"D", "B", {"A", "D", "B", "C"}}, // leftwards: just before it
        {"B", "C", {"A", "C", "B", "D"}}, // right neighbour swaps
        {"C", "B", {"A", "C", "B", "D"}}, // left neighbour swaps
        {"A", "D", {"B", "C", "D", "A"}}, // onto the last
        {"D", "A", {"D", "A", "B", "C"}}, // onto the first
    };
    for (const Case& c : cases) {
        // New doubles for each case start the save count afresh. The single save expected below
        // covers the setup as well, so appending tabs and choosing the active tab and pane must
        // not write.
        ScopedWorkspaceDoubles fresh;
        AppState state;
        for (const char* name : {"A", "B", "C", "D"})
            state.appendTab(testing::makeTab(QString::fromLatin1(name)));
        state.setActiveTabID(state.tabAt(1)->id());
        state.setActivePaneID(testing::addPane(state.tabAt(1), QStringLiteral("agent"))->id());
        // Both ids are noted before the drop because moving tabs shifts positions: the selection
        // has to stay with the same tab and pane, even when B itself is the one dragged.
        const auto activeTab = state.activeTabID();
        const auto activePane = state.activePaneID();
        int tabsChanges = 0;
        // Connected after the setup, so only building the bar and the drop can raise the count.
        // One signal means listeners never see a state in which the tab is taken out but not yet
        // put back.
        QObject::connect(&state, &AppState::tabsChanged, [&] { ++tabsChanges; });
        TabBarView bar(state, appSettings);

        std::shared_ptr<Tab> dragged;
        for (const std::shared_ptr<Tab>& tab : state.tabs())
            if (tab->name() == QLatin1String(c.dragged))
                dragged = tab;
        TabButtonView* target = buttonFor(bar, QString::fromLatin1(c.target));
        ASSERT_TRUE(dragged && target);

        // The payload is just the dragged tab's id as text; the target button has to find the tab
        // in the state by that id.
        EXPECT_TRUE(dropText(target, Uuid::format(dragged->id()))) << c.dragged << " on " << c.target;
        QStringList names;
        for (const std::shared_ptr<Tab>& tab : state.tabs())
            names << tab->name();
        EXPECT_EQ(names, c.expected) << c.dragged << " on " << c.target;
        EXPECT_EQ(tabsChanges, 1) << "one mutation";
        EXPECT_EQ(fresh.sessionSaver->saves(), 1) << c.dragged << " on " << c.target;
        EXPECT_EQ(state.activeTabID(), activeTab);
        EXPECT_EQ(state.activePaneID(), activePane);
        QStringList expectedButtons;
        for (const QString& name : c.expected)
            expectedButtons << QStringLiteral("tab-button-") + name;
        EXPECT_EQ(buttonNames(bar), expectedButtons);
    }
}

TEST_F(TabBarViewTest, DropReadsOnlyTheFirstLineOfThePayload)
{
    TabBarView bar(appState, appSettings);
    const QString dragged = Uuid::format(appState.tabAt(0)->id());
    const QString other = Uuid::format(appState.tabAt(3)->id());
    // The second line holds D's id, and dropping D on C would give A, B, D, C, so the expected
    // order shows that the first line was used. The CRLF ending also means no carriage return may
    // stay attached to the id.
    EXPECT_TRUE(dropText(buttonFor(bar, QStringLiteral("C")), dragged + QStringLiteral("\r\n") + other));
    EXPECT_EQ(tabNames(), (QStringList{"B", "C", "A", "D"}));
}

TEST_F(TabBarViewTest, RefusedDropsChangeNothingAndWriteNothing)
{
    auto pane = testing::addPane(appState.tabAt(0), QStringLiteral("agent"));
    const QString tabA = Uuid::format(appState.tabAt(0)->id());
    struct Case {
        const char* what;
        std::optional<QString> text;
        const char* target;
    };
    // The cases with braces, a leading blank or a leading line break carry A's real id, so
    // accepting one of them would move A behind C and fail the order check. QUuid::fromString()
    // reads the braced form, so parsing alone is not enough to refuse it.
    const std::vector<Case> cases = {
        {"no text item", std::nullopt, "C"},
        {"empty text", QString(), "C"},
        {"not a UUID", QStringLiteral("tab A"), "C"},
        {"UUID in braces", QStringLiteral("{") + tabA + QStringLiteral("}"), "C"},
        {"UUID with a leading blank", QStringLiteral(" ") + tabA, "C"},
        {"UUID on the second line only", QStringLiteral("\n") + tabA, "C"},
        {"a pane's id", Uuid::format(pane->id()), "C"},
        {"an unknown id", Uuid::format(Uuid::create()), "C"},
        {"a tab onto itself", tabA, "A"},
    };
    TabBarView bar(appState, appSettings);
    // A null payload has to be refused before anything is read from it.
    EXPECT_FALSE(buttonFor(bar, QStringLiteral("C"))->handleDrop(nullptr));
    for (const Case& c : cases) {
        TabButtonView* target = buttonFor(bar, QString::fromLatin1(c.target));
        EXPECT_FALSE(dropText(target, c.text)) << c.what;
        QMimeData direct;
        if (c.text)
            direct.setText(*c.text);
        // The event path may already refuse at the drag's entry, so the same text also goes
        // straight to handleDrop() to test its own checks. For the case without text this payload
        // has no format at all.
        EXPECT_FALSE(target->handleDrop(&direct)) << c.what;
        EXPECT_EQ(tabNames(), (QStringList{"A", "B", "C", "D"})) << c.what;
        // The doubles are shared by all cases here, so the count must stay at zero from the
        // fixture's setup to the last refusal.
        EXPECT_EQ(doubles.sessionSaver->saves(), 0) << c.what;
    }
}

TEST_F(TabBarViewTest, DragPayloadOfOneButtonDroppedOnAnotherReordersTheTabs)
{
    TabBarView bar(appState, appSettings);
    // The test owns the payload and only lends it to handleDrop(), which must not delete it.
    std::unique_ptr<QMimeData> payload(buttonFor(bar, QStringLiteral("D"))->makeDragPayload());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->text(), Uuid::format(appState.tabAt(3)->id()));
    // Text equal to its own upper-case form has no lower-case letters, so the id's hex digits must
    // be written in upper case.
    EXPECT_EQ(payload->text(), payload->text().toUpper());
    EXPECT_TRUE(buttonFor(bar, QStringLiteral("A"))->handleDrop(payload.get()));
    EXPECT_EQ(tabNames(), (QStringList{"D", "A", "B", "C"}));
}

TEST_F(TabBarViewTest, HoveringTextMarksTheButtonAsDropTarget)
{
    TabBarView bar(appState, appSettings);
    TabButtonView* button = buttonFor(bar, QStringLiteral("C"));

    QMimeData text;
    // The text is no tab id, yet the entry is accepted: hovering asks only whether there is text,
    // and the id is judged at the drop.
    text.setText(QStringLiteral("anything"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(button->isDragTarget());

    QDragLeaveEvent leave;
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isDragTarget());

    QMimeData noText;
    noText.setData(QStringLiteral("application/octet-stream"), QByteArray("x"));
    QDragEnterEvent other(QPoint(5, 5), Qt::MoveAction, &noText, Qt::LeftButton, Qt::NoModifier);
    // Sent after the leave event cleared the mark, so a mark seen now could only come from this
    // entry.
    QApplication::sendEvent(button, &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_FALSE(button->isDragTarget());

    // A drop ends the hover whether or not it is taken.
    QDragEnterEvent again(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &again);
    ASSERT_TRUE(button->isDragTarget());
    // dropText() sends an entry of its own first, which marks the button again; the cleared mark
    // below is therefore the work of the drop, although it is refused.
    EXPECT_FALSE(dropText(button, QStringLiteral("anything")));
    EXPECT_FALSE(button->isDragTarget());
}

TEST_F(TabBarViewTest, StripMenuCreatesATabEvenWithoutTabs)
{
    appState.setTabs({});
    TabBarView bar(appState, appSettings);
    QSignalSpy newTab(&AppEvents::shared(), &AppEvents::newTab);
    QMenu menu;
    bar.populateContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Create Tab"));
    // The menu action only raises a request on the shared AppEvents object. The bar adds no tab
    // itself, which is why the state is still empty afterwards.
    menu.actions().first()->trigger();
    EXPECT_EQ(newTab.count(), 1);
    EXPECT_TRUE(appState.tabs().isEmpty());
}

TEST_F(TabBarViewTest, RightClickOpensTheButtonsMenuOverAButtonAndTheStripsMenuBesideThem)
{
    TabBarView bar(appState, appSettings);
    // Wide enough to leave free space after the four buttons; in a narrow bar the second click,
    // near the strip's right edge, would land on D.
    bar.resize(800, 44);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    auto menuTitles = [&] {
        QStringList titles;
        // Finds the menus as children of the bar, so they need a parent inside it. Hidden ones are
        // skipped because a menu may stay alive after it closes.
        for (QMenu* menu : bar.findChildren<QMenu*>()) {
            if (!menu->isVisible())
                continue;
            for (QAction* action : menu->actions())
                titles << action->text();
            // Closed once read, so that the next call does not collect its titles again.
            menu->close();
        }
        return titles;
    };
    auto rightClick = [](QWidget* widget, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        // sendEvent() returns only when the handler does, so the menus must open without blocking;
        // otherwise the test would never get to read them.
        QApplication::sendEvent(widget, &event);
    };

    rightClick(buttonFor(bar, QStringLiteral("B"))->mainArea(), QPoint(3, 3));
    EXPECT_EQ(menuTitles(), (QStringList{"Create Tab", "Delete This Tab", "Create Pane"}));

    // The buttons' common parent is the strip. Two pixels from its right edge there is no button,
    // so the strip's own menu answers.
    QWidget* strip = buttonFor(bar, QStringLiteral("A"))->parentWidget();
    rightClick(strip, QPoint(strip->width() - 2, strip->height() / 2));
    EXPECT_EQ(menuTitles(), QStringList{"Create Tab"});
}

TEST_F(TabBarViewTest, PillFollowsTheUpdateState)
{
    FakeUpdateAvailability availability;
    TabBarView::Options options;
    // The checker is declared before the bar and so outlives it; the options carry only a pointer.
    options.updateAvailability = &availability;
    TabBarView bar(appState, appSettings, options);
    ASSERT_TRUE(bar.updatePill());
    EXPECT_EQ(bar.updatePill()->objectName(), QStringLiteral("update-available-pill"));

    // Starts at the value already held and repeats true, so two of the five rounds emit nothing
    // and the pill must simply stay as it is.
    for (bool available : {false, true, true, false, true}) {
        availability.setAvailable(available);
        EXPECT_EQ(bar.isUpdatePillShown(), available);
    }

    // Tabs coming and going leave the pill alone.
    appState.setTabs({});
    EXPECT_TRUE(bar.isUpdatePillShown());
}

TEST_F(TabBarViewTest, PillStartsShownWhenAnUpdateIsAlreadyKnown)
{
    FakeUpdateAvailability availability;
    // Set without a signal before the bar exists, so the bar has to ask for the current value when
    // it is built and not wait for a change.
    availability.available = true;
    TabBarView::Options options;
    options.updateAvailability = &availability;
    TabBarView bar(appState, appSettings, options);
    EXPECT_TRUE(bar.isUpdatePillShown());
}

TEST_F(TabBarViewTest, PillNeverShowsWithoutAnUpdateChecker)
{
    TabBarView bar(appState, appSettings);
    EXPECT_FALSE(bar.isUpdatePillShown());
}

TEST_F(TabBarViewTest, PillClickInstallsOnPackagedBuildsAndOtherwiseShowsTheAboutPage)
{
    struct Case {
        const char* what;
        std::optional<DistributionChannel> channel;
        int performUpdates;
        QStringList sections;
    };
    // Each click has one of two outcomes: the Dmg channel runs the update and opens no section,
    // while the other channels, and a missing one, open "about" and run nothing.
    const std::vector<Case> cases = {
        {"packaged release", DistributionChannel::Dmg, 1, {}},
        {"source build", DistributionChannel::SourceMain, 0, {"about"}},
        {"unknown build", DistributionChannel::Unknown, 0, {"about"}},
        {"channel not known yet", std::nullopt, 0, {"about"}},
    };
    for (const Case& c : cases) {
        FakeUpdateAvailability availability;
        availability.available = true;
        availability.currentChannel = c.channel;
        QStringList sections;
        TabBarView::Options options;
        options.updateAvailability = &availability;
        // With this callback set, the bar asks for the section here. The signal of the same name
        // on AppEvents must then stay silent, or the settings would be requested twice.
        options.showSettingsSection = [&](const QString& section) { sections << section; };
        TabBarView bar(appState, appSettings, options);
        QSignalSpy toggles(&AppEvents::shared(), &AppEvents::toggleSettings);
        QSignalSpy shows(&AppEvents::shared(), &AppEvents::showSettingsSection);

        bar.updatePill()->click();

        EXPECT_EQ(availability.performUpdateCalls, c.performUpdates) << c.what;
        EXPECT_EQ(sections, c.sections) << c.what;
        // Toggling would close a settings window that is already open.
        EXPECT_EQ(toggles.count(), 0) << c.what;
        EXPECT_EQ(shows.count(), 0) << c.what;
    }
}

TEST_F(TabBarViewTest, PillWhoseCheckerIsGoneHidesAndShowsTheAboutPage)
{
    // Held by pointer so that the checker can be destroyed while the bar is still alive.
    auto availability = std::make_unique<FakeUpdateAvailability>();
    availability->available = true;
    // This channel would run the update if the checker were still there, so reaching "about" below
    // shows that the bar has stopped relying on it.
    availability->currentChannel = DistributionChannel::Dmg;
    QStringList sections;
    TabBarView::Options options;
    options.updateAvailability = availability.get();
    options.showSettingsSection = [&](const QString& section) { sections << section; };
    TabBarView bar(appState, appSettings, options);
    ASSERT_TRUE(bar.isUpdatePillShown());
    availability.reset();
    // Runs the slot calls queued for the bar, so a reaction to the checker's destruction that is
    // posted, not run at once, has taken effect before the check.
    QCoreApplication::sendPostedEvents(&bar, QEvent::MetaCall);
    EXPECT_FALSE(bar.isUpdatePillShown());
    // The pill is hidden by now, but its action can still be called and must not touch the
    // destroyed checker.
    bar.updatePill()->activate();
    EXPECT_EQ(sections, QStringList{"about"}) << "without a checker the build is treated as unknown";
}

TEST_F(TabBarViewTest, ManyTabsScrollWithoutBarsWhileThePillStaysAtTheEnd)
{
    // Together with the fixture's four tabs this makes 34 buttons, far more than fit into 500
    // pixels.
    for (int i = 0; i < 30; ++i)
        appState.appendTab(testing::makeTab(QStringLiteral("overflowing tab %1").arg(i)));
    FakeUpdateAvailability availability;
    availability.available = true;
    TabBarView::Options options;
    options.updateAvailability = &availability;
    TabBarView bar(appState, appSettings, options);
    bar.resize(500, 44);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    auto* scrollArea = bar.findChild<QScrollArea*>();
    ASSERT_TRUE(scrollArea);
    QScrollBar* horizontal = scrollArea->horizontalScrollBar();
    // A scroll bar has a maximum above zero only when the content is wider than the viewport, and
    // it keeps its range while hidden, so it can be used to measure the overflow.
    EXPECT_GT(horizontal->maximum(), 0) << "the strip is wider than the bar, not squeezed into it";
    EXPECT_FALSE(horizontal->isVisible());
    EXPECT_FALSE(scrollArea->verticalScrollBar()->isVisible());

    // Every button keeps room for its name.
    for (TabButtonView* button : bar.tabButtons())
        EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->tab()->name().toStdString();

    // Mapped into the bar's coordinates because a widget's own geometry is relative to its direct
    // parent, which need not be the bar.
    const QRect pill(bar.updatePill()->mapTo(&bar, QPoint(0, 0)), bar.updatePill()->size());
    EXPECT_TRUE(bar.updatePill()->isVisible());
    EXPECT_TRUE(bar.rect().contains(pill));
    // QRect::right() is left + width - 1, the last pixel inside. With a bar 500 wide the last
    // column is 499, so the pill has to end at 491.
    EXPECT_EQ(pill.right(), bar.width() - 1 - 8) << "8 px from the trailing edge";
    EXPECT_LE(scrollArea->geometry().right(), pill.left()) << "the strip never runs under the pill";

    // One notch downwards with no sideways part and no pixel delta. The strip starts at 0, so any
    // movement of the horizontal bar comes from turning the vertical turn into a sideways one.
    QWheelEvent wheel(QPointF(10, 10), scrollArea->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scrollArea->viewport(), &wheel);
    EXPECT_GT(horizontal->value(), 0) << "a vertical wheel scrolls the strip sideways";
}

} // namespace
} // namespace zenquil
