/*
 * Builds the main window from its real views over a test home and recording doubles, and checks
 * what a user would find in it. The tests change the app state, click or send application events,
 * let the event loop turn, and then look widgets up by object name or read the calls the doubles
 * recorded. The startup sequence is reset around each fixture test and between windows built
 * within one, so that a new window starts like the first. Two tests of plain geometry need no
 * window: the size of a new main window and the centring of one frame over another.
 */
#include "App/MainWindowAssembly.h"

#include "App/AuxiliaryWindowRegistry.h"
#include "App/DecisionAlert.h"
#include "App/MainWindow.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Platform/Process/ConversationHistory.h"
#include "Platform/Terminal/TerminalController.h"
#include "Views/Panes/GridLayout.h"
#include "Views/Panes/PaneTestSupport.h"
#include "Views/Panes/PaneView.h"
#include "Views/StatusLine/StatusLineTestDoubles.h"
#include "Views/StatusLine/PullRequestPopover.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/StatusLine/StatusLineView.h"
#include "Views/Tabs/UpdateAvailability.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/PrivateFile.h"
#include "Views/NewTab/NewTabSheet.h"
#include "Views/Onboarding/OnboardingWizardView.h"
#include "Views/WindowPlacement.h"
#include "Workspace/Tab.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;

// An update checker whose answer the test sets by hand. Its performUpdate does nothing, so no test
// can start an update through it.
class FixedUpdateAvailability final : public UpdateAvailability {
public:
    bool updateAvailable() const override { return available; }
    std::optional<DistributionChannel> channel() const override { return DistributionChannel::SourceMain; }
    void performUpdate() override {}
    void setAvailable(bool value)
    {
        // The value is stored before the signal goes out, so a listener that asks
        // updateAvailable() from its slot gets the new answer.
        available = value;
        emit updateAvailableChanged();
    }
    bool available = false;
};

// Names Claude as its harness but starts nothing and sets no data; that it is installed is enough
// to give a pane its status line.
class QuietMonitor final : public PaneStatusMonitor {
public:
    Harness harness() const override { return Harness::Claude; }
    void start() override {}
    void stop() override {}
};

// The main window built from the real views, as the application builds it.
class MainWindowAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override { ContentView::resetStartupSequenceForTesting(); }
    void TearDown() override
    {
        // The view was given the app state, the settings and the update double, so it goes before
        // them, and before the startup sequence is reset for the next test.
        view.reset();
        ContentView::resetStartupSequenceForTesting();
    }

    // Returns the window sized but not shown, which leaves the moment of showing to the test. The
    // new view is constructed before the assignment drops an old one, so a test that builds
    // several resets view first.
    ContentView& build()
    {
        MainWindowAssembly::Inputs inputs;
        inputs.updateAvailability = &updates;
        // Records the section asked for instead of opening a settings window.
        inputs.showSettingsSection = [this](const QString& section) { openedSections << section; };
        view = std::make_unique<ContentView>(appState, settings,
                                             ApplicationLifecycleRecordResult{PreviousApplicationExit::Clean,
                                                                              ApplicationLifecycleMarkerWriteResult::Written},
                                             MainWindowAssembly::contentOptions(std::move(inputs)));
        view->resize(1200, 800);
        return *view;
    }

    // The panes are added and bound to the app state before the tab joins it, so the window meets
    // a complete tab. Each call switches to its own tab, so after several calls the last one
    // opened is active.
    std::shared_ptr<Tab> openTab(const QString& name, const QStringList& paneNames)
    {
        const std::shared_ptr<Tab> tab = makeTab(name, QStringLiteral("/src/") + name);
        for (const QString& paneName : paneNames)
            addPane(tab, paneName)->bindNotifications(&appState, false);
        appState.appendTab(tab);
        appState.switchToTab(tab->id(), FocusModeTabSwitchBehavior::RememberFocus);
        return tab;
    }

    // Null when no widget has that name, which lets a test tell a pane that is gone from one that
    // is merely hidden. A view must have been built.
    template <class T = QWidget>
    T* find(const QString& objectName) const
    {
        return view->findChild<T*>(objectName);
    }
    // Asks for visibility relative to the window, so the answer does not depend on the window
    // itself being shown. A missing widget counts as not visible.
    bool visible(const QString& objectName) const
    {
        QWidget* widget = find(objectName);
        return widget && widget->isVisibleTo(view.get());
    }
    // Layout changes land on the next turn of the event loop.
    static void settle()
    {
        // One turn can post work for the next, such as a second layout pass, so several are run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Destroyed in reverse order: the view first, then the settings and the state it shows, and
    // the test home last.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    FixedUpdateAvailability updates;
    QStringList openedSections;
    std::unique_ptr<ContentView> view;
};

TEST_F(MainWindowAssemblyTest, ShowsTheActiveTabsPanesUnderItsTabButtons)
{
    const std::shared_ptr<Tab> alpha = openTab(QStringLiteral("alpha"), {QStringLiteral("one"), QStringLiteral("two")});
    // Opened last, so beta is the active tab when the window is built.
    const std::shared_ptr<Tab> beta = openTab(QStringLiteral("beta"), {QStringLiteral("three")});
    build().show();
    settle();

    EXPECT_TRUE(visible(QStringLiteral("tab-button-alpha")));
    EXPECT_TRUE(visible(QStringLiteral("tab-button-beta")));
    EXPECT_TRUE(visible(QStringLiteral("pane-header-three")));
    // Checks for absence and not just for hiding: the pane of an inactive tab has no header widget
    // in the window at all.
    EXPECT_FALSE(find(QStringLiteral("pane-header-one")));

    appState.switchToTab(alpha->id(), FocusModeTabSwitchBehavior::RememberFocus);
    settle();
    EXPECT_TRUE(visible(QStringLiteral("pane-header-one")));
    EXPECT_TRUE(visible(QStringLiteral("pane-header-two")));
    EXPECT_FALSE(find(QStringLiteral("pane-header-three")));
}

TEST_F(MainWindowAssemblyTest, TheSidebarAppearsWithANotificationAndListsItsPane)
{
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("alpha"), {QStringLiteral("one")});
    // Turned off so that the notification alone can bring the sidebar out.
    settings.setAlwaysShowNotificationsSidebar(false);
    build().show();
    settle();
    EXPECT_FALSE(visible(QStringLiteral("notification-sidebar")));

    const std::shared_ptr<Pane> pane = tab->panes().first();
    appState.addNotification(pane->id(), pane->name(), tab->id(), tab->name(), false,
                             PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    settle();
    EXPECT_TRUE(visible(QStringLiteral("notification-sidebar")));
    EXPECT_TRUE(visible(QStringLiteral("notification-row-one")));
}

TEST_F(MainWindowAssemblyTest, APaneWithAMonitorGetsItsStatusLineAndItsContextMenu)
{
    const std::shared_ptr<Tab> tab = openTab(QStringLiteral("alpha"), {QStringLiteral("one")});
    tab->panes().first()->installStatusLineMonitor(std::make_unique<QuietMonitor>());
    build().show();
    settle();

    auto* paneView = find<PaneView>(QStringLiteral("pane-one"));
    ASSERT_TRUE(paneView);
    EXPECT_TRUE(paneView->findChild<StatusLineView*>());

    // The menu is made on request and handed to the caller, so the test deletes it at the end.
    QMenu* menu = paneView->makeContextMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Close This Pane"))) << titles.join(QLatin1Char('|')).toStdString();
    delete menu;
}

TEST_F(MainWindowAssemblyTest, TheUpdatePillFollowsTheCheckerAndOpensTheAboutPage)
{
    openTab(QStringLiteral("alpha"), {QStringLiteral("one")});
    build().show();
    settle();
    EXPECT_FALSE(visible(QStringLiteral("update-available-pill")));

    updates.setAvailable(true);
    settle();
    ASSERT_TRUE(visible(QStringLiteral("update-available-pill")));
    // The click runs through the whole chain, from the pill to the callback that build() passed
    // in, which notes the section's name.
    QTest::mouseClick(find(QStringLiteral("update-available-pill")), Qt::LeftButton);
    EXPECT_EQ(openedSections, QStringList{QStringLiteral("about")});
}

// At 5 panes a Claude pane's status line took 215 of its 310 pixels and its terminal kept 4
// rows; at 7 and 8 the strip's lines were drawn over each other.
TEST_F(MainWindowAssemblyTest, AtEveryPaneCountTheTerminalKeepsItsLinesBesideTheWholeStatusLine)
{
    // The expected grid and the fewest terminal lines for each pane count. Five panes make three
    // columns and two rows; from seven on there is a third row, each pane is lower, and the floor
    // drops from 10 lines to 5.
    const struct {
        int panes;
        int columns;
        int rows;
        int terminalLines;
    } cases[] = {
        {1, 1, 1, 10}, {2, 2, 1, 10}, {3, 2, 2, 10}, {4, 2, 2, 10},
        {5, 3, 2, 10}, {6, 3, 2, 10}, {7, 3, 3, 5},  {8, 3, 3, 5},
    };
    // Taken from the default configuration, so the expectation follows when a row is added to it
    // or removed.
    const int statusRows = int(StatusLineConfig().rows.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.panes << " panes");
        EXPECT_EQ(GridLayout::forPaneCount(c.panes), (GridLayout{c.columns, c.rows, c.panes}));
        // Drops the tab of the previous case, so the window holds the panes of this one alone.
        appState.setTabs({});
        QStringList names;
        for (int i = 1; i <= c.panes; ++i)
            names << QStringLiteral("p%1").arg(i);
        const std::shared_ptr<Tab> tab = openTab(QStringLiteral("alpha"), names);
        // Held here so that the terminals can be stopped after the window that shows them is gone.
        QList<std::shared_ptr<TerminalController>> controllers;
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            auto monitor = std::make_unique<testing::ScriptedMonitor>(Harness::Claude);
            // The status line has to show all its configured rows, as that is when it takes the
            // most height from the terminal.
            monitor->setCurrentData(testing::fullStatusPayload());
            pane->installStatusLineMonitor(std::move(monitor));
            controllers << testing::runningController();
            pane->installTerminalController(controllers.last());
        }
        build().show();
        settle();

        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& name = names[i];
            SCOPED_TRACE(name.toStdString());
            auto* pane = find<PaneView>(QStringLiteral("pane-") + name);
            ASSERT_TRUE(pane);
            auto* header = pane->findChild<QWidget*>(QStringLiteral("pane-header-") + name);
            auto* terminal = pane->findChild<TerminalWidget*>();
            auto* line = pane->findChild<StatusLineView*>();
            ASSERT_TRUE(header && terminal && line);
            EXPECT_EQ(line->shownRowCount(), statusRows);
            // Having its preferred height means that the layout squeezed none of its rows.
            EXPECT_EQ(line->height(), line->sizeHint().height());
            EXPECT_GE(controllers[i]->session()->rows(), c.terminalLines);
            // Stacked, never over each other, all inside the pane.
            const auto frame = [pane](QWidget* part) { return QRect(part->mapTo(pane, QPoint(0, 0)), part->size()); };
            // QRect::bottom() is the last pixel inside, so strict order means no overlap: a header
            // 20 pixels high at 0 has its bottom at 19, and the terminal may start at 20. By the
            // same count the pane's last pixel is its height minus one.
            EXPECT_LT(frame(header).bottom(), frame(terminal).top());
            EXPECT_LT(frame(terminal).bottom(), frame(line).top());
            EXPECT_LE(frame(line).bottom(), pane->height() - 1);
        }
        // The view goes before the controllers are stopped, so no terminal widget is left showing
        // a stopped session, and the reset lets the next case's window go through its startup
        // again.
        view.reset();
        ContentView::resetStartupSequenceForTesting();
        for (const std::shared_ptr<TerminalController>& controller : controllers)
            testing::stopController(controller);
    }
}

// Gives a pane a terminal that was started in `folder` with the tool's options.
void giveTerminal(Pane& pane, const QString& folder, const QStringList& extraArgs = {})
{
    auto controller = std::make_shared<TerminalController>();
    // The folder is set before the pane receives the controller, so the pane gets a terminal that
    // already knows where it belongs.
    controller->setPendingDirectory(folder);
    pane.installTerminalController(controller);
    pane.setExtraArgs(extraArgs);
}

// Follows the command from the application event to the relaunch double. In each case the new pane
// lands at the end of beta, the active tab, and just its name and folder vary.
TEST_F(MainWindowAssemblyTest, OpenShellHereAppendsAShellToTheActiveTabStartedWhereTheActivePaneRuns)
{
    struct Case {
        const char* what;
        const char* activePane; // nullptr: none
        bool activeHasTerminal;
        // The call as the double writes it down: the tab, the new pane's name, its harness and the
        // folder, with a dash where there is none. The name carries that of the active pane, as in
        // shell:two, and is plain shell without one.
        QString call;
    };
    const std::vector<Case> cases = {
        {"active pane with a process folder", "two", true, QStringLiteral("addPane beta shell:two shell /src/wt/two")},
        {"active pane without a terminal", "two", false, QStringLiteral("addPane beta shell:two shell -")},
        {"no active pane", nullptr, false, QStringLiteral("addPane beta shell shell -")},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so its list of calls starts out empty.
        testing::ScopedPaneRelaunchSupport relaunch;
        appState.setTabs({});
        openTab(QStringLiteral("alpha"), {QStringLiteral("one")});
        const std::shared_ptr<Tab> beta = openTab(QStringLiteral("beta"), {QStringLiteral("two"), QStringLiteral("three")});
        const std::shared_ptr<Pane> two = beta->panes().first();
        if (c.activeHasTerminal)
            giveTerminal(*two, QStringLiteral("/src/wt/two"));
        appState.setActivePaneID(c.activePane ? std::optional(two->id()) : std::nullopt);
        build().show();
        settle();
        const int savesBefore = doubles.sessionSaver->saves();

        emit AppEvents::shared().openShellHere();

        // Joined and turned into standard strings, so a failure prints text that can be read.
        EXPECT_EQ(relaunch.support->calls.join(QLatin1Char('|')).toStdString(), c.call.toStdString()) << c.what;
        ASSERT_EQ(beta->panes().size(), 3) << c.what;
        EXPECT_EQ(beta->panes().last()->harness(), Harness::Shell) << c.what;
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore) << c.what << ": opening a shell writes nothing";
        view.reset();
        ContentView::resetStartupSequenceForTesting();
    }
}

// A window taller than the screen opens with its tab bar above the top edge.
TEST(MainWindowTest, ANewWindowFitsTheScreensFreeRoom)
{
    // The usual size of 1200 by 800 is cut to the room, each side on its own and not in
    // proportion: 1280 by 720 leaves the width at 1200 and limits the height to 720.
    struct Case {
        QSize room;
        QSize expected;
        QSize minimum;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, {1200, 800}, {900, 600}},
        {{1280, 720}, {1200, 720}, {900, 600}},
        {{1024, 640}, {1024, 640}, {900, 600}},
        // Smaller than the usual minimum (200 % on 1920 x 1080): the room bounds it.
        {{956, 488}, {956, 488}, {900, 488}},
        {{800, 500}, {800, 500}, {800, 500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainWindow::defaultSize(c.room), c.expected) << c.room.width() << "x" << c.room.height();
        // The minimum must not exceed the room either, or the window could not shrink to fit it:
        // at 956 by 488 the width stays 900 and the height becomes 488.
        EXPECT_EQ(MainWindow::minimumFor(c.room), c.minimum) << c.room.width() << "x" << c.room.height();
    }
}

// The three panes of alpha stand for three outcomes: a conversation to continue, no terminal to
// refresh, and a terminal without a conversation. Opening beta last puts them in a background tab,
// so the refresh has to work without that tab being selected.
TEST_F(MainWindowAssemblyTest, QuickRefreshRelaunchesThePaneInItsOwnTabContinuingItsSession)
{
    const std::shared_ptr<Tab> alpha = openTab(
        QStringLiteral("alpha"), {QStringLiteral("one"), QStringLiteral("idle"), QStringLiteral("fresh")});
    const std::shared_ptr<Tab> beta = openTab(QStringLiteral("beta"), {QStringLiteral("two")});
    const std::shared_ptr<Pane> one = alpha->panes().at(0);
    const std::shared_ptr<Pane> idle = alpha->panes().at(1);
    const std::shared_ptr<Pane> fresh = alpha->panes().at(2);
    giveTerminal(*one, QStringLiteral("/src/wt/one"), {QStringLiteral("--model"), QStringLiteral("opus")});
    // The stored --continue has no transcript behind it, and the expected launch drops it. The
    // first pane is the reverse: its own options lack --continue, and the launch puts it ahead of
    // them.
    giveTerminal(*fresh, QStringLiteral("/src/wt/fresh"), {QStringLiteral("--continue")});
    giveTerminal(*beta->panes().first(), QStringLiteral("/src/wt/two"));
    // Claude's transcript of a conversation in the first pane's folder; none in the third's.
    const QString transcript = home.home() + QStringLiteral("/.claude/projects/")
                               + ConversationHistory::claudeProjectName(QStringLiteral("/src/wt/one"))
                               + QStringLiteral("/s.jsonl");
    QDir().mkpath(QFileInfo(transcript).absolutePath());
    // A single line is enough for the folder to count as having a conversation; its cwd names the
    // folder the first pane's terminal was given.
    ASSERT_TRUE(PrivateFile::write(transcript, R"({"type":"user","entrypoint":"cli","cwd":"/src/wt/one"})"));
    testing::ScopedPaneRelaunchSupport relaunch;
    build().show();
    settle();
    const int savesBefore = doubles.sessionSaver->saves();

    struct Case {
        const char* what;
        std::shared_ptr<Pane> pane;
        QStringList calls;
        bool newTerminal;
    };
    const std::vector<Case> cases = {
        {"a pane of a tab in the background", one, {QStringLiteral("launch one /src/wt/one --continue --model opus")},
         true},
        {"a pane that never had a terminal", idle, {}, false},
        {"a pane with nothing to continue starts fresh", fresh, {QStringLiteral("launch fresh /src/wt/fresh ")}, true},
    };
    for (const Case& c : cases) {
        relaunch.support->calls.clear();
        // Holding the old controller keeps its address in use, so a new one cannot be mistaken for
        // it in the comparison below.
        const std::shared_ptr<TerminalController> before = c.pane->terminalController();

        view->quickRefresh(*c.pane);

        EXPECT_EQ(relaunch.support->calls.join(QLatin1Char('|')).toStdString(),
                  c.calls.join(QLatin1Char('|')).toStdString())
            << c.what;
        EXPECT_EQ(c.pane->terminalController() != before, c.newTerminal) << c.what;
    }
    EXPECT_EQ(alpha->panes().size(), 3);
    EXPECT_EQ(appState.activeTabID(), beta->id()) << "refreshing selects nothing";
    EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore) << "the quick refresh writes nothing";
}

TEST_F(MainWindowAssemblyTest, TheNewTabCommandOpensTheSheetThatCreatesTheActiveTabOnAFolder)
{
    const QString project = home.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    build().show();
    settle();
    const int savesBefore = doubles.sessionSaver->saves();

    emit AppEvents::shared().newTab();
    // Looked up straight after the event, without settling, so the command has to present the
    // sheet at once.
    auto* sheet = qobject_cast<NewTabSheet*>(view->presentedSheet(QStringLiteral("new-tab-sheet")));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(view->isShowingNewTab());
    EXPECT_TRUE(sheet->isVisible());

    sheet->chooseDirectory();
    QFileDialog* dialog = sheet->folderDialog();
    ASSERT_TRUE(dialog);
    // Takes the place of the user's choice: the signal hands the folder to the sheet, and done()
    // then closes the dialog.
    emit dialog->fileSelected(project);
    // done() is public in QDialog but protected in QFileDialog, hence the cast; the call is
    // virtual and still runs the dialog's own override.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    sheet->findChild<QPushButton*>(QStringLiteral("new-tab-create-button"))->click();

    ASSERT_EQ(appState.tabs().size(), 1);
    const std::shared_ptr<Tab> tab = appState.tabs().first();
    // No name was typed, so the tab takes the last part of the folder's path.
    EXPECT_EQ(tab->name(), QStringLiteral("project"));
    EXPECT_EQ(tab->directory(), project);
    EXPECT_EQ(appState.activeTabID(), tab->id());
    EXPECT_FALSE(view->isShowingNewTab());
    EXPECT_GT(doubles.sessionSaver->saves(), savesBefore) << "the window writes the session for the new tab";
}

// A missing, unfinished or undecodable record brings the wizard up, and a finished one keeps it
// away. Each case has its own home and settings, as the record is read from disk at launch.
TEST_F(MainWindowAssemblyTest, AFirstLaunchShowsTheSetupWizardUntilItWasFinished)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> file;
        bool shown;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"not completed", QByteArray(R"({"completed":false})"), true},
        {"undecodable", QByteArray("{completed"), true},
        {"completed", QByteArray(R"({"completed":true})"), false},
    };
    for (const Case& c : cases) {
        testing::ScopedTestHome caseHome;
        // The third case feeds in a file that cannot be decoded, so the notes on rejected files
        // are cleared to keep one case from affecting the next.
        SettingsPersistence::resetRejectedFilesForTesting();
        AppSettings fresh;
        if (c.file) {
            ASSERT_TRUE(PrivateFile::write(SettingsPersistence::filePath(SettingsPersistence::onboardingFile), *c.file));
        }
        MainWindowAssembly::Inputs inputs;
        inputs.updateAvailability = &updates;
        ContentView::Options options = MainWindowAssembly::contentOptions(std::move(inputs));
        // A bare program name and an identity check that does nothing keep the startup independent
        // of how the test binary is run.
        options.startup.launchArguments = QStringList{QStringLiteral("zenquil")};
        options.startup.checkBundleIdentity = [](const QString&) {};
        // As main.cpp does: the settings writer follows once the launch has read the files.
        const auto writer = std::make_shared<SettingsWriter>();
        WorkspaceServices::Set installed;
        installed.settingsWriter = writer;
        const WorkspaceServices::ScopedOverride installedWriter(std::move(installed));
        // The lambda holds its own share of the writer, which therefore lives as long as the
        // options or the installed set still need it.
        options.startup.settingsLoaded = [writer](AppSettings& settings) { writer->follow(settings); };
        auto content = std::make_unique<ContentView>(appState, fresh,
                                                     ApplicationLifecycleRecordResult{PreviousApplicationExit::Clean,
                                                                                      ApplicationLifecycleMarkerWriteResult::Written},
                                                     std::move(options));
        // Attached before show(), as the sequence may finish before the wait begins. The check
        // below accepts a signal that has already come as well as one that comes during the wait.
        QSignalSpy finished(content.get(), &ContentView::startupSequenceFinished);
        content->show();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(zenquil::testing::scaledDeadlineMs(5000))) << c.what;
        auto* wizard = qobject_cast<OnboardingWizardView*>(content->presentedSheet(QStringLiteral("onboarding-wizard")));
        EXPECT_EQ(content->isShowingOnboarding(), c.shown) << c.what;
        EXPECT_EQ(wizard != nullptr, c.shown) << c.what;
        if (wizard) {
            EXPECT_TRUE(wizard->isVisible()) << c.what;
            EXPECT_EQ(wizard->step(), OnboardingWizardView::Step::Welcome);
            // Skipping counts as finishing: the wizard closes and the record says completed, the
            // very content with which the last case shows no wizard.
            wizard->findChild<QPushButton*>(QStringLiteral("onboarding-skip-button"))->click();
            EXPECT_FALSE(content->isShowingOnboarding()) << c.what;
            // The record goes through the installed writer and may not be on disk yet, so the test
            // waits before it reads the file.
            testing::ScopedSettingsWriter::waitForInstalledWriter();
            EXPECT_EQ(testing::readFile(SettingsPersistence::filePath(SettingsPersistence::onboardingFile)),
                      QByteArray(R"({"completed":true})"))
                << c.what;
        }
        // The window goes while the settings, the writer and the home of this case still exist.
        content.reset();
        ContentView::resetStartupSequenceForTesting();
    }
}

// The New Pane sheet opened at the screen's corner, its title bar above the screen, when
// asked for right after a tab or a pane was made.
TEST_F(MainWindowAssemblyTest, SheetsAlertsAndDashboardsOpenCentredOverTheMainWindowOnScreen)
{
    // The anchor is given as a function and not as a pointer, because view is still null here; it
    // is built a few lines further down.
    WindowPlacement placement([this]() -> QWidget* { return view.get(); });
    placement.install();
    const std::shared_ptr<Tab> first = openTab(QStringLiteral("first"), {QStringLiteral("one")});
    build();
    // Smaller than build() makes it, so that it fits on the screen away from the centre. The
    // assertion below ends the test on a screen too small for that.
    view->resize(700, 500);
    view->show();
    settle();
    // Off the screen's centre, so that centred over it is not centred on the screen.
    view->move(30, 20);
    settle();
    const QRect area = view->screen()->availableGeometry();
    ASSERT_TRUE(area.contains(view->frameGeometry()));

    // Plain windows of a fixed size take the place of the real dashboards. The old builder is kept
    // and put back at the end, so that the change does not outlast the test.
    const auto previousBuilder = AuxiliaryWindowRegistry::setWindowBuilder([](const QString& id, const QString& title) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(id);
        window->setWindowTitle(title);
        window->resize(420, 300);
        return window;
    });
    const DecisionAlert::Button ok{QStringLiteral("OK"), QMessageBox::AcceptRole, QStringLiteral("placement-alert-ok"),
                                   {}};
    DecisionAlert alert(QStringLiteral("placement-alert"), view.get(), {ok}, {});

    // How to open one kind of window and how to get rid of it again, so that a single loop can
    // treat them all alike. A null from open means that nothing was presented, and the loop's
    // assertion ends the test there.
    struct Sheet {
        const char* name;
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> close;
    };
    // Rejecting goes through the dialog's own way of closing, while a window of another type is
    // just hidden. Pending deletions are carried out on the spot in both cases.
    const auto dismiss = [](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->hide();
        // Closed sheets and alerts go on a later turn; the next request must find them gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const Sheet sheets[] = {
        {"New Pane",
         [this] {
             emit AppEvents::shared().newPane();
             settle();
             // The grid's own sheet; one closed before may still wait for its deletion.
             for (QWidget* sheet : view->findChildren<QWidget*>(QStringLiteral("new-pane-sheet"))) {
                 if (sheet->isVisible())
                     return sheet;
             }
             return static_cast<QWidget*>(nullptr);
         },
         dismiss},
        {"New Tab",
         [this] {
             emit AppEvents::shared().newTab();
             settle();
             return static_cast<QWidget*>(view->presentedSheet(QStringLiteral("new-tab-sheet")));
         },
         dismiss},
        {"Pane Settings",
         [this] {
             const std::shared_ptr<Tab> active = appState.activeTab();
             if (!active || active->panes().isEmpty())
                 return static_cast<QWidget*>(nullptr);
             view->requestPaneSettings(*active->panes().last());
             settle();
             return static_cast<QWidget*>(view->presentedSheet(QStringLiteral("pane-settings-sheet")));
         },
         dismiss},
        {"alert",
         [&alert] {
             alert.present(QStringLiteral("Placement"), QStringLiteral("Where does this open?"));
             settle();
             return static_cast<QWidget*>(alert.box());
         },
         dismiss},
        {"Trace Dashboard",
         [] {
             const QString id = QString::fromLatin1(AuxiliaryWindowRegistry::kTraceDashboardID);
             QWidget* window = AuxiliaryWindowRegistry::requestWindow(id);
             settle();
             return window;
         },
         [](QWidget*) {
             // Closed and reopened it keeps its place; deleted, the next one is placed anew.
             AuxiliaryWindowRegistry::destroyWindows();
         }},
    };
    // Shared by both moments below, so the numbered names of tabs and panes do not repeat.
    int made = 0;
    // Neither of these settles afterwards, so the request for a window follows while the layout
    // still has to catch up with the new tab or pane.
    const std::function<void()> moments[] = {
        [&] { openTab(QStringLiteral("tab") + QString::number(++made), {QStringLiteral("pane")}); },
        [&] {
            const QString name = QStringLiteral("pane") + QString::number(++made);
            addPane(appState.activeTab(), name)->bindNotifications(&appState, false);
        },
    };
    const char* momentNames[] = {"right after a new tab", "right after a new pane"};
    for (const Sheet& sheet : sheets) {
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(std::string(sheet.name) + " " + momentNames[m]);
            moments[m]();
            QWidget* window = sheet.open();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isVisible());
            const QRect frame = window->frameGeometry();
            // A title bar above the screen's top edge would fail here, since the frame includes
            // the window's decoration.
            EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                              << frame.height();
            // The expected place comes from the function that the next test checks against fixed
            // numbers, applied here to the frame the window really has.
            const QRect expected = WindowPlacement::centredFrame(frame.size(), view->frameGeometry(), area);
            // One pixel of difference over both axes together is allowed, which covers the
            // rounding when an odd remainder is halved.
            EXPECT_LE((frame.topLeft() - expected.topLeft()).manhattanLength(), 1)
                << frame.x() << "," << frame.y() << " instead of " << expected.x() << "," << expected.y();
            sheet.close(window);
            settle();
        }
    }
    AuxiliaryWindowRegistry::setWindowBuilder(previousBuilder);
    AuxiliaryWindowRegistry::resetForTesting();
}

// Each axis is worked out alone: centre over the anchor, then move back into the area. In the
// first case x is 100 + (800 - 400) / 2 = 300 and y is 100 + (600 - 300) / 2 = 250.
TEST(WindowPlacementTest, AFrameIsCentredOverItsAnchorAndKeptInsideTheArea)
{
    const QRect area(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QSize frame;
        QRect anchor;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"centred", {400, 300}, {100, 100, 800, 600}, {300, 250}},
        {"anchor at the corner", {400, 300}, {0, 0, 200, 100}, {0, 0}},
        {"anchor past the right and bottom edges", {400, 300}, {1100, 700, 400, 300}, {880, 500}},
        {"taller than the area keeps its top", {400, 900}, {100, 100, 800, 600}, {300, 0}},
        {"wider than the area keeps its left", {1500, 300}, {100, 100, 800, 600}, {0, 250}},
    };
    for (const Case& c : cases) {
        // Past the right edge, x would be 1100 and is held at 1280 - 400 = 880. A frame larger
        // than the area cannot fit at both ends, so the top or left edge wins: with a height of
        // 900, y would be 100 + (600 - 900) / 2 = -50 and becomes 0.
        const QRect placed = WindowPlacement::centredFrame(c.frame, c.anchor, area);
        // The size stays as asked: a frame too large for the area is placed but not shrunk.
        EXPECT_EQ(placed.size(), c.frame) << c.name;
        EXPECT_EQ(placed.topLeft(), c.topLeft) << c.name;
    }
}

} // namespace
} // namespace zenquil
