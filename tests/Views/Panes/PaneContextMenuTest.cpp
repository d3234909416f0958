#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "Views/Panes/CustomScrollbackSheet.h"
#include "Views/Panes/PaneContextMenu.h"
#include "Views/Panes/PaneContextMenuHost.h"
#include "Views/Panes/PaneScrollbackFlow.h"
#include "Views/ScrollbackLimitEditor.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Views/WorkspaceViewFactories.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace zenquil;

namespace {

using Limit = std::optional<ScrollbackLimit>;

// Counts session writes.
class CountingSessionSaver final : public WorkspaceSessionSaver {
public:
    int saves = 0;
    void save(const AppState&) override { ++saves; }
};

// A monitor whose data the test sets.
class StillMonitor final : public PaneStatusMonitor {
public:
    Harness harness() const override { return Harness::Claude; }
    void start() override {}
    void stop() override {}
};

// Receives the addresses the desktop would open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// The pane view as the menu sees it.
class FakePaneView final : public QWidget, public PaneContextMenuHost {
public:
    FakePaneView(Pane& pane, AppState& appState, AppSettings& appSettings)
        : pane_(pane)
        , appState_(appState)
        , appSettings_(appSettings)
    {
    }
    Pane& pane() const override { return pane_; }
    AppState& appState() const override { return appState_; }
    AppSettings& appSettings() const override { return appSettings_; }
    bool isFocused() const override { return focused; }
    bool canFocus() const override { return focusable; }
    const PaneActionCallbacks& paneActions() const override { return actions; }
    void focusPane(const QString& reason) override { focusReasons << reason; }
    QWidget* sheetParent() override { return this; }

    bool focused = false;
    bool focusable = true;
    PaneActionCallbacks actions;
    QStringList focusReasons;

private:
    Pane& pane_;
    AppState& appState_;
    AppSettings& appSettings_;
};

class PaneContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        services_.emplace(WorkspaceServices::Set{.sessionSaver = saver});
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
        tab = Tab::create(Uuid::create(), "Tab", "/src/app");
        pane = addPane("Alpha", Harness::Claude);
        other = addPane("Beta", Harness::Claude);
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        host = std::make_unique<FakePaneView>(*pane, appState, settings);
    }
    void TearDown() override
    {
        host.reset();
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        services_.reset();
        QLocale::setDefault(previousLocale_);
    }

    std::shared_ptr<Pane> addPane(const QString& name, Harness harness)
    {
        Pane::Creation creation;
        creation.id = Uuid::create();
        creation.name = name;
        creation.harness = harness;
        creation.tab = tab;
        std::shared_ptr<Pane> made = Pane::create(creation);
        tab->appendPane(made);
        return made;
    }

    // A fresh menu for the pane's current state.
    std::unique_ptr<QMenu> menu()
    {
        auto built = std::make_unique<QMenu>();
        PaneContextMenu::populate(*built, *host);
        return built;
    }
    // Titles in order; "-" for a divider.
    static QStringList titles(const QMenu& menu)
    {
        QStringList out;
        for (const QAction* action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    static QAction* find(const QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    static QMenu* scrollbackMenu(const QMenu& menu)
    {
        QAction* action = find(menu, "Scrollback History");
        return action ? action->menu() : nullptr;
    }
    // Triggers a top-level item of a fresh menu.
    void trigger(const QString& title)
    {
        auto built = menu();
        QAction* action = find(*built, title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        action->trigger();
    }
    // Triggers an item of a fresh "Scrollback History" submenu.
    void triggerScrollback(const QString& title)
    {
        auto built = menu();
        QMenu* submenu = scrollbackMenu(*built);
        ASSERT_NE(submenu, nullptr);
        QAction* action = find(*submenu, title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        action->trigger();
    }
    PaneScrollbackFlow* flow() { return PaneScrollbackFlow::forHost(*host); }
    static void press(QMessageBox& box, const QString& title)
    {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    void setPullRequestURL(const QString& url)
    {
        auto monitor = std::make_unique<StillMonitor>();
        StatusLineData data;
        PullRequest pr;
        pr.number = 7;
        pr.title = "Fix";
        pr.state = "OPEN";
        pr.url = url;
        data.pr = pr;
        monitor->setCurrentData(data);
        pane->installStatusLineMonitor(std::move(monitor));
    }
    QStringList recordedNames() const
    {
        QStringList names;
        for (const auto& event : TracingService::shared().recordedEventsForTesting())
            names << event.name;
        return names;
    }

    zenquil::testing::ScopedTestHome home;
    std::shared_ptr<CountingSessionSaver> saver = std::make_shared<CountingSessionSaver>();
    AppState appState;
    AppSettings settings;
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Pane> pane;
    std::shared_ptr<Pane> other;
    std::unique_ptr<FakePaneView> host;

private:
    std::optional<WorkspaceServices::ScopedOverride> services_;
    QLocale previousLocale_;
};

TEST_F(PaneContextMenuTest, ShowsItsItemsInOrderForEachState)
{
    struct Case {
        const char* name;
        bool focused;
        bool canFocus;
        Harness harness;
        bool priorityNotifications;
        std::optional<QString> pullRequestURL;
        QStringList titles;
    };
    const QStringList head = {"Copy", "Paste", "-"};
    const QStringList actions = {"Close This Pane", "Refresh Pane…", "View Pane Settings…", "Create Pane",
                                 "Open Shell Here"};
    const QStringList shellActions = {"Close This Pane", "View Pane Settings…", "Create Pane", "Open Shell Here"};
    const std::vector<Case> cases = {
        {"grid", false, true, Harness::Claude, true, std::nullopt,
         head + QStringList{"Focus This Pane", "-"} + actions + QStringList{"Priority Pane", "Scrollback History"}},
        {"focused", true, true, Harness::Claude, true, std::nullopt,
         head + QStringList{"Show All Panes", "-"} + actions + QStringList{"Priority Pane", "Scrollback History"}},
        {"focused, not focusable", true, false, Harness::Codex, true, std::nullopt,
         head + QStringList{"Show All Panes", "-"} + actions + QStringList{"Priority Pane", "Scrollback History"}},
        {"only pane", false, false, Harness::Claude, true, std::nullopt,
         head + actions + QStringList{"Priority Pane", "Scrollback History"}},
        {"shell", false, true, Harness::Shell, true, std::nullopt,
         head + QStringList{"Focus This Pane", "-"} + shellActions + QStringList{"Priority Pane", "Scrollback History"}},
        {"priority off", false, true, Harness::OpenCode, false, std::nullopt,
         head + QStringList{"Focus This Pane", "-"} + actions + QStringList{"Scrollback History"}},
        {"pull request", false, true, Harness::Claude, true, "https://github.com/o/r/pull/7",
         head + QStringList{"Focus This Pane", "-"} + actions
             + QStringList{"Go to Pull Request", "Priority Pane", "Scrollback History"}},
    };
    for (const Case& c : cases) {
        host->focused = c.focused;
        host->focusable = c.canFocus;
        pane->setHarness(c.harness);
        settings.setIsPriorityNotificationsEnabled(c.priorityNotifications);
        if (c.pullRequestURL)
            setPullRequestURL(*c.pullRequestURL);
        else
            pane->removeStatusLineMonitor();
        auto built = menu();
        EXPECT_EQ(titles(*built), c.titles) << c.name << ": " << titles(*built).join(" | ").toStdString();
        for (const QAction* action : built->actions())
            EXPECT_TRUE(action->shortcut().isEmpty()) << c.name << ": " << action->text().toStdString();
    }
}

TEST_F(PaneContextMenuTest, OffersThePullRequestOnlyForAnHttpAddressWithAHost)
{
    struct Case {
        QString url;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"https://github.com/o/r/pull/7", true},
        {"http://git.example.com/o/r/pull/7", true},
        {"HTTPS://github.com/o/r/pull/7", true},
        {"", false},
        {"not a url", false},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://github.com/o/r", false},
        {"https://git hub.com/o/r", false},
    };
    UrlSink sink;
    QDesktopServices::setUrlHandler("http", &sink, "open");
    QDesktopServices::setUrlHandler("https", &sink, "open");
    for (const Case& c : cases) {
        sink.urls.clear();
        setPullRequestURL(c.url);
        auto built = menu();
        QAction* action = find(*built, "Go to Pull Request");
        EXPECT_EQ(action != nullptr, c.shown) << c.url.toStdString();
        if (!action)
            continue;
        action->trigger();
        EXPECT_EQ(sink.urls, QList<QUrl>{QUrl(c.url)}) << c.url.toStdString();
    }
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(saver->saves, 0);
}

TEST_F(PaneContextMenuTest, CopyIsEnabledOnlyWithASelectionAndCopiesIt)
{
    EXPECT_FALSE(find(*menu(), "Copy")->isEnabled()) << "no terminal";

    auto controller = std::make_shared<TerminalController>();
    pane->installTerminalController(controller);
    EXPECT_FALSE(find(*menu(), "Copy")->isEnabled()) << "nothing selected";

    controller->session()->feed("hello world");
    TerminalWidget* widget = TerminalWidgetRegistry::shared().widgetFor(controller.get());
    widget->setSelection({0, 0}, {0, 5});
    ASSERT_TRUE(controller->hasSelection());
    QGuiApplication::clipboard()->setText("before", QClipboard::Clipboard);

    trigger("Copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "hello");
    EXPECT_TRUE(recordedNames().contains("terminal.clipboard.copied"));
    EXPECT_EQ(saver->saves, 0);
    EXPECT_FALSE(find(*menu(), "Copy")->isEnabled()) << "copying clears the selection";
    pane->installTerminalController(nullptr);
}

TEST_F(PaneContextMenuTest, PasteActivatesThePaneFirstAndThenPastesWhenThereIsText)
{
    struct Case {
        const char* name;
        bool withTerminal;
        QString clipboard;
        bool pasted;
    };
    const std::vector<Case> cases = {
        {"terminal and text", true, "ls -la", true},
        {"terminal, empty clipboard", true, "", false},
        {"no terminal", false, "ls -la", false},
    };
    for (const Case& c : cases) {
        appState.setActivePaneID(other->id());
        tab->setLastActivePaneID(other->id());
        appState.setNotifications({});
        saver->saves = 0;
        TracingService::shared().setRecordedEventsForTesting({});
        auto controller = c.withTerminal ? std::make_shared<TerminalController>() : nullptr;
        pane->installTerminalController(controller);
        if (controller)
            TerminalWidgetRegistry::shared().widgetFor(controller.get());
        QGuiApplication::clipboard()->setText(c.clipboard, QClipboard::Clipboard);

        trigger("Paste");

        EXPECT_EQ(appState.activePaneID(), pane->id()) << c.name;
        EXPECT_EQ(tab->lastActivePaneID(), pane->id()) << c.name;
        EXPECT_EQ(saver->saves, 1) << c.name << ": clearing the notifications writes the session";
        EXPECT_EQ(recordedNames().contains("terminal.clipboard.pasted"), c.pasted) << c.name;
        pane->installTerminalController(nullptr);
    }
}

TEST_F(PaneContextMenuTest, FocusItemsEnterOrLeaveFocusMode)
{
    trigger("Focus This Pane");
    EXPECT_EQ(host->focusReasons, QStringList{"context_menu"});

    tab->setFocusedPane(pane->id(), "test");
    ASSERT_EQ(tab->focusedPaneID(), pane->id());
    host->focused = true;
    TracingService::shared().setRecordedEventsForTesting({});
    trigger("Show All Panes");
    EXPECT_FALSE(tab->focusedPaneID().has_value());
    ASSERT_EQ(recordedNames(), QStringList{"pane.focus_mode.changed"});
    EXPECT_EQ(TracingService::shared().recordedEventsForTesting().first().attributes.value("reason"), "context_menu");
    EXPECT_EQ(appState.activePaneID(), std::nullopt) << "leaving focus mode does not activate the pane";
    EXPECT_EQ(saver->saves, 0);
}

TEST_F(PaneContextMenuTest, WindowActionsReachTheirCallbacksWithThePane)
{
    QStringList calls;
    host->actions.onClosePane = [&](Pane& p) { calls << "close " + p.name(); };
    host->actions.onRefreshPane = [&](Pane& p) { calls << "refresh " + p.name(); };
    host->actions.onViewPaneSettings = [&](Pane& p) { calls << "settings " + p.name(); };
    struct Case {
        QString title;
        QString call;
    };
    const std::vector<Case> cases = {
        {"Close This Pane", "close Alpha"},
        {"Refresh Pane…", "refresh Alpha"},
        {"View Pane Settings…", "settings Alpha"},
    };
    for (const Case& c : cases) {
        calls.clear();
        trigger(c.title);
        EXPECT_EQ(calls, QStringList{c.call}) << c.title.toStdString();
    }
    EXPECT_EQ(appState.activePaneID(), std::nullopt) << "none of them activates the pane";
    EXPECT_EQ(saver->saves, 0);

    // Unset callbacks do nothing.
    host->actions = {};
    trigger("Close This Pane");

    QSignalSpy newPane(&AppEvents::shared(), &AppEvents::newPane);
    trigger("Create Pane");
    EXPECT_EQ(newPane.count(), 1);
    EXPECT_EQ(saver->saves, 0);
}

TEST_F(PaneContextMenuTest, OpenShellHereAppendsAShellAndLeavesFocusModeWithoutSaving)
{
    zenquil::testing::ScopedPaneRelaunchSupport relaunch;
    const QStringList& calls = relaunch.support->calls;
    tab->setFocusedPane(other->id(), "test");
    appState.setActivePaneID(other->id());
    saver->saves = 0;

    trigger("Open Shell Here");

    ASSERT_EQ(calls.filter(QStringLiteral("addPane ")).size(), 1);
    EXPECT_TRUE(calls.first().startsWith(QStringLiteral("addPane ") + tab->name() + QStringLiteral(" ")));
    EXPECT_TRUE(calls.first().contains(QRegularExpression(QStringLiteral(" shell \\S+$")))) << calls.first().toStdString();
    ASSERT_EQ(tab->panes().size(), 3);
    EXPECT_EQ(tab->panes().last()->harness(), Harness::Shell);
    // Wired like every new pane, so its bells are heard.
    EXPECT_EQ(tab->panes().last()->notificationAppState(), &appState);
    EXPECT_FALSE(tab->focusedPaneID().has_value());
    EXPECT_EQ(appState.activePaneID(), other->id());
    EXPECT_EQ(saver->saves, 0);

    // Without its tab the pane opens nothing.
    Pane::Creation orphanCreation;
    orphanCreation.id = Uuid::create();
    orphanCreation.name = "Orphan";
    {
        auto gone = Tab::create(Uuid::create(), "Gone", "/tmp");
        orphanCreation.tab = gone;
    }
    std::shared_ptr<Pane> orphan = Pane::create(orphanCreation);
    FakePaneView orphanHost(*orphan, appState, settings);
    orphanHost.focused = true;
    QMenu orphanMenu;
    PaneContextMenu::populate(orphanMenu, orphanHost);
    find(orphanMenu, "Open Shell Here")->trigger();
    find(orphanMenu, "Show All Panes")->trigger();
    EXPECT_EQ(calls.filter(QStringLiteral("addPane ")).size(), 1);
}

TEST_F(PaneContextMenuTest, PriorityPaneTogglesTheFlagAndWritesTheSessionEachTime)
{
    for (const bool expected : {true, false, true}) {
        auto built = menu();
        QAction* priority = find(*built, "Priority Pane");
        ASSERT_NE(priority, nullptr);
        ASSERT_TRUE(priority->isCheckable());
        EXPECT_EQ(priority->isChecked(), !expected);
        priority->trigger();
        EXPECT_EQ(pane->isPriority(), expected);
    }
    EXPECT_EQ(saver->saves, 3);
}

TEST_F(PaneContextMenuTest, ScrollbackSubmenuChecksTheItemOfTheCurrentLimit)
{
    struct Case {
        const char* name;
        ScrollbackLimit globalDefault;
        Limit override;
        QString globalTitle;
        QStringList checked;
    };
    const QString global5000 = "Use Global Default (5,000 lines)";
    const std::vector<Case> cases = {
        {"follows the default", ScrollbackLimit::finite(5000), std::nullopt, global5000, {global5000}},
        {"a preset", ScrollbackLimit::finite(5000), ScrollbackLimit::finite(5000), global5000, {"5,000 Lines"}},
        {"another preset", ScrollbackLimit::finite(5000), ScrollbackLimit::finite(10000), global5000,
         {"10,000 Lines"}},
        {"not a preset", ScrollbackLimit::finite(5000), ScrollbackLimit::finite(2500), global5000, {}},
        {"unlimited", ScrollbackLimit::finite(5000), ScrollbackLimit::unlimited(), global5000,
         {"Unlimited (50,000-line cap)"}},
        {"unlimited default", ScrollbackLimit::unlimited(), std::nullopt, "Use Global Default (50,000 lines)",
         {"Use Global Default (50,000 lines)"}},
        {"default below the floor", ScrollbackLimit::finite(20), ScrollbackLimit::finite(1000),
         "Use Global Default (100 lines)", {"1,000 Lines"}},
    };
    for (const Case& c : cases) {
        settings.setDefaultScrollback(c.globalDefault);
        pane->setScrollbackOverride(c.override);
        auto built = menu();
        QMenu* submenu = scrollbackMenu(*built);
        ASSERT_NE(submenu, nullptr) << c.name;
        EXPECT_EQ(titles(*submenu), (QStringList{c.globalTitle, "-", "1,000 Lines", "5,000 Lines", "10,000 Lines",
                                                 "Unlimited (50,000-line cap)", "-", "Custom…"}))
            << c.name;
        QStringList checked;
        for (const QAction* action : submenu->actions())
            if (action->isChecked())
                checked << action->text();
        EXPECT_EQ(checked, c.checked) << c.name;
        // Only the current limit shows the checkmark; the other choices show nothing at all,
        // not the empty box the style draws beside a checkable item without an icon.
        QStringList marked;
        for (const QAction* action : submenu->actions()) {
            if (action->isSeparator() || action->text() == "Custom…")
                continue;
            if (action->property("symbol").toString() == "checkmark")
                marked << action->text();
            EXPECT_FALSE(action->icon().isNull()) << c.name << ": " << action->text().toStdString();
        }
        EXPECT_EQ(marked, c.checked) << c.name;
        EXPECT_EQ(submenu->actions().first()->objectName(), "pane-scrollback-use-global");
        EXPECT_FALSE(find(*submenu, "Custom…")->isCheckable()) << c.name;
    }

    // Counts are grouped the way the user's locale groups them.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    settings.setDefaultScrollback(ScrollbackLimit::finite(5000));
    auto built = menu();
    EXPECT_EQ(titles(*scrollbackMenu(*built)).mid(0, 5),
              (QStringList{"Use Global Default (5.000 lines)", "-", "1.000 Lines", "5.000 Lines", "10.000 Lines"}));
}

TEST_F(PaneContextMenuTest, ScrollbackItemsApplyAtOnceUnlessTheyReduceTheHistory)
{
    struct Case {
        const char* name;
        ScrollbackLimit globalDefault;
        Limit override;
        QString chosen;
        bool asks;
        Limit overrideAfter; // without answering
    };
    const QString global = "Use Global Default (5,000 lines)";
    const ScrollbackLimit five = ScrollbackLimit::finite(5000);
    const std::vector<Case> cases = {
        {"more lines", five, std::nullopt, "10,000 Lines", false, ScrollbackLimit::finite(10000)},
        {"the checked preset again", five, five, "5,000 Lines", false, five},
        {"the default, same size", five, five, global, false, std::nullopt},
        {"the default, fewer lines", five, ScrollbackLimit::finite(10000), global, true,
         ScrollbackLimit::finite(10000)},
        {"a smaller preset", five, ScrollbackLimit::unlimited(), "1,000 Lines", true, ScrollbackLimit::unlimited()},
        {"unlimited never asks", five, ScrollbackLimit::finite(10000), "Unlimited (50,000-line cap)", false,
         ScrollbackLimit::unlimited()},
        {"below 100 counts as 100", ScrollbackLimit::finite(20), ScrollbackLimit::finite(50),
         "Use Global Default (100 lines)", false, std::nullopt},
    };
    for (const Case& c : cases) {
        settings.setDefaultScrollback(c.globalDefault);
        pane->setScrollbackOverride(c.override);
        saver->saves = 0;
        triggerScrollback(c.chosen);
        EXPECT_EQ(pane->scrollbackOverride(), c.overrideAfter) << c.name;
        EXPECT_EQ(flow()->reductionWarning() != nullptr, c.asks) << c.name;
        EXPECT_EQ(saver->saves, c.asks ? 0 : 1) << c.name;
        if (QMessageBox* box = flow()->reductionWarning())
            press(*box, "Cancel");
    }
}

TEST_F(PaneContextMenuTest, TheReductionAlertAppliesOnlyWhenConfirmed)
{
    struct Case {
        const char* name;
        QString answer; // empty: Escape
        Limit overrideAfter;
        int saves;
    };
    const std::vector<Case> cases = {
        {"reduce", "Reduce History", std::nullopt, 1},
        {"cancel", "Cancel", ScrollbackLimit::finite(10000), 0},
        {"escape", "", ScrollbackLimit::finite(10000), 0},
    };
    for (const Case& c : cases) {
        pane->setScrollbackOverride(ScrollbackLimit::finite(10000));
        saver->saves = 0;
        triggerScrollback("Use Global Default (5,000 lines)");
        QPointer<QMessageBox> box = flow()->reductionWarning();
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_TRUE(box->isVisible()) << c.name;
        EXPECT_EQ(box->text(), "Reduce Scrollback History?");
        EXPECT_EQ(box->informativeText(),
                  "Oldest retained terminal lines are discarded immediately and cannot be recovered.");
        QStringList buttons;
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        EXPECT_EQ(buttons.size(), 2);
        EXPECT_TRUE(buttons.contains("Reduce History") && buttons.contains("Cancel"));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Reduce History") {
                EXPECT_EQ(box->buttonRole(button), QMessageBox::DestructiveRole);
            }
        }

        if (c.answer.isEmpty())
            QTest::keyClick(box.data(), Qt::Key_Escape);
        else
            press(*box, c.answer);

        EXPECT_EQ(pane->scrollbackOverride(), c.overrideAfter) << c.name;
        EXPECT_EQ(saver->saves, c.saves) << c.name;
        EXPECT_EQ(flow()->reductionWarning(), nullptr) << c.name;
        EXPECT_FALSE(flow()->pendingScrollback().has_value()) << c.name;
        EXPECT_TRUE(!box || !box->isVisible()) << c.name;
    }
}

TEST_F(PaneContextMenuTest, CustomSheetStartsFromAnExplicitDraftOfTheCurrentLimit)
{
    struct Case {
        const char* name;
        Limit override;
        QString selectedTag;
        std::optional<QString> linesText;
    };
    const std::vector<Case> cases = {
        {"follows the default", std::nullopt, "finite", "5000"},
        {"finite override", ScrollbackLimit::finite(2500), "finite", "2500"},
        {"unlimited override", ScrollbackLimit::unlimited(), "unlimited", std::nullopt},
    };
    for (const Case& c : cases) {
        pane->setScrollbackOverride(c.override);
        triggerScrollback("Custom…");
        CustomScrollbackSheet* sheet = flow()->customSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), host.get());
        auto* picker = sheet->findChild<QComboBox*>("pane-scrollback-mode-picker");
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->currentData().toString(), c.selectedTag) << c.name;
        EXPECT_EQ(picker->itemText(0), "Use Global Default (5,000 lines)");
        auto* field = sheet->findChild<QLineEdit*>("pane-scrollback-lines-field");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->isVisibleTo(sheet), c.linesText.has_value()) << c.name;
        if (c.linesText) {
            EXPECT_EQ(field->text(), *c.linesText) << c.name;
        }
        sheet->reject();
    }
    EXPECT_EQ(saver->saves, 0) << "cancelling changes nothing";
}

TEST_F(PaneContextMenuTest, CustomSheetApplyRequestsTheTypedCountThroughTheReductionCheck)
{
    struct Case {
        const char* name;
        QString typed;
        bool asks;
        Limit pendingOrApplied;
    };
    const std::vector<Case> cases = {
        {"unchanged", "5000", false, ScrollbackLimit::finite(5000)},
        {"raised to the floor", "99", true, ScrollbackLimit::finite(100)},
        {"capped", "60000", false, ScrollbackLimit::finite(50000)},
        {"negative", "-5", true, ScrollbackLimit::finite(100)},
        {"letters give the draft", "12x", false, ScrollbackLimit::finite(5000)},
        {"a space gives the draft", " 300", false, ScrollbackLimit::finite(5000)},
        {"empty gives the draft", "", false, ScrollbackLimit::finite(5000)},
    };
    for (const Case& c : cases) {
        pane->setScrollbackOverride(std::nullopt);
        saver->saves = 0;
        triggerScrollback("Custom…");
        QPointer<CustomScrollbackSheet> sheet = flow()->customSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        sheet->findChild<QLineEdit*>("pane-scrollback-lines-field")->setText(c.typed);
        QPushButton* apply = nullptr;
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->text() == "Apply")
                apply = button;
        ASSERT_NE(apply, nullptr);
        EXPECT_TRUE(apply->isDefault());
        apply->click();

        EXPECT_TRUE(!sheet || !sheet->isVisible()) << c.name << ": the sheet closes first";
        if (c.asks) {
            ASSERT_NE(flow()->reductionWarning(), nullptr) << c.name;
            EXPECT_EQ(flow()->pendingScrollback(), c.pendingOrApplied) << c.name;
            EXPECT_EQ(pane->scrollbackOverride(), std::nullopt) << c.name;
            EXPECT_EQ(saver->saves, 0) << c.name;
            press(*flow()->reductionWarning(), "Reduce History");
            EXPECT_EQ(pane->scrollbackOverride(), c.pendingOrApplied) << c.name;
            EXPECT_EQ(saver->saves, 1) << c.name;
        } else {
            EXPECT_EQ(flow()->reductionWarning(), nullptr) << c.name;
            EXPECT_EQ(pane->scrollbackOverride(), c.pendingOrApplied) << c.name;
            EXPECT_EQ(saver->saves, 1) << c.name;
        }
    }
}

TEST_F(PaneContextMenuTest, CustomSheetCanGoBackToFollowingTheDefault)
{
    pane->setScrollbackOverride(ScrollbackLimit::finite(10000));
    triggerScrollback("Custom…");
    CustomScrollbackSheet* sheet = flow()->customSheet();
    ASSERT_NE(sheet, nullptr);
    auto* picker = sheet->findChild<QComboBox*>("pane-scrollback-mode-picker");
    const int inherit = picker->findData("inherit");
    picker->setCurrentIndex(inherit);
    emit picker->activated(inherit);
    EXPECT_EQ(sheet->draft(), std::nullopt);
    EXPECT_FALSE(sheet->findChild<QLineEdit*>("pane-scrollback-lines-field")->isVisibleTo(sheet));

    // 10,000 down to the default's 5,000 asks first, even from the sheet.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_NE(flow()->reductionWarning(), nullptr);
    EXPECT_EQ(flow()->pendingScrollback(), std::nullopt);
    press(*flow()->reductionWarning(), "Reduce History");
    EXPECT_EQ(pane->scrollbackOverride(), std::nullopt);
    EXPECT_EQ(saver->saves, 1);
}

TEST_F(PaneContextMenuTest, OneFlowPerPaneAndInertItemsOnceThePaneViewIsGone)
{
    PaneScrollbackFlow* first = flow();
    EXPECT_EQ(flow(), first);
    FakePaneView otherHost(*other, appState, settings);
    EXPECT_NE(PaneScrollbackFlow::forHost(otherHost), first);

    host->actions.onClosePane = [](Pane&) { ADD_FAILURE() << "closed a pane that is gone"; };
    auto built = menu();
    host.reset();
    tab->removePane(pane->id());
    pane.reset();
    saver->saves = 0;

    for (QAction* action : built->actions())
        action->trigger();
    for (QAction* action : scrollbackMenu(*built)->actions())
        action->trigger();
    EXPECT_EQ(saver->saves, 0);
    EXPECT_EQ(appState.activePaneID(), std::nullopt);
}

} // namespace

#include "PaneContextMenuTest.moc"
