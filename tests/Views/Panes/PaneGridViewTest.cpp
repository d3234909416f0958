/*
 * Drives a real grid of panes inside a shown window and checks what a user would meet: geometry,
 * visibility, keyboard focus, clicks, drops and the sheet for a new pane. Tests change the tab or
 * the app state, then read the result back through the grid's accessors, Qt's widget tree or
 * counters kept by test doubles. Most effects are checked straight after the change, but terminal
 * focus and tab switches depend on queued work, so those tests pump the event loop first. The
 * fixture owns the grid, the window around it and the terminal controllers, which need stopping
 * after the grid is gone.
 */
#include "Views/Panes/PaneGridView.h"

#include "PaneTestSupport.h"
#include "support/QueuedTurns.h"
#include "Platform/AppEvents.h"
#include "Views/Panes/PaneView.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "support/TestDeadline.h"

#include <QAccessible>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;
using namespace zenquil::testing;

namespace {

// Holds one active tab named "work" and everything the grid's constructor takes. Panes can be
// added before makeGrid(), to test how the grid is first built, or after it, to test how it
// follows changes.
class PaneGridViewTest : public ::testing::Test {
protected:
    // The size given to the grid. The expected rectangles in the tests derive from it: with a 4
    // pixel margin on each side, a single frame is 992 by 592.
    static constexpr QSize kArea{1000, 600};

    void SetUp() override
    {
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        // Stands in for the real sheet and logs each request as the tab's name, then the name of
        // the pane being refreshed or "-" for a new pane. "work -" thus means a new pane asked for
        // in tab "work".
        factories.makeNewPaneSheet = [this](Tab& forTab, Pane* refreshing, AppState&, AppSettings&, QWidget* parent) {
            sheetRequests << QStringLiteral("%1 %2").arg(forTab.name(), refreshing ? refreshing->name() : "-");
            return new QDialog(parent);
        };
        // The window is 200 wider than the grid, and the sidebar fills that strip from x = 1000.
        // This is where a pane parked past the grid's right edge would show up or take clicks if
        // it were not kept out of reach.
        window.resize(kArea.width() + 200, kArea.height());
        sidebar = new QWidget(&window);
        sidebar->setGeometry(kArea.width(), 0, 200, kArea.height());
    }
    void TearDown() override
    {
        // The grid goes first, so no view is still showing a terminal when its controller is
        // stopped.
        grid.reset();
        for (const std::shared_ptr<TerminalController>& controller : controllers)
            stopController(controller);
    }
    PaneGridView& makeGrid()
    {
        // On a repeated call the new grid is built before the assignment destroys the previous
        // one, and references returned earlier then dangle.
        grid = std::make_unique<PaneGridView>(tab, callbacks, appState, settings, factories, &window);
        grid->setGeometry(QRect(QPoint(0, 0), kArea));
        window.show();
        return *grid;
    }
    std::shared_ptr<TerminalController> install(const std::shared_ptr<Pane>& p)
    {
        std::shared_ptr<TerminalController> controller = runningController();
        // Every controller is recorded, so one that a later install() on the same pane replaces
        // stays alive and is still stopped in TearDown().
        controllers << controller;
        p->installTerminalController(controller);
        return controller;
    }
    QStringList order() const
    {
        QStringList names;
        for (const std::shared_ptr<Pane>& p : tab->panes())
            names << p->name();
        return names;
    }
    // A drag of `text` (none: no text at all) entering and dropping on the pane's cell.
    bool dragAndDrop(const std::optional<QString>& text, const std::shared_ptr<Pane>& target)
    {
        QMimeData mime;
        // Without a value the mime data has no text at all, which is a different case from text
        // that names no pane.
        if (text)
            mime.setText(*text);
        PaneView* view = grid->paneView(target->id());
        const QPoint at = view->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Start as ignored, so that an accepted event can only be the work of a handler. The drop
        // below is prepared the same way, which makes the returned value meaningful.
        enter.ignore();
        QCoreApplication::sendEvent(view, &enter);
        // Kept in a member because the drop clears the grid's own value before the caller could
        // read it.
        hoveredOnEnter = grid->dragTargetPaneID();
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QCoreApplication::sendEvent(view, &drop);
        // The hover mark must go whether the drop was accepted or refused.
        EXPECT_FALSE(grid->dragTargetPaneID());
        return drop.isAccepted();
    }

    // Declared first, so the doubles are in place before the app state is built and outlive every
    // other member.
    ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<Tab> tab = makeTab(QStringLiteral("work"));
    PaneActionCallbacks callbacks;
    WorkspaceViewFactories factories;
    QStringList sheetRequests;
    QList<std::shared_ptr<TerminalController>> controllers;
    QWidget window;
    QWidget* sidebar = nullptr;
    // The grid is also a child of the window. Being declared after it, the grid is destroyed first
    // and removes itself from the window's children, so it is not deleted twice.
    std::unique_ptr<PaneGridView> grid;
    std::optional<QUuid> hoveredOnEnter;
};

TEST_F(PaneGridViewTest, GridPlacesEveryPaneInItsCellForOneToTwelvePanes)
{
    PaneGridView& view = makeGrid();
    PaneView* firstView = nullptr;
    for (int n = 1; n <= 12; ++n) {
        // The grid already exists and has to follow each added pane by itself; nothing here asks
        // for a relayout.
        addPane(tab, QStringLiteral("p%1").arg(n));
        ASSERT_EQ(view.mode(), PaneGridView::Mode::Grid);
        const GridLayout layout = GridLayout::forPaneCount(n);
        EXPECT_EQ(view.gridLayout(), layout);
        // A layout may have more cells than panes. Panes take the first n in tab order and the
        // rest are expected as fillers; when the counts match, the filler list is empty.
        const QList<QRect> cells = layout.cellFrames(kArea);
        for (int i = 0; i < n; ++i) {
            PaneView* pane = view.paneView(tab->panes()[i]->id());
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(pane->geometry(), cells[i]) << n << " panes, pane " << i;
            EXPECT_TRUE(pane->isVisible());
            // Every pane stays within the area, so it can be seen and clicked.
            EXPECT_TRUE(view.rect().contains(pane->geometry())) << n << " panes, pane " << i;
            // childAt() gives the deepest child at a point, so the hit may be the pane or
            // something inside it. Any other widget would mean that something covers the cell.
            EXPECT_EQ(view.childAt(pane->geometry().center()) == pane ||
                          pane->isAncestorOf(view.childAt(pane->geometry().center())),
                      true);
        }
        EXPECT_EQ(view.fillerFrames(), cells.mid(n)) << n;
        if (n == 1)
            firstView = view.paneView(tab->panes()[0]->id());
    }
    // Views are kept across relayouts.
    EXPECT_EQ(view.paneView(tab->panes()[0]->id()), firstView);
    // Spot checks of the geometry the area gives.
    EXPECT_EQ(GridLayout::forPaneCount(1).cellFrames(kArea)[0].height(), kArea.height() - 8);
    // Twelve panes fill four rows: 600 less five gaps of 4 leaves 580, or 145 each. Index 9 opens
    // the fourth row, at 4 + 3 * 149 = 451.
    EXPECT_EQ(view.paneView(tab->panes()[9]->id())->geometry().top(), 4 + 3 * (145 + 4));
}

TEST_F(PaneGridViewTest, FocusModeShowsOnlyTheFocusedPaneAndKeepsTheOthersFullSizeAside)
{
    for (const char* name : {"a", "b", "c"})
        addPane(tab, name);
    PaneGridView& view = makeGrid();
    const std::shared_ptr<Pane> focused = tab->panes()[1];
    tab->setFocusedPane(focused->id(), "test");
    ASSERT_EQ(view.mode(), PaneGridView::Mode::Focus);

    for (const std::shared_ptr<Pane>& p : tab->panes()) {
        PaneView* pane = view.paneView(p->id());
        const bool isFocused = p == focused;
        EXPECT_EQ(pane->isFocused(), isFocused);
        EXPECT_TRUE(pane->canFocus());
        // The focused frame is the area less 4 on each side. The others have the same size but
        // start at 1000 + 4, just past the grid's right edge, so a terminal there is not shrunk.
        EXPECT_EQ(pane->geometry(), isFocused ? QRect(4, 4, 992, 592) : QRect(1004, 4, 992, 592)) << p->name().toStdString();
        // The grid clips its children, so a pane parked outside its bounds has no visible region.
        EXPECT_EQ(pane->visibleRegion().isEmpty(), !isFocused) << p->name().toStdString();
        EXPECT_FALSE(pane->acceptDrops());
    }
    // Whatever point of the area is clicked, it lands on the focused pane or the gaps.
    PaneView* shown = view.paneView(focused->id());
    // The frame covers x 4 to 995 and y 4 to 595, so these points, two of them near opposite
    // corners, all lie inside it.
    for (const QPoint at : {QPoint(10, 10), QPoint(500, 300), QPoint(990, 590)})
        EXPECT_TRUE(view.childAt(at) == shown || shown->isAncestorOf(view.childAt(at))) << at.x();

    tab->setFocusedPane(std::nullopt, "test");
    EXPECT_EQ(view.mode(), PaneGridView::Mode::Grid);
    EXPECT_EQ(view.paneView(tab->panes()[2]->id())->geometry(), GridLayout::forPaneCount(3).cellFrames(kArea)[2]);
}

TEST_F(PaneGridViewTest, FocusModeLeavesOnlyTheFocusedPaneInTheAccessibilityTree)
{
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    const std::shared_ptr<Pane> b = addPane(tab, "b");
    addPane(tab, "c");
    const std::shared_ptr<TerminalController> controller = install(a);
    ASSERT_TRUE(waitForKind(*controller, ProcessKind::Running));
    // Compared again at the end of the focus change: the same pid shows that the process was not
    // restarted.
    const qint32 pid = controller->processState().pid();
    PaneGridView& view = makeGrid();
    QCoreApplication::processEvents();
    TerminalWidget* terminal = view.paneView(a->id())->terminalWidget();
    ASSERT_NE(terminal, nullptr);

    // The panes an accessibility tool is shown: children of the grid that are not invisible.
    auto accessiblePanes = [&] {
        QStringList names;
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
        for (int i = 0; root && i < root->childCount(); ++i) {
            QAccessibleInterface* child = root->child(i);
            if (child && child->object() && child->object()->objectName().startsWith("pane-") &&
                !child->state().invisible)
                names << child->object()->objectName();
        }
        return names;
    };
    // The baseline in grid mode shows that the helper does find all three panes, so the shorter
    // list below is not due to a failed lookup.
    EXPECT_EQ(accessiblePanes(), (QStringList{"pane-a", "pane-b", "pane-c"}));

    tab->setFocusedPane(b->id(), "test");
    EXPECT_EQ(accessiblePanes(), QStringList{"pane-b"});
    // The parked pane keeps its terminal at the full size, with its process running.
    EXPECT_EQ(view.paneView(a->id())->terminalWidget(), terminal);
    EXPECT_EQ(view.paneView(a->id())->size(), GridLayout::focusedFrame(kArea).size());
    const int columns = controller->session()->columns();
    const QSize parkedTerminal = terminal->size();
    // The column count follows from the parked widget's width: take off the margin on both sides,
    // divide by the cell width and drop the fraction. A session still sized for a grid cell would
    // report fewer columns.
    EXPECT_EQ(columns, int((parkedTerminal.width() - 2 * TerminalWidget::kMargin) / terminal->cellSize().width()));
    EXPECT_GT(parkedTerminal.width(), kArea.width() / 2) << "the full frame, not a grid cell";
    EXPECT_EQ(controller->processState(), TerminalController::ProcessState::running(pid));

    tab->setFocusedPane(std::nullopt, "test");
    EXPECT_EQ(accessiblePanes(), (QStringList{"pane-a", "pane-b", "pane-c"}));
    EXPECT_TRUE(terminal->isVisible());
}

// A terminal that starts or restarts takes the keyboard only for the active pane; it never
// makes its pane the active one nor writes the session (Open Shell Here, a quick refresh).
TEST_F(PaneGridViewTest, ANewOrRestartedTerminalTakesTheKeyboardOnlyForTheActivePane)
{
    // Both panes have terminals before the grid exists, and the active one is added first. If each
    // terminal took the focus as it was built, b would end up with it.
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    const std::shared_ptr<Pane> b = addPane(tab, "b");
    install(a);
    install(b);
    appState.setActivePaneID(a->id());
    PaneGridView& view = makeGrid();
    auto terminalOf = [&](const std::shared_ptr<Pane>& p) { return view.paneView(p->id())->terminalWidget(); };
    // focusWidget() on the window names the child that would receive keys, so the check does not
    // depend on the desktop activating the window.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return window.focusWidget() == terminalOf(a); }, 5000))
        << "the active pane's terminal, not the last one built";
    const int saves = doubles.sessionSaver->saves();
    // Holds the replaced controllers until they are stopped. As the old object stays alive, the
    // new one cannot get the same address, and comparing pointers is reliable.
    std::vector<std::shared_ptr<TerminalController>> replaced;
    // Whatever was to take the keyboard has done so once the view's queued work has run.
    auto settle = [&] {
        // Several passes, because an event handled in one may post another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    // A new pane that is not the active one, its terminal arriving with it: a shell opened here.
    const std::shared_ptr<Pane> c = addPane(tab, "c");
    install(c);
    settle();
    ASSERT_NE(terminalOf(c), nullptr);
    EXPECT_EQ(window.focusWidget(), terminalOf(a));
    EXPECT_EQ(appState.activePaneID(), a->id());

    // A new pane made active by its creation takes the keyboard once its terminal comes.
    const std::shared_ptr<Pane> d = addPane(tab, "d");
    // The pane becomes active while it has no terminal yet, and settle() runs before one arrives.
    // The claim to the keyboard must therefore last until the terminal is installed.
    appState.setActivePaneID(d->id());
    settle();
    install(d);
    // The null check matters: with no terminal and no focused widget, the comparison alone would
    // hold at once.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return terminalOf(d) && window.focusWidget() == terminalOf(d); }, 5000));

    // Restarting another pane leaves the keyboard and the active pane where they are.
    replaced.push_back(b->terminalController());
    install(b);
    ASSERT_NE(b->terminalController(), replaced.back());
    settle();
    EXPECT_EQ(window.focusWidget(), terminalOf(d));
    EXPECT_EQ(appState.activePaneID(), d->id());

    // Restarting the active pane gives its new terminal the keyboard.
    replaced.push_back(d->terminalController());
    install(d);
    // The terminal is looked up anew on each try, so the widget of the old controller cannot
    // satisfy the condition once the view has swapped it.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return window.focusWidget() == terminalOf(d); }, 5000));
    EXPECT_EQ(appState.activePaneID(), d->id());
    EXPECT_EQ(doubles.sessionSaver->saves(), saves) << "starting a terminal writes no session";
    for (const std::shared_ptr<TerminalController>& old : replaced)
        stopController(old);

    // Switching tabs and back builds the views anew without taking the keyboard for any.
    const std::shared_ptr<Tab> other = makeTab("other");
    addPane(other, "x");
    view.setTab(other);
    view.setTab(tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(appState.activePaneID(), d->id());
}

// Checks that parked panes do not react to clicks beside the grid, while a click inside the shown
// pane still activates it.
TEST_F(PaneGridViewTest, FocusModeClicksActivateOnlyThePaneTheyReach)
{
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    const std::shared_ptr<Pane> b = addPane(tab, "b");
    PaneGridView& view = makeGrid();
    tab->setFocusedPane(a->id(), "test");
    appState.setActivePaneID(a->id());

    QTest::mouseClick(sidebar, Qt::LeftButton);
    EXPECT_EQ(appState.activePaneID(), a->id());
    // Pane b is parked at x 1004 to 1995 in the grid's coordinates, which match the window's here,
    // so this point lies within its rectangle. It must still not become active.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(1100, 300));
    EXPECT_EQ(appState.activePaneID(), a->id());

    // Cleared first, since a is already active and the click would otherwise prove nothing.
    appState.setActivePaneID(std::nullopt);
    QTest::mouseClick(view.paneView(a->id())->findChild<QWidget*>("pane-name-a"), Qt::LeftButton);
    EXPECT_EQ(appState.activePaneID(), a->id());
}

TEST_F(PaneGridViewTest, ATabWithoutPanesShowsTheHintAndOffersCreatePane)
{
    PaneGridView& view = makeGrid();
    EXPECT_EQ(view.mode(), PaneGridView::Mode::Empty);
    auto* hint = view.findChild<QLabel*>("tab-empty-state-work");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Press Ctrl+Shift+P to open a pane");
    // The label's object name contains the tab's name, so finding it under the new name shows that
    // the grid follows a rename. The same label is read again at the end and must survive this.
    tab->setName("renamed");
    EXPECT_NE(view.findChild<QLabel*>("tab-empty-state-renamed"), nullptr);

    QMenu* menu = view.makeContextMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Create Pane");
    menu->actions().first()->trigger();
    EXPECT_EQ(sheetRequests, QStringList{"renamed -"});
    // The menu is deleted here by the test, after its action has been triggered.
    delete menu;

    addPane(tab, "a");
    EXPECT_FALSE(hint->isVisible());
}

// The dragged pane ends up at the index the target had, and the panes between shift by one. A drop
// that changes nothing is refused and saves nothing.
TEST_F(PaneGridViewTest, DropMovesTheDraggedPaneToTheTargetsPlace)
{
    struct Case {
        const char* name;
        // A function rather than a value, because each case builds new panes and their ids are
        // known only then.
        std::function<std::optional<QString>()> text;
        int target;
        QStringList order;
    };
    const auto idOf = [this](int i) { return std::optional(Uuid::format(tab->panes()[i]->id())); };
    const QStringList unchanged{"a", "b", "c"};
    // Dropping a on c takes a out, leaving b, c, and puts it back at index 2: b, c, a. Dropping c
    // on a puts it at index 0: c, a, b. An id is matched regardless of letter case, and text after
    // the first line is ignored.
    const std::vector<Case> cases = {
        {"first on third", [&] { return idOf(0); }, 2, {"b", "c", "a"}},
        {"third on first", [&] { return idOf(2); }, 0, {"c", "a", "b"}},
        {"second on third", [&] { return idOf(1); }, 2, {"a", "c", "b"}},
        {"lower-case id, first line only", [&] { return idOf(0)->toLower() + "\nignored"; }, 1, {"b", "a", "c"}},
        {"onto itself", [&] { return idOf(1); }, 1, unchanged},
        {"a tab's id", [&] { return std::optional(Uuid::format(tab->id())); }, 0, unchanged},
        {"not an id", [] { return std::optional<QString>("hello"); }, 0, unchanged},
        {"no text", [] { return std::optional<QString>(); }, 0, unchanged},
    };
    PaneGridView& view = makeGrid();
    for (const Case& c : cases) {
        while (!tab->panes().isEmpty())
            tab->removePane(tab->panes().first()->id());
        for (const char* name : {"a", "b", "c"})
            addPane(tab, name);
        // Counted after the panes have been rebuilt, so only the drop can add to it.
        const int savesBefore = doubles.sessionSaver->saves();
        // Taken before the drop, because afterwards the same index may hold another pane.
        const std::shared_ptr<Pane> target = tab->panes()[c.target];
        const bool accepted = dragAndDrop(c.text(), target);
        EXPECT_EQ(order(), c.order) << c.name;
        EXPECT_EQ(accepted, c.order != unchanged) << c.name;
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + (accepted ? 1 : 0)) << c.name;
        // Any text hovering marks the cell, whether or not it names a pane.
        EXPECT_EQ(hoveredOnEnter == target->id(), c.text().has_value()) << c.name;
    }
    Q_UNUSED(view);
}

TEST_F(PaneGridViewTest, HoverOutlinesTheCellAndFocusModeRefusesDrops)
{
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    const std::shared_ptr<Pane> b = addPane(tab, "b");
    PaneGridView& view = makeGrid();
    QMimeData mime;
    mime.setText(Uuid::format(a->id()));
    PaneView* cell = view.paneView(b->id());
    QDragEnterEvent enter(cell->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cell, &enter);
    EXPECT_EQ(view.dragTargetPaneID(), b->id());
    QWidget* outline = nullptr;
    // The outline is found by its effect: a visible direct child of the grid, other than the cell,
    // with exactly the cell's geometry.
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->geometry() == cell->geometry() && child != cell)
            outline = child;
    ASSERT_NE(outline, nullptr);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(cell, &leave);
    EXPECT_FALSE(view.dragTargetPaneID());
    EXPECT_FALSE(outline->isVisible());

    tab->setFocusedPane(b->id(), "test");
    const int saves = doubles.sessionSaver->saves();
    // The text names a real pane of this tab, so only focus mode can be the reason for the
    // refusal.
    EXPECT_FALSE(dragAndDrop(Uuid::format(a->id()), b));
    EXPECT_EQ(order(), (QStringList{"a", "b"}));
    EXPECT_EQ(doubles.sessionSaver->saves(), saves);
}

TEST_F(PaneGridViewTest, NewPaneNotificationOpensOneSheetAndClosingItRefocusesTheTerminal)
{
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    install(a);
    appState.setActivePaneID(a->id());
    PaneGridView& view = makeGrid();
    TerminalWidget* terminal = view.paneView(a->id())->terminalWidget();
    ASSERT_NE(terminal, nullptr);
    // Moves the focus off the terminal, so that finding it there after the sheet closes shows it
    // was put back.
    view.setFocus();

    // The second signal arrives while the first sheet is open and must not ask for another.
    emit AppEvents::shared().newPane();
    emit AppEvents::shared().newPane();
    EXPECT_EQ(sheetRequests, QStringList{"work -"});
    ASSERT_TRUE(view.isNewPaneSheetShown());
    auto* sheet = view.findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The factory returns a plain dialog without modality, so this value has to come from the
    // grid.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Checked without pumping events: both the closed state and the focus must be right as soon as
    // reject() returns.
    sheet->reject();
    EXPECT_FALSE(view.isNewPaneSheetShown());
    EXPECT_EQ(window.focusWidget(), terminal);
}

TEST_F(PaneGridViewTest, NewPaneDuringATabSwitchOpensTheSheetForTheNewlyActiveTab)
{
    // A tab's "Create Pane" selects the tab and posts newPane at once, while the old tab's grid
    // is still shown; the main window builds the new tab's grid on its next turn.
    struct Case {
        const char* name;
        bool gridOnNextTurn;
        QStringList requests;
    };
    const std::vector<Case> cases = {
        {"the new tab's grid answers", true, {"next -"}},
        {"a grid built turns later does not", false, {}},
    };
    addPane(tab, "a");
    for (const Case& c : cases) {
        // The previous case left its own tab active, so the starting point is restored before a
        // new grid is built.
        appState.setActiveTabID(tab->id());
        PaneGridView& old = makeGrid();
        sheetRequests.clear();
        const std::shared_ptr<Tab> next = makeTab("next");
        addPane(next, "n");
        appState.appendTab(next);
        std::unique_ptr<PaneGridView> replacement;
        const auto build = [&] {
            replacement = std::make_unique<PaneGridView>(next, callbacks, appState, settings, factories, &window);
        };
        appState.setActiveTabID(next->id());
        // The timer is set before the signal is sent but fires only when the event loop runs, so
        // no grid for the new tab exists at the moment of the request.
        if (c.gridOnNextTurn)
            QTimer::singleShot(0, &window, build);
        emit AppEvents::shared().newPane();
        // The old grid gets the signal too, but its tab is no longer the active one, so it must
        // not answer.
        EXPECT_FALSE(old.isNewPaneSheetShown()) << c.name;
        ASSERT_TRUE(zenquil::testing::finishQueuedTurns()) << c.name;
        // In the second case the grid comes only after the queued turns have run out. By then the
        // request has lapsed, and no sheet may open for it.
        if (!replacement)
            build();
        ASSERT_TRUE(zenquil::testing::finishQueuedTurns()) << c.name; // the sheet is asked for on the grid's next turn
        EXPECT_EQ(sheetRequests, c.requests) << c.name;
        EXPECT_EQ(replacement->isNewPaneSheetShown(), !c.requests.isEmpty()) << c.name;
    }
}

TEST_F(PaneGridViewTest, TerminalWidgetSurvivesRelayoutsAndTabSwitches)
{
    const std::shared_ptr<Pane> a = addPane(tab, "a");
    const std::shared_ptr<TerminalController> controller = install(a);
    ASSERT_TRUE(waitForKind(*controller, ProcessKind::Running));
    const qint32 pid = controller->processState().pid();
    PaneGridView& view = makeGrid();
    // A QPointer turns null when its widget is destroyed, so the later checks detect a deleted
    // terminal instead of reading freed memory.
    QPointer<TerminalWidget> terminal = TerminalWidgetRegistry::shared().existingWidget(controller.get());
    ASSERT_TRUE(terminal);
    EXPECT_EQ(view.paneView(a->id())->terminalWidget(), terminal.data());

    const std::shared_ptr<Pane> b = addPane(tab, "b");
    tab->setFocusedPane(b->id(), "test");
    tab->setFocusedPane(std::nullopt, "test");
    EXPECT_EQ(view.paneView(a->id())->terminalWidget(), terminal.data());

    const std::shared_ptr<Tab> other = makeTab("other");
    addPane(other, "x");
    view.setTab(other);
    // Runs pending deleteLater() calls at once, so the views of the left tab are really gone. A
    // terminal still parented to one of them would die here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(terminal);
    EXPECT_FALSE(terminal->isVisible());

    view.setTab(tab);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(view.paneView(a->id())->terminalWidget(), terminal.data());
    // The new view must have adopted the widget as a descendant, not merely point to it.
    EXPECT_TRUE(view.paneView(a->id())->isAncestorOf(terminal));
    EXPECT_TRUE(terminal->isVisible());
    EXPECT_EQ(controller->processState(), TerminalController::ProcessState::running(pid));

    // A closed pane's view goes; the grid closes up.
    tab->removePane(b->id());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.paneView(b->id()), nullptr);
    // With one pane left, its cell is the whole area less the margins, the same rectangle as in
    // focus mode.
    EXPECT_EQ(view.paneView(a->id())->geometry(), QRect(4, 4, 992, 592));
}

} // namespace
