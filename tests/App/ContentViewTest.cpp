#include "App/ContentView.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Platform/Git/GitCommandError.h"
#include "Platform/Tracing/TraceCleanupService.h"
#include "Support/Uuid.h"
#include "Views/RefreshPaneSheet.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;

// Every session write as "save" in a shared log.
class LoggingSessionSaver final : public WorkspaceSessionSaver {
public:
    explicit LoggingSessionSaver(std::shared_ptr<QStringList> log)
        : log_(std::move(log))
    {
    }
    void save(const AppState&) override
    {
        ++saves;
        *log_ << QStringLiteral("save");
        if (onSave)
            onSave();
    }
    int saves = 0;
    std::function<void()> onSave;

private:
    std::shared_ptr<QStringList> log_;
};

// A monitor whose status the test sets.
class StaticMonitor final : public PaneStatusMonitor {
public:
    Harness harness() const override { return Harness::Claude; }
    void start() override {}
    void stop() override {}
};

PaneNotification notificationFor(const Pane& pane, const Tab& tab, NotificationKind kind = NotificationKind::TerminalBell)
{
    PaneNotification n;
    n.id = Uuid::create();
    n.paneID = pane.id();
    n.paneName = pane.name();
    n.tabID = tab.id();
    n.tabName = tab.name();
    n.kind = kind;
    return n;
}

class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContentView::resetStartupSequenceForTesting();
        services_.emplace(WorkspaceServices::Set{.sessionSaver = saver});
    }
    void TearDown() override
    {
        view.reset();
        services_.reset();
        ContentView::resetStartupSequenceForTesting();
    }

    // Doubles for every neighbour, each logging what it was asked for.
    ContentView::Options options()
    {
        ContentView::Options o;
        o.makePaneGrid = [this](Tab& tab, const PaneActionCallbacks& callbacks, AppState&, AppSettings&,
                                QWidget* parent) {
            gridTabs << tab.id();
            gridCallbacks = callbacks;
            auto* grid = new QWidget(parent);
            grid->setObjectName(QStringLiteral("fake-grid"));
            return grid;
        };
        o.factories.makeNewTabSheet = [this](AppState&, AppSettings&, QWidget* parent) {
            *log << QStringLiteral("newTabSheet");
            auto* sheet = new QDialog(parent);
            sheet->setObjectName(QStringLiteral("fake-new-tab-sheet"));
            return sheet;
        };
        o.factories.makeNewPaneSheet = [this](Tab& tab, Pane* refreshing, AppState&, AppSettings&, QWidget* parent) {
            *log << QStringLiteral("newPaneSheet ") + tab.name() + QStringLiteral(" ")
                        + (refreshing ? refreshing->name() : QStringLiteral("-"));
            auto* sheet = new QDialog(parent);
            sheet->setObjectName(QStringLiteral("fake-new-pane-sheet"));
            return sheet;
        };
        o.factories.makePaneSettingsSheet = [this](Pane& pane, AppState&, AppSettings&, QWidget* parent) {
            *log << QStringLiteral("paneSettingsSheet ") + pane.name();
            auto* sheet = new QDialog(parent);
            sheet->setObjectName(QStringLiteral("fake-pane-settings-sheet"));
            return sheet;
        };
        o.openShellPane = [this](Tab& tab, Pane* active, AppSettings&, AppState& workspace) {
            *log << QStringLiteral("openShellPane ") + tab.name() + QStringLiteral(" ")
                        + (active ? active->name() : QStringLiteral("-"))
                        + (&workspace == &appState ? QString() : QStringLiteral(" <another workspace>"));
            addPane(tab.shared_from_this(), QStringLiteral("shell"), Harness::Shell);
        };
        o.quickRefreshPane = [this](Tab& tab, Pane& pane) {
            *log << QStringLiteral("quickRefresh ") + tab.name() + QStringLiteral(" ") + pane.name();
        };
        o.cleanupWorktree = [this](const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) {
            *log << QStringLiteral("remove ") + tab->directory() + QStringLiteral(" ")
                        + pane->worktreeDirectory().value_or(QString());
            return [](std::optional<GitCommandError> error) -> QCoro::Task<void> {
                if (error)
                    throw *error;
                co_return;
            }(removalError);
        };
        return o;
    }

    ContentView& makeView(ContentView::Options o)
    {
        view = std::make_unique<ContentView>(appState, settings,
                                             ApplicationLifecycleRecordResult{PreviousApplicationExit::Clean,
                                                                              ApplicationLifecycleMarkerWriteResult::Written},
                                             std::move(o));
        return *view;
    }
    ContentView& makeView() { return makeView(options()); }

    // A tab with panes, added to the workspace and made active.
    std::shared_ptr<Tab> openTab(const QString& name, const QStringList& paneNames)
    {
        const std::shared_ptr<Tab> tab = makeTab(name, QStringLiteral("/src/") + name);
        for (const QString& paneName : paneNames)
            addPane(tab, paneName)->bindNotifications(&appState, false);
        appState.appendTab(tab);
        appState.switchToTab(tab->id(), FocusModeTabSwitchBehavior::RememberFocus);
        return tab;
    }
    std::shared_ptr<Pane> managedPane(const std::shared_ptr<Tab>& tab, const QString& name)
    {
        const std::shared_ptr<Pane> pane =
            addPane(tab, name, Harness::Claude, tab->directory() + QStringLiteral("/.zenquil/worktrees/") + name);
        pane->setWorktreeIsManaged(true);
        pane->bindNotifications(&appState, false);
        return pane;
    }

    bool shown(const char* objectName) const
    {
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(objectName));
        return widget && widget->isVisibleTo(view.get());
    }
    static void click(QMessageBox* box, const char* buttonName)
    {
        ASSERT_TRUE(box);
        auto* button = box->findChild<QAbstractButton*>(QString::fromLatin1(buttonName));
        ASSERT_TRUE(button) << buttonName;
        button->click();
    }
    int savesDuring(const std::function<void()>& action)
    {
        const int before = saver->saves;
        action();
        return saver->saves - before;
    }

    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<LoggingSessionSaver> saver = std::make_shared<LoggingSessionSaver>(log);
    AppState appState;
    AppSettings settings;
    std::unique_ptr<ContentView> view;
    QList<QUuid> gridTabs;
    PaneActionCallbacks gridCallbacks;
    std::optional<GitCommandError> removalError;

private:
    std::optional<WorkspaceServices::ScopedOverride> services_;
};

// ---- Layout ----

TEST_F(ContentViewTest, TheFirstShowAfterALaunchGivesTheKeyboardToTheActivePanesTerminal)
{
    const std::shared_ptr<Tab> tab = openTab("work", {"a", "b"});
    QList<std::shared_ptr<TerminalController>> controllers;
    for (const std::shared_ptr<Pane>& pane : tab->panes()) {
        auto controller = std::make_shared<TerminalController>();
        controller->setPendingShell(QStringLiteral("/bin/cat"));
        pane->installTerminalController(controller);
        controllers << controller;
    }
    appState.setActivePaneID(tab->panes()[1]->id());
    ContentView::Options o = options();
    // A grid that holds every pane's terminal, as the real one does.
    o.makePaneGrid = [](Tab& shownTab, const PaneActionCallbacks&, AppState&, AppSettings&, QWidget* parent) {
        auto* grid = new QWidget(parent);
        auto* layout = new QVBoxLayout(grid);
        for (const std::shared_ptr<Pane>& pane : shownTab.panes()) {
            TerminalWidget* terminal = TerminalWidgetRegistry::shared().widgetFor(pane->terminalController().get());
            layout->addWidget(terminal);
            terminal->show();
        }
        return grid;
    };
    ContentView& content = makeView(std::move(o));
    content.resize(900, 600);
    content.show();
    TerminalWidget* active = TerminalWidgetRegistry::shared().existingWidget(controllers[1].get());
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return content.window()->focusWidget() == active; }, 5000));

    view.reset();
    for (const std::shared_ptr<TerminalController>& controller : controllers) {
        controller->session()->terminate();
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !controller->session()->isProcessRunning(); }, 5000))
            << "a pane's process did not end";
    }
}

TEST_F(ContentViewTest, SidebarAndPaneAreaFollowTheWorkspaceAndSettings)
{
    struct Case {
        const char* name;
        int tabs;            // 0, or 1 with two panes
        bool staleActiveTab; // the active id names no tab
        bool notification;
        bool alwaysShow;
        bool hideWhileFocused;
        bool focused;
        SidebarSide side;
        // Expected.
        bool hint;
        bool grid;
        bool sidebar;
    };
    const std::vector<Case> cases{
        {"nothing at all", 0, false, false, false, false, false, SidebarSide::Right, true, false, false},
        {"no tabs, always show", 0, false, false, true, false, false, SidebarSide::Left, true, false, true},
        {"no tabs, notifications left", 0, false, true, false, false, false, SidebarSide::Right, true, false, true},
        {"stale active tab", 1, true, false, false, false, false, SidebarSide::Right, false, false, false},
        {"grid with sidebar right", 1, false, true, false, false, false, SidebarSide::Right, false, true, true},
        {"focus hides the sidebar", 1, false, true, true, true, true, SidebarSide::Left, false, true, false},
        {"focus without the setting", 1, false, true, false, false, true, SidebarSide::Left, false, true, true},
        {"the setting without focus", 1, false, true, false, true, false, SidebarSide::Right, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appState.setTabs({});
        appState.setActiveTabID(std::nullopt);
        appState.setNotifications({});
        settings.setAlwaysShowNotificationsSidebar(c.alwaysShow);
        settings.setHideNotificationSidebarWhileFocused(c.hideWhileFocused);
        settings.setNotificationSidebarSide(c.side);
        makeView();
        if (c.tabs) {
            const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b")});
            if (c.focused)
                tab->setFocusedPane(tab->panes()[0]->id(), QStringLiteral("test"));
            if (c.notification)
                appState.setNotifications({notificationFor(*tab->panes()[0], *tab)});
            if (c.staleActiveTab)
                appState.setActiveTabID(Uuid::create());
        } else if (c.notification) {
            const std::shared_ptr<Tab> gone = makeTab(QStringLiteral("gone"));
            appState.setNotifications({notificationFor(*addPane(gone, QStringLiteral("x")), *gone)});
        }
        view->updateLayout();

        EXPECT_EQ(shown("empty-state-hint"), c.hint);
        if (c.hint) {
            // Linux wording: the primary modifier is Ctrl+Shift, never the other platform's key.
            auto* hint = view->findChild<QLabel*>(QStringLiteral("empty-state-hint"));
            ASSERT_TRUE(hint);
            EXPECT_EQ(hint->text(), QStringLiteral("Press Ctrl+Shift+T to create a tab"));
        }
        EXPECT_EQ(shown("fake-grid"), c.grid);
        EXPECT_EQ(view->paneGrid() != nullptr, c.grid);
        EXPECT_EQ(shown("notification-sidebar"), c.sidebar);
        EXPECT_EQ(shown("notification-sidebar-divider-left"), c.sidebar && c.side == SidebarSide::Left);
        EXPECT_EQ(shown("notification-sidebar-divider-right"), c.sidebar && c.side == SidebarSide::Right);
        if (c.sidebar) {
            // The sidebar sits at the outer edge of its side, the divider between it and the panes.
            auto* sidebar = view->findChild<QWidget*>(QStringLiteral("notification-sidebar"));
            auto* area = view->findChild<QWidget*>(QStringLiteral("pane-area"));
            QLayout* row = sidebar->parentWidget()->layout();
            const char* dividerName = c.side == SidebarSide::Left ? "notification-sidebar-divider-left"
                                                                  : "notification-sidebar-divider-right";
            const int divider = row->indexOf(view->findChild<QWidget*>(QString::fromLatin1(dividerName)));
            if (c.side == SidebarSide::Left) {
                EXPECT_EQ(row->indexOf(sidebar), 0);
                EXPECT_LT(divider, row->indexOf(area));
            } else {
                EXPECT_EQ(row->indexOf(sidebar), row->count() - 1);
                EXPECT_GT(divider, row->indexOf(area));
            }
        }
    }
}

TEST_F(ContentViewTest, FocusChangesWhileShownMoveTheSidebarOnTheNextTurn)
{
    settings.setHideNotificationSidebarWhileFocused(true);
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b")});
    appState.setNotifications({notificationFor(*tab->panes()[0], *tab)});
    QTest::qWait(0);
    EXPECT_TRUE(shown("notification-sidebar"));

    tab->setFocusedPane(tab->panes()[1]->id(), QStringLiteral("test"));
    QTest::qWait(0);
    EXPECT_FALSE(shown("notification-sidebar"));

    // Switching to a tab without focus brings it back.
    openTab(QStringLiteral("U"), {QStringLiteral("c")});
    QTest::qWait(0);
    EXPECT_TRUE(shown("notification-sidebar"));
}

TEST_F(ContentViewTest, OneGridShowsTheActiveTabAndIsHandedTheNewTabOnASwitch)
{
    makeView();
    const std::shared_ptr<Tab> first = openTab(QStringLiteral("A"), {QStringLiteral("a")});
    const std::shared_ptr<Tab> second = openTab(QStringLiteral("B"), {QStringLiteral("b")});
    QTest::qWait(0);
    ASSERT_FALSE(gridTabs.isEmpty());
    EXPECT_EQ(gridTabs.last(), second->id());

    view->switchTab(0);
    QTest::qWait(0);
    EXPECT_EQ(gridTabs.last(), first->id());
    QTest::qWait(0); // retired grids are deleted
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("fake-grid")).size(), 1);

    // A relayout without a tab change keeps the grid.
    const qsizetype built = gridTabs.size();
    view->updateLayout();
    EXPECT_EQ(gridTabs.size(), built);

    // The grid's callbacks reach the window's actions.
    ASSERT_TRUE(gridCallbacks.onViewPaneSettings);
    gridCallbacks.onViewPaneSettings(*first->panes()[0]);
    EXPECT_TRUE(view->isShowingPaneSettingsSheet());
    EXPECT_EQ(view->paneForSettings(), first->panes()[0]);
}

TEST_F(ContentViewTest, UnsetNeighboursLeaveNamedPlaceholders)
{
    makeView(ContentView::Options{});
    openTab(QStringLiteral("A"), {QStringLiteral("a")});
    view->updateLayout();
    for (const char* name : {"tab-bar", "pane-grid"})
        EXPECT_TRUE(shown(name)) << name;
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("notification-sidebar")));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("tab-bar"))->maximumHeight(), 44);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("tab-bar"))->minimumHeight(), 44);
}

TEST_F(ContentViewTest, TheKeyMonitorsCallbacksReachTheWindowsActions)
{
    ContentView::ShortcutCallbacks callbacks;
    ContentView::Options o = options();
    o.makeKeyMonitor = [&](QWidget& content, AppState& state, const ContentView::ShortcutCallbacks& given) {
        EXPECT_EQ(&state, &appState);
        callbacks = given;
        auto* monitor = new QObject;
        monitor->setObjectName(QStringLiteral("fake-key-monitor"));
        Q_UNUSED(content);
        return monitor;
    };
    makeView(std::move(o));
    // The view owns what the slot made.
    EXPECT_TRUE(view->findChild<QObject*>(QStringLiteral("fake-key-monitor")));

    const std::shared_ptr<Tab> a = openTab(QStringLiteral("A"), {QStringLiteral("a1"), QStringLiteral("a2")});
    const std::shared_ptr<Tab> b = openTab(QStringLiteral("B"), {QStringLiteral("b1")});
    callbacks.onSwitchTab(0);
    EXPECT_EQ(appState.activeTabID(), a->id());
    callbacks.onClosePane();
    EXPECT_EQ(a->panes().size(), 1);
    callbacks.onRefreshPane();
    EXPECT_EQ(view->paneToRefresh(), a->panes()[0]);
    callbacks.onCloseTab();
    EXPECT_EQ(appState.tabs().size(), 1);
    EXPECT_EQ(appState.tabs()[0], b);
}

// ---- Session writes ----

TEST_F(ContentViewTest, TabCountAndActiveTabChangesWriteTheSession)
{
    makeView();
    const std::shared_ptr<Tab> a = openTab(QStringLiteral("A"), {QStringLiteral("a1"), QStringLiteral("a2")});
    const std::shared_ptr<Tab> b = openTab(QStringLiteral("B"), {QStringLiteral("b1")});
    struct Case {
        const char* name;
        std::function<void()> action;
        bool writes;
    };
    const std::vector<Case> cases{
        {"adding a tab", [&] { appState.appendTab(makeTab(QStringLiteral("C"))); }, true},
        {"selecting another tab", [&] { view->switchTab(0); }, true},
        {"selecting the active tab again", [&] { view->switchTab(0); }, false},
        {"reordering tabs", [&] { appState.moveTabs({0}, 2); }, false},
        {"opening a shell pane", [&] { emit AppEvents::shared().openShellHere(); }, false},
        {"the quick refresh", [&] { view->quickRefresh(*a->panes()[0]); }, false},
        {"the new tab sheet", [&] { emit AppEvents::shared().newTab(); }, false},
        {"the pane settings sheet", [&] { emit AppEvents::shared().viewPaneSettings(); }, false},
        {"the cursor setting", [&] { emit AppEvents::shared().zenquilCursorNotificationSettingChanged(); }, false},
        {"closing the active tab", [&] { emit AppEvents::shared().closeTab(); }, true},
        {"an index past the tabs", [&] { view->switchTab(int(appState.tabs().size())); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int writes = savesDuring(c.action);
        if (c.writes)
            EXPECT_GT(writes, 0);
        else
            EXPECT_EQ(writes, 0);
    }
    Q_UNUSED(b);
}

TEST_F(ContentViewTest, TheInitialWorkspaceIsNotWritten)
{
    openTab(QStringLiteral("A"), {QStringLiteral("a")});
    const int before = saver->saves;
    makeView();
    QTest::qWait(0);
    EXPECT_EQ(saver->saves, before);
}

// ---- Closing panes ----

TEST_F(ContentViewTest, ClosingAPaneFollowsTheCleanupSetting)
{
    struct Case {
        const char* name;
        WorktreeCleanupBehavior behavior;
        bool managed;
        bool asks;
        bool removes;
        bool settingUp = false; // managed, but its worktree is not made yet
    };
    const std::vector<Case> cases{
        {"ask, managed", WorktreeCleanupBehavior::Ask, true, true, false},
        {"ask, not managed", WorktreeCleanupBehavior::Ask, false, false, false},
        {"delete, managed", WorktreeCleanupBehavior::Delete, true, false, true},
        {"delete, not managed", WorktreeCleanupBehavior::Delete, false, false, false},
        {"keep, managed", WorktreeCleanupBehavior::Keep, true, false, false},
        {"ask, managed, still setting up", WorktreeCleanupBehavior::Ask, true, false, false, true},
        {"delete, managed, still setting up", WorktreeCleanupBehavior::Delete, true, false, false, true},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setWorktreeCleanupBehavior(c.behavior);
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {});
        const std::shared_ptr<Pane> pane =
            c.managed ? managedPane(tab, QStringLiteral("feature")) : addPane(tab, QStringLiteral("feature"));
        if (!c.managed)
            pane->setWorktreeDirectory(tab->directory() + QStringLiteral("/elsewhere"));
        if (c.settingUp) {
            pane->setWorktreeDirectory(std::nullopt);
            pane->setSetupState(PaneSetupState::loading());
        }
        log->clear();
        saver->onSave = [&] { *log << (tab->pane(pane->id()) ? QStringLiteral("open") : QStringLiteral("closed")); };

        view->handleClosePane(*pane);

        EXPECT_EQ(view->isShowingCleanupAlert(), c.asks);
        EXPECT_EQ(view->cleanupAlert() != nullptr, c.asks);
        EXPECT_EQ(tab->pane(pane->id()) == nullptr, !c.asks);
        QStringList expected;
        if (!c.asks)
            expected << QStringLiteral("save") << QStringLiteral("closed");
        if (c.removes)
            expected << QStringLiteral("remove /src/T /src/T/.zenquil/worktrees/feature");
        // The pane is closed and written before git is asked to remove its folder.
        EXPECT_EQ(log->mid(log->size() - expected.size()), expected);
        EXPECT_EQ(log->filter(QStringLiteral("remove")).size(), c.removes ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(view->pendingCleanupPane(), pane);
            EXPECT_EQ(view->pendingCleanupTab(), tab);
            click(view->cleanupAlert(), "worktree-cleanup-cancel");
            QTest::qWait(0);
        }
        saver->onSave = nullptr;
    }
}

TEST_F(ContentViewTest, TheCleanupAlertButtonsFinishOrCancelTheClose)
{
    struct Case {
        const char* button;
        bool closes;
        bool removes;
    };
    const std::vector<Case> cases{
        {"worktree-cleanup-keep", true, false},
        {"worktree-cleanup-delete", true, true},
        {"worktree-cleanup-cancel", false, false},
    };
    settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Ask);
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {});
        const std::shared_ptr<Pane> pane = managedPane(tab, QStringLiteral("feature"));
        view->handleClosePane(*pane);
        QMessageBox* alert = view->cleanupAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), QStringLiteral("Close Worktree Pane"));
        EXPECT_EQ(alert->informativeText(),
                  QStringLiteral("The worktree \"feature\" was created by Zenquil. Would you like to delete it?"));
        log->clear();
        const int writes = savesDuring([&] { click(alert, c.button); });

        EXPECT_FALSE(view->isShowingCleanupAlert());
        EXPECT_FALSE(view->pendingCleanupPane());
        EXPECT_FALSE(view->pendingCleanupTab());
        EXPECT_EQ(tab->pane(pane->id()) == nullptr, c.closes);
        EXPECT_EQ(writes > 0, c.closes);
        EXPECT_EQ(log->filter(QStringLiteral("remove")).size(), c.removes ? 1 : 0);
        QTest::qWait(0);
        EXPECT_FALSE(view->cleanupAlert());
    }
}

TEST_F(ContentViewTest, TheCleanupAlertWithoutAPendingPaneHasNoMessageAndClosesNothing)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("a")});
    EXPECT_EQ(view->cleanupAlertMessage(), QString());
    const int writes = savesDuring([&] {
        view->keepWorktree();
        view->deleteWorktree();
    });
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(tab->panes().size(), 1);
    EXPECT_TRUE(log->filter(QStringLiteral("remove")).isEmpty());
}

TEST_F(ContentViewTest, ASecondCloseRequestWhileAskingShowsTheNewerPane)
{
    settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Ask);
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {});
    const std::shared_ptr<Pane> first = managedPane(tab, QStringLiteral("one"));
    const std::shared_ptr<Pane> second = managedPane(tab, QStringLiteral("two"));
    view->handleClosePane(*first);
    QMessageBox* alert = view->cleanupAlert();
    view->handleClosePane(*second);
    EXPECT_EQ(view->cleanupAlert(), alert);
    EXPECT_EQ(view->pendingCleanupPane(), second);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("\"two\"")));
    click(alert, "worktree-cleanup-keep");
    EXPECT_TRUE(tab->pane(first->id()));
    EXPECT_FALSE(tab->pane(second->id()));
}

TEST_F(ContentViewTest, GitRefusingTheCleanupIsShownInAWindowModalMessage)
{
    const QString gitError =
        QStringLiteral("fatal: '/src/T/.zenquil/worktrees/feature' contains modified or untracked files, use --force to delete it");
    removalError = GitCommandError({QStringLiteral("worktree"), QStringLiteral("remove")}, 128, gitError + u'\n');
    struct Case {
        const char* name;
        std::function<void(ContentView&, const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)> close;
    };
    const std::vector<Case> cases{
        {"the delete setting",
         [this](ContentView& v, const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane) {
             settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete);
             v.handleClosePane(*pane);
         }},
        {"Delete Worktree",
         [this](ContentView& v, const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane) {
             settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Ask);
             v.handleClosePane(*pane);
             click(v.cleanupAlert(), "worktree-cleanup-delete");
         }},
        {"Close Pane and Clean Up Worktree",
         [](ContentView& v, const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) {
             emit AppEvents::shared().prResolutionActionRequested({{QStringLiteral("paneID"), Uuid::format(pane->id())},
                                                                   {QStringLiteral("tabID"), Uuid::format(tab->id())},
                                                                   {QStringLiteral("kind"), QStringLiteral("prMerged")}});
             click(v.prResolutionAlert(), "pr-resolution-cleanup");
         }},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {});
        const std::shared_ptr<Pane> pane = managedPane(tab, QStringLiteral("feature"));
        QSignalSpy finished(view.get(), &ContentView::worktreeCleanupFinished);
        c.close(*view, tab, pane);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(tab->pane(pane->id()));
        QMessageBox* failure = view->cleanupFailureAlert();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->isVisible());
        EXPECT_EQ(failure->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(failure->text().contains(QStringLiteral("\"feature\"")));
        EXPECT_EQ(failure->informativeText(), gitError);
        failure->close();
        QTest::qWait(0);
    }
}

TEST_F(ContentViewTest, ClosingTheActivePaneFallsBackToTheTabsLastPane)
{
    makeView();
    struct Case {
        const char* name;
        QStringList panes;
        std::optional<int> activePane; // index; none: an id that names no pane
        QStringList remaining;
    };
    const std::vector<Case> cases{
        {"the active pane", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0,
         {QStringLiteral("b"), QStringLiteral("c")}},
        {"a stale active pane", {QStringLiteral("a"), QStringLiteral("b")}, std::nullopt, {QStringLiteral("a")}},
        {"an empty tab", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), c.panes);
        appState.setActivePaneID(c.activePane ? std::optional<QUuid>(tab->panes()[*c.activePane]->id())
                                              : std::optional<QUuid>(Uuid::create()));
        view->closeActivePane();
        QStringList remaining;
        for (const auto& pane : tab->panes())
            remaining << pane->name();
        EXPECT_EQ(remaining, c.remaining);
    }
    // Without an active tab nothing happens.
    appState.setActiveTabID(std::nullopt);
    EXPECT_EQ(savesDuring([&] { view->closeActivePane(); }), 0);
}

// ---- Refreshing and the other sheets ----

TEST_F(ContentViewTest, RefreshRequestsOpenTheRefreshSheetExceptTheShortcutOnAShell)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("agent")});
    const std::shared_ptr<Pane> shell = addPane(tab, QStringLiteral("sh"), Harness::Shell);
    struct Case {
        const char* name;
        std::function<void()> request;
        std::shared_ptr<Pane> expected; // null: nothing opens
    };
    const std::vector<Case> cases{
        {"shortcut on a shell pane",
         [&] {
             appState.setActivePaneID(shell->id());
             view->refreshActivePane();
         },
         nullptr},
        {"grid callback on a shell pane", [&] { view->paneActionCallbacks().onRefreshPane(*shell); }, shell},
        {"shortcut on an agent pane",
         [&] {
             appState.setActivePaneID(tab->panes()[0]->id());
             view->refreshActivePane();
         },
         tab->panes()[0]},
        {"shortcut with no active pane takes the last",
         [&] {
             appState.setActivePaneID(std::nullopt);
             view->refreshActivePane();
         },
         nullptr}, // the last pane is the shell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.request();
        auto* sheet = qobject_cast<RefreshPaneSheet*>(view->presentedSheet(QStringLiteral("refresh-pane-sheet")));
        EXPECT_EQ(view->isShowingRefreshSheet(), c.expected != nullptr);
        EXPECT_EQ(sheet != nullptr, c.expected != nullptr);
        if (sheet) {
            EXPECT_EQ(view->paneToRefresh(), c.expected);
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            sheet->cancelButton()->click();
            QTest::qWait(0);
            EXPECT_FALSE(view->isShowingRefreshSheet());
        }
    }
}

TEST_F(ContentViewTest, TheRefreshSheetsChoicesReachTheTabOrTheNewPaneSheet)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("agent")});
    const std::shared_ptr<Pane> pane = tab->panes()[0];

    view->requestRefresh(*pane);
    auto* sheet = qobject_cast<RefreshPaneSheet*>(view->presentedSheet(QStringLiteral("refresh-pane-sheet")));
    ASSERT_TRUE(sheet);
    log->clear();
    EXPECT_EQ(savesDuring([&] { sheet->quickButton()->click(); }), 0);
    EXPECT_EQ(*log, QStringList{QStringLiteral("quickRefresh T agent")});

    QTest::qWait(0);
    view->requestRefresh(*pane);
    sheet = qobject_cast<RefreshPaneSheet*>(view->presentedSheet(QStringLiteral("refresh-pane-sheet")));
    ASSERT_TRUE(sheet);
    log->clear();
    sheet->settingsButton()->click();
    EXPECT_EQ(*log, QStringList{QStringLiteral("newPaneSheet T agent")});
    EXPECT_TRUE(view->isShowingRefreshSettingsSheet());
    EXPECT_TRUE(view->presentedSheet(QStringLiteral("fake-new-pane-sheet")));

    // A pane whose tab is gone refreshes nothing.
    const std::shared_ptr<Pane> orphan = addPane(makeTab(QStringLiteral("gone")), QStringLiteral("orphan"));
    log->clear();
    view->quickRefresh(*orphan);
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(ContentViewTest, NotificationsOpenSheetsAndShellPanesForTheActiveTab)
{
    makeView();
    emit AppEvents::shared().viewPaneSettings(); // no active pane: nothing
    emit AppEvents::shared().openShellHere();     // no active tab: nothing
    EXPECT_FALSE(view->isShowingPaneSettingsSheet());
    EXPECT_TRUE(log->isEmpty());

    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b")});
    appState.setActivePaneID(std::nullopt);
    emit AppEvents::shared().viewPaneSettings();
    EXPECT_FALSE(view->isShowingPaneSettingsSheet());

    appState.setActivePaneID(tab->panes()[1]->id());
    log->clear();
    emit AppEvents::shared().viewPaneSettings();
    emit AppEvents::shared().openShellHere();
    emit AppEvents::shared().newTab();
    EXPECT_EQ(*log, (QStringList{QStringLiteral("paneSettingsSheet b"), QStringLiteral("openShellPane T b"),
                                 QStringLiteral("newTabSheet")}));
    EXPECT_TRUE(view->isShowingPaneSettingsSheet());
    EXPECT_TRUE(view->isShowingNewTab());
    EXPECT_EQ(tab->panes().size(), 3);

    // Closing a sheet resets its flag but keeps its pane.
    view->presentedSheet(QStringLiteral("fake-pane-settings-sheet"))->reject();
    view->presentedSheet(QStringLiteral("fake-new-tab-sheet"))->accept();
    EXPECT_FALSE(view->isShowingPaneSettingsSheet());
    EXPECT_FALSE(view->isShowingNewTab());
    EXPECT_EQ(view->paneForSettings(), tab->panes()[1]);
}

TEST_F(ContentViewTest, TheCursorSettingNotificationAppliesTheCurrentValue)
{
    makeView();
    settings.setIsCursorNotificationHookAttentionEnabled(false);
    doubles.clearEvents();
    emit AppEvents::shared().zenquilCursorNotificationSettingChanged();
    bool applied = false;
    for (const auto& e : doubles.events())
        applied = applied || e.name == u"statusline.cursor.attention_setting.applied";
    EXPECT_TRUE(applied);
}

// ---- The pull-request follow-up ----

TEST_F(ContentViewTest, FollowUpRequestsNeedAnOpenPaneAndAPullRequestKind)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("api")});
    const std::shared_ptr<Tab> other = openTab(QStringLiteral("U"), {QStringLiteral("web")});
    const QString paneID = Uuid::format(tab->panes()[0]->id());
    const QString tabID = Uuid::format(tab->id());
    struct Case {
        const char* name;
        QVariantMap userInfo;
        std::optional<NotificationKind> shows;
    };
    const auto info = [](QVariant pane, QVariant tabValue, QVariant kind) {
        QVariantMap map;
        if (pane.isValid())
            map.insert(QStringLiteral("paneID"), pane);
        if (tabValue.isValid())
            map.insert(QStringLiteral("tabID"), tabValue);
        if (kind.isValid())
            map.insert(QStringLiteral("kind"), kind);
        return map;
    };
    const std::vector<Case> cases{
        {"merged", info(paneID, tabID, QStringLiteral("prMerged")), NotificationKind::PRMerged},
        {"closed", info(paneID, tabID, QStringLiteral("prClosed")), NotificationKind::PRClosed},
        {"lower-case ids", info(paneID.toLower(), tabID.toLower(), QStringLiteral("prClosed")),
         NotificationKind::PRClosed},
        {"no pane id", info({}, tabID, QStringLiteral("prMerged")), std::nullopt},
        {"a pane id that is no string", info(QVariant(42), tabID, QStringLiteral("prMerged")), std::nullopt},
        {"a tab id that is no uuid", info(paneID, QStringLiteral("tab"), QStringLiteral("prMerged")), std::nullopt},
        {"an unknown tab", info(paneID, Uuid::format(Uuid::create()), QStringLiteral("prMerged")), std::nullopt},
        {"the pane of another tab", info(paneID, Uuid::format(other->id()), QStringLiteral("prMerged")),
         std::nullopt},
        {"no kind", info(paneID, tabID, {}), std::nullopt},
        {"an attention kind", info(paneID, tabID, QStringLiteral("terminalBell")), std::nullopt},
        {"an unknown kind", info(paneID, tabID, QStringLiteral("PRMERGED")), std::nullopt},
        {"a kind that is no string", info(paneID, tabID, QVariant(1)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emit AppEvents::shared().prResolutionActionRequested(c.userInfo);
        EXPECT_EQ(view->isShowingPRResolutionAlert(), c.shows.has_value());
        EXPECT_EQ(view->prResolutionAlert() != nullptr, c.shows.has_value());
        if (c.shows) {
            EXPECT_EQ(view->pendingPRResolutionKind(), *c.shows);
            EXPECT_EQ(view->pendingPRResolutionPane(), tab->panes()[0]);
            EXPECT_EQ(view->pendingPRResolutionTab(), tab);
            view->prResolutionAlert()->close();
            QTest::qWait(0);
            EXPECT_FALSE(view->isShowingPRResolutionAlert());
        }
    }
}

TEST_F(ContentViewTest, FollowUpAlertTextsNameThePullRequestWhenThePaneKnowsIt)
{
    struct Case {
        const char* kind;
        QString paneName;
        std::optional<PullRequest> pr;
        QString title;
        QString message;
    };
    PullRequest fix;
    fix.number = 42;
    fix.title = QStringLiteral("Fix login");
    PullRequest placeholders;
    placeholders.number = 7;
    placeholders.title = QStringLiteral("Use %2 and %3");
    const std::vector<Case> cases{
        {"prMerged", QStringLiteral("api"), fix, QStringLiteral("PR Merged"),
         QStringLiteral("PR #42 \"Fix login\" for pane \"api\" has been merged. What would you like to do?")},
        {"prClosed", QStringLiteral("api"), std::nullopt, QStringLiteral("PR Closed"),
         QStringLiteral("The PR for pane \"api\" was closed without being merged. What would you like to do?")},
        {"prMerged", QStringLiteral("say \"hi\" %1"), std::nullopt, QStringLiteral("PR Merged"),
         QStringLiteral("The PR for pane \"say \"hi\" %1\" has been merged. What would you like to do?")},
        {"prClosed", QStringLiteral("<b>web</b>"), placeholders, QStringLiteral("PR Closed"),
         QStringLiteral("PR #7 \"Use %2 and %3\" for pane \"<b>web</b>\" was closed without being merged. What would "
                        "you like to do?")},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {c.paneName});
        const std::shared_ptr<Pane> pane = tab->panes()[0];
        if (c.pr) {
            pane->installStatusLineMonitor(std::make_unique<StaticMonitor>());
            StatusLineData data;
            data.pr = c.pr;
            pane->statusLineMonitor()->setCurrentData(data);
        }
        emit AppEvents::shared().prResolutionActionRequested({{QStringLiteral("paneID"), Uuid::format(pane->id())},
                                                              {QStringLiteral("tabID"), Uuid::format(tab->id())},
                                                              {QStringLiteral("kind"), QString::fromLatin1(c.kind)}});
        QMessageBox* alert = view->prResolutionAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(alert->informativeText(), c.message);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        // The headline is the text; the window is named after the application.
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Zenquil"));
        alert->close();
        QTest::qWait(0);
    }
}

TEST_F(ContentViewTest, TwoFollowUpRequestsLeaveTheSecondPaneAndKindShowing)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("one"), QStringLiteral("two")});
    for (int i = 0; i < 2; ++i) {
        emit AppEvents::shared().prResolutionActionRequested(
            {{QStringLiteral("paneID"), Uuid::format(tab->panes()[i]->id())},
             {QStringLiteral("tabID"), Uuid::format(tab->id())},
             {QStringLiteral("kind"), i == 0 ? QStringLiteral("prMerged") : QStringLiteral("prClosed")}});
    }
    ASSERT_TRUE(view->prResolutionAlert());
    EXPECT_EQ(view->pendingPRResolutionPane(), tab->panes()[1]);
    EXPECT_EQ(view->prResolutionAlert()->text(), QStringLiteral("PR Closed"));
    EXPECT_TRUE(view->prResolutionAlert()->informativeText().contains(QStringLiteral("\"two\"")));
    EXPECT_EQ(view->findChildren<QMessageBox*>(QStringLiteral("pr-resolution-alert")).size(), 1);
}

TEST_F(ContentViewTest, FollowUpButtonsCloseTheirPaneOrSelectIt)
{
    struct Case {
        const char* button;
        bool closes;
        bool removes;
    };
    const std::vector<Case> cases{
        {"pr-resolution-close", true, false},
        {"pr-resolution-cleanup", true, true},
        {"pr-resolution-cancel", false, false},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        appState.setTabs({});
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("other")});
        const std::shared_ptr<Pane> pane = managedPane(tab, QStringLiteral("feature"));
        const std::shared_ptr<Tab> elsewhere = openTab(QStringLiteral("U"), {QStringLiteral("x")});
        appState.setNotifications({notificationFor(*pane, *tab, NotificationKind::PRMerged),
                                   notificationFor(*elsewhere->panes()[0], *elsewhere)});
        emit AppEvents::shared().prResolutionActionRequested({{QStringLiteral("paneID"), Uuid::format(pane->id())},
                                                              {QStringLiteral("tabID"), Uuid::format(tab->id())},
                                                              {QStringLiteral("kind"), QStringLiteral("prMerged")}});
        log->clear();
        const int writes = savesDuring([&] { click(view->prResolutionAlert(), c.button); });

        EXPECT_FALSE(view->pendingPRResolutionPane());
        EXPECT_FALSE(view->pendingPRResolutionTab());
        EXPECT_EQ(tab->pane(pane->id()) == nullptr, c.closes);
        EXPECT_GT(writes, 0);
        EXPECT_EQ(log->filter(QStringLiteral("remove")).size(), c.removes ? 1 : 0);
        // The pane's notifications are gone either way; the other tab's stay.
        ASSERT_EQ(appState.notifications().size(), 1);
        EXPECT_EQ(appState.notifications()[0].paneID, elsewhere->panes()[0]->id());
        if (!c.closes) {
            EXPECT_EQ(appState.activeTabID(), tab->id());
            EXPECT_EQ(appState.activePaneID(), pane->id());
        }
    }
}

TEST_F(ContentViewTest, CleaningUpAPaneWithoutAManagedWorktreeLeavesItsFolder)
{
    makeView();
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("T"), {QStringLiteral("plain")});
    emit AppEvents::shared().prResolutionActionRequested({{QStringLiteral("paneID"), Uuid::format(tab->panes()[0]->id())},
                                                          {QStringLiteral("tabID"), Uuid::format(tab->id())},
                                                          {QStringLiteral("kind"), QStringLiteral("prClosed")}});
    log->clear();
    click(view->prResolutionAlert(), "pr-resolution-cleanup");
    EXPECT_TRUE(tab->panes().isEmpty());
    EXPECT_TRUE(log->filter(QStringLiteral("remove")).isEmpty());
}

// ---- Start-up ----

TEST_F(ContentViewTest, TheStartupSequenceRunsOncePerProcessFromTheFirstShow)
{
    auto recorded = std::make_shared<int>(0);
    const auto withStartup = [&] {
        ContentView::Options o = options();
        o.startup.launchArguments = QStringList{QStringLiteral("zenquil"), QStringLiteral("--uitesting"),
                                                QStringLiteral("--uitesting-skip-restore")};
        o.startup.requestNotificationAuthorization = [recorded]() -> QCoro::Task<void> {
            ++*recorded;
            co_return;
        };
        return o;
    };
    ContentView& first = makeView(withStartup());
    EXPECT_FALSE(ContentView::hasStartedStartupSequence());
    QSignalSpy finished(&first, &ContentView::startupSequenceFinished);
    first.show();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(zenquil::testing::scaledDeadlineMs(2000)));
    first.hide();
    first.show();
    EXPECT_EQ(*recorded, 1);

    // Another view in the same process does not run it again, until a test resets it.
    ContentView second(appState, settings, {}, withStartup());
    second.show();
    QTest::qWait(0);
    EXPECT_EQ(*recorded, 1);
    ContentView::resetStartupSequenceForTesting();
    ContentView third(appState, settings, {}, withStartup());
    third.show();
    QTest::qWait(0);
    EXPECT_EQ(*recorded, 2);
}

TEST_F(ContentViewTest, TheStartupSequencePresentsTheWizardAndKeepsTheTraceCleanup)
{
    ContentView::Options o = options();
    o.startup.launchArguments = QStringList{QStringLiteral("zenquil")};
    o.startup.checkBundleIdentity = [](const QString&) {};
    o.makeOnboardingWizard = [this](AppState&, AppSettings&, QWidget* parent) {
        *log << QStringLiteral("wizard");
        auto* wizard = new QDialog(parent);
        wizard->setObjectName(QStringLiteral("fake-wizard"));
        return wizard;
    };
    ContentView& v = makeView(std::move(o));
    QSignalSpy finished(&v, &ContentView::startupSequenceFinished);
    v.startStartupSequence();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(zenquil::testing::scaledDeadlineMs(2000)));
    EXPECT_TRUE(v.isShowingOnboarding());
    EXPECT_TRUE(log->contains(QStringLiteral("wizard")));
    ASSERT_TRUE(v.traceCleanupService());
    EXPECT_EQ(v.traceCleanupService()->retentionInterval(), 86400.0);
    v.presentedSheet(QStringLiteral("fake-wizard"))->accept();
    EXPECT_FALSE(v.isShowingOnboarding());
}

// ---- Real git ----

class ContentViewGitTest : public ContentViewTest {
protected:
    static bool git(const QString& directory, const QStringList& arguments)
    {
        QProcess p;
        p.setWorkingDirectory(directory);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("T"));
        env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("t@example.invalid"));
        env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("T"));
        env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("t@example.invalid"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("git"), arguments);
        return p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

TEST_F(ContentViewGitTest, TheDeleteSettingRemovesACleanWorktreeAndReportsADirtyOne)
{
    const QString repo = home.path(QStringLiteral("repo"));
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(git(repo, {QStringLiteral("init"), QStringLiteral("-q")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                           QStringLiteral("-m"), QStringLiteral("start")}));
    settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete);
    ContentView::Options o = options();
    o.cleanupWorktree = nullptr; // the tab's own clean-up
    makeView(std::move(o));

    struct Case {
        const char* name;
        bool dirty;
        bool outsideManagedFolder; // a worktree the user chose to have managed
    };
    const std::vector<Case> cases{
        {"clean", false, false},
        {"dirty", true, false},
        {"taken over", false, true},
        {"taken over dirty", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-');
        const QString folder = c.outsideManagedFolder ? home.path(QStringLiteral("elsewhere/") + name)
                                                      : repo + QStringLiteral("/.zenquil/worktrees/") + name;
        ASSERT_TRUE(git(repo, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), folder}));
        if (c.dirty) {
            QFile file(folder + QStringLiteral("/notes.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("work in progress");
        }
        const std::shared_ptr<Tab> tab = makeTab(QStringLiteral("repo"), repo);
        appState.appendTab(tab);
        const std::shared_ptr<Pane> pane = addPane(tab, name, Harness::Claude, folder);
        pane->setWorktreeIsManaged(true);
        bool folderAtSave = false;
        saver->onSave = [&] { folderAtSave = QDir(folder).exists(); };
        doubles.clearEvents();
        QSignalSpy finished(view.get(), &ContentView::worktreeCleanupFinished);

        view->handleClosePane(*pane);
        EXPECT_TRUE(folderAtSave);
        ASSERT_TRUE(finished.count() == 1 || finished.wait(zenquil::testing::scaledDeadlineMs(20000)));

        EXPECT_EQ(QDir(folder).exists(), c.dirty);
        QMessageBox* failure = view->cleanupFailureAlert();
        EXPECT_EQ(failure != nullptr, c.dirty);
        QString recordedError;
        for (const auto& e : doubles.events()) {
            if (e.name == u"tab.worktree.remove_failed")
                recordedError = e.attributes.value(QStringLiteral("error"));
        }
        if (c.dirty) {
            ASSERT_TRUE(failure);
            EXPECT_TRUE(failure->informativeText().contains(QStringLiteral("modified or untracked files")))
                << failure->informativeText().toStdString();
            EXPECT_TRUE(recordedError.contains(QStringLiteral("modified or untracked files")));
            failure->close();
            QTest::qWait(0); // the message is gone before the next case
        } else {
            EXPECT_TRUE(recordedError.isEmpty());
        }
        saver->onSave = nullptr;
    }
}

} // namespace
} // namespace zenquil
