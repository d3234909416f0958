/*
 * Drives the menu commands and their key bindings end to end, with real windows and synthetic key
 * presses. The fixture wires a bindings object, backed by a settings file in a scoped test home,
 * into a commands object that also watches an AppState, and installs the commands into a window on
 * request. A key click goes to the focused widget: either a shortcut claims it, which shows up as
 * an application event or a recorded dashboard id, or the widget counts it. Tests without key
 * clicks read the actions directly, so enabling and shortcuts can be checked with no window shown.
 * The process-wide window registry is reset around each test so that requests do not carry over.
 */
#include "App/AuxiliaryWindowRegistry.h"
#include "App/KeyBindings.h"
#include "App/MenuCommands.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;
using B = KeyBindings::Binding;

// The window's focus widget: tells whether a key got past the shortcuts.
class KeySink : public QWidget {
public:
    KeySink() { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The modifiers a key click presses first are no key of their own.
        const int key = event->key();
        // QTest sends separate press events for the held modifiers, so Ctrl+Shift+S arrives as
        // three presses; skipping the modifier keys makes that count as one.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            ++presses;
        // Accepting ends delivery here; an ignored key event would travel on to the parent widget.
        event->accept();
    }
};

// The leading colons pick GoogleTest's namespace, because a plain testing inside zenquil names the
// project's own helpers.
class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuxiliaryWindowRegistry::resetForTesting();
        bindings_ = std::make_unique<KeyBindings>(settingsFile());
        // The callback notes whether the registry already lists the id at the moment of the call.
        // A recorded "requested" therefore proves the order: the request is registered first, and
        // only then is the window opened.
        commands_ = std::make_unique<MenuCommands>(appState_, *bindings_, [this](const QString& id) {
            opened_ << id + (AuxiliaryWindowRegistry::requestedWindowIDs().contains(id) ? QStringLiteral(" requested")
                                                                                         : QStringLiteral(" unrequested"));
        });
    }
    void TearDown() override { AuxiliaryWindowRegistry::resetForTesting(); }

    QString settingsFile() const { return home_.path(QStringLiteral("config/zenquil-keys.conf")); }

    // A tab with one pane, active.
    void addWorkingTab()
    {
        auto tab = makeTab(QStringLiteral("Tab"));
        addPane(tab, QStringLiteral("Pane"));
        appState_.appendTab(tab);
        appState_.setActiveTabID(tab->id());
    }

    void showWindow()
    {
        window_ = std::make_unique<QMainWindow>();
        // The window takes ownership through setCentralWidget, so this raw pointer is valid only
        // while window_ lives and is null until showWindow runs.
        sink_ = new KeySink;
        window_->setCentralWidget(sink_);
        commands_->install(*window_);
        window_->resize(400, 300);
        window_->show();
        window_->activateWindow();
        // Window shortcuts match only in the active window, so no key may be sent before
        // activation, which the window system can deliver late.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        sink_->setFocus();
    }

    // Members are destroyed in reverse order, so the order here matters: the window goes first,
    // then the commands, and only then the bindings and app state they were built on. The test
    // home holding the settings file outlives them all.
    testing::ScopedTestHome home_;
    testing::ScopedWorkspaceDoubles doubles_;
    AppState appState_;
    std::unique_ptr<KeyBindings> bindings_;
    std::unique_ptr<MenuCommands> commands_;
    std::unique_ptr<QMainWindow> window_;
    KeySink* sink_ = nullptr;
    QStringList opened_;
};

TEST_F(MenuCommandsTest, EachShortcutRunsItsCommandOnceAndNeverReachesTheWindow)
{
    addWorkingTab();
    showWindow();
    AppEvents& events = AppEvents::shared();
    QSignalSpy settings(&events, &AppEvents::toggleSettings);
    QSignalSpy newTab(&events, &AppEvents::newTab);
    QSignalSpy newPane(&events, &AppEvents::newPane);
    QSignalSpy shell(&events, &AppEvents::openShellHere);
    QSignalSpy paneSettings(&events, &AppEvents::viewPaneSettings);
    QSignalSpy closeTab(&events, &AppEvents::closeTab);
    // All spies are checked for each key, so a shortcut that also fires some second command fails
    // the test.
    const QList<QSignalSpy*> spies{&settings, &newTab, &newPane, &shell, &paneSettings, &closeTab};

    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QSignalSpy* posted; // null: a dashboard opens
        const char* opened;
    } cases[] = {
        {"Settings", Qt::Key_Comma, Qt::ControlModifier, &settings, nullptr},
        {"New Tab", Qt::Key_T, command, &newTab, nullptr},
        {"New Pane", Qt::Key_P, command, &newPane, nullptr},
        {"Open Shell Here", Qt::Key_S, command | Qt::AltModifier, &shell, nullptr},
        {"View Pane Settings", Qt::Key_I, command, &paneSettings, nullptr},
        {"Close Tab", Qt::Key_K, command, &closeTab, nullptr},
        {"Trace Dashboard", Qt::Key_D, command | Qt::AltModifier, nullptr, "trace-dashboard requested"},
        {"Invariant Dashboard", Qt::Key_I, command | Qt::AltModifier, nullptr, "invariant-dashboard requested"},
    };
    for (const auto& c : cases) {
        for (QSignalSpy* spy : spies)
            spy->clear();
        opened_.clear();
        sink_->presses = 0;
        QTest::keyClick(sink_, c.key, c.modifiers);
        // The expected count is 1 for the row's own spy and 0 for the others; in a dashboard row
        // posted is null, so it matches no spy and all must stay at 0.
        for (QSignalSpy* spy : spies)
            EXPECT_EQ(spy->count(), spy == c.posted ? 1 : 0) << c.name;
        EXPECT_EQ(opened_, c.opened ? QStringList{QString::fromLatin1(c.opened)} : QStringList()) << c.name;
        EXPECT_EQ(sink_->presses, 0) << c.name;
    }

    // Command-S without Shift, Command-Shift-T: no command, the key goes on.
    QTest::keyClick(sink_, Qt::Key_S, command);
    // Alt has to match exactly in both directions: S needs it and is sent without, T must not have
    // it and is sent with it. The last table row left both spies and the press count at 0, so the
    // two unclaimed keys bring presses to 2.
    QTest::keyClick(sink_, Qt::Key_T, command | Qt::AltModifier);
    EXPECT_EQ(shell.count() + newTab.count(), 0);
    EXPECT_EQ(sink_->presses, 2);
}

TEST_F(MenuCommandsTest, TheMenusHoldTheCommandsInOrder)
{
    showWindow();
    QAction quit(QStringLiteral("Quit Zenquil"));
    QMainWindow other;
    // This is the second install of the same commands, after the one in showWindow; one commands
    // object has to serve several windows. The quit action belongs to the test and is only lent to
    // the menu.
    commands_->install(other, &quit);

    const auto titles = [](const QMenu* menu) {
        QStringList list;
        for (const QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return list;
    };
    const auto* app = other.findChild<QMenu*>(QStringLiteral("menu-application"));
    const auto* file = other.findChild<QMenu*>(QStringLiteral("menu-file"));
    const auto* windows = other.findChild<QMenu*>(QStringLiteral("menu-window"));
    ASSERT_TRUE(app && file && windows);
    EXPECT_EQ(titles(app), (QStringList{QStringLiteral("Settings\u2026"), QStringLiteral("---"), QStringLiteral("Quit Zenquil")}));
    EXPECT_EQ(titles(file), (QStringList{QStringLiteral("New Tab"), QStringLiteral("New Pane in Current Tab"),
                                         QStringLiteral("Open Shell Here"), QStringLiteral("View Pane Settings"),
                                         QStringLiteral("---"), QStringLiteral("Close Tab")}));
    EXPECT_EQ(titles(windows),
              (QStringList{QStringLiteral("Open Trace Dashboard"), QStringLiteral("Open Invariant Dashboard")}));

    // Menus go with the commands, whichever goes first.
    commands_.reset();
    EXPECT_EQ(other.findChild<QMenu*>(QStringLiteral("menu-file")), nullptr);
}

TEST_F(MenuCommandsTest, ItemsAreEnabledByTheWorkspace)
{
    struct Enabled {
        bool newTab, newPane, shell, paneSettings, closeTab;
        bool operator==(const Enabled&) const = default;
    };
    // Reads the actions anew on each call. No event loop runs between a change and the next check,
    // so the enabled states have to be updated synchronously.
    const auto enabled = [this] {
        return Enabled{commands_->newTabAction()->isEnabled(), commands_->newPaneAction()->isEnabled(),
                       commands_->openShellHereAction()->isEnabled(), commands_->viewPaneSettingsAction()->isEnabled(),
                       commands_->closeTabAction()->isEnabled()};
    };
    const Enabled noTabs{true, false, false, false, false};
    // New Pane, Open Shell Here and Close Tab need only that some tab exists, active or not. View
    // Pane Settings is stricter and needs a pane in the active tab.
    const Enabled noPanes{true, true, true, false, true};
    const Enabled all{true, true, true, true, true};

    EXPECT_EQ(enabled(), noTabs);
    auto empty = makeTab(QStringLiteral("Empty"));
    appState_.appendTab(empty);
    // A tab, but none is active.
    EXPECT_EQ(enabled(), noPanes);
    appState_.setActiveTabID(empty->id());
    EXPECT_EQ(enabled(), noPanes);
    // A pane arriving in the active tab counts at once.
    auto pane = addPane(empty, QStringLiteral("First"));
    EXPECT_EQ(enabled(), all);

    auto other = makeTab(QStringLiteral("Other"));
    appState_.appendTab(other);
    appState_.setActiveTabID(other->id());
    EXPECT_EQ(enabled(), noPanes);
    // Only the active tab's panes are watched.
    empty->removePane(pane->id());
    EXPECT_EQ(enabled(), noPanes);
    // The pane is added after the switch, so this passes only if the watch moved from the first
    // tab to the newly active one.
    addPane(other, QStringLiteral("Second"));
    EXPECT_EQ(enabled(), all);

    appState_.setTabs({});
    EXPECT_EQ(enabled(), noTabs);
    // Settings and the dashboards do not depend on the workspace, so they stay usable with no tabs
    // left.
    EXPECT_TRUE(commands_->settingsAction()->isEnabled());
    EXPECT_TRUE(commands_->openTraceDashboardAction()->isEnabled());
}

TEST_F(MenuCommandsTest, ShortcutsFollowTheStoredKeys)
{
    const QKeySequence command(Qt::CTRL | Qt::SHIFT | Qt::Key_T);
    EXPECT_EQ(commands_->newTabAction()->shortcut(), command);

    QSignalSpy changed(bindings_.get(), &KeyBindings::changed);
    bindings_->setValue(B::NewTab, QStringLiteral("y"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(commands_->newTabAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y));

    // Another writer: seen at the next look.
    {
        // The inner scope matters: QSettings writes its pending changes out at the latest when
        // destroyed, so the file is up to date before reload reads it.
        QSettings other(settingsFile(), QSettings::NativeFormat);
        other.setValue(QStringLiteral("keyBinding.openShellHereKey"), QStringLiteral("h"));
        other.setValue(QStringLiteral("keyBinding.closeTabKey"), QStringLiteral(""));
    }
    bindings_->reload();
    // Two keys changed in the file but the signal fires once for the whole reload, taking the
    // count from 1 to 2. The reload further down finds no difference and must stay silent.
    EXPECT_EQ(changed.count(), 2);
    // Only the letter is stored. Alt comes from the command itself, so a lower-case h still gives
    // Ctrl+Shift+Alt+H.
    EXPECT_EQ(commands_->openShellHereAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_H));
    EXPECT_TRUE(commands_->closeTabAction()->shortcut().isEmpty());
    bindings_->reload();
    EXPECT_EQ(changed.count(), 2);

    // The new key works from the keyboard, the old one no longer does.
    addWorkingTab();
    showWindow();
    QSignalSpy newTab(&AppEvents::shared(), &AppEvents::newTab);
    QTest::keyClick(sink_, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(newTab.count(), 0);
    QTest::keyClick(sink_, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(newTab.count(), 1);
}

TEST_F(MenuCommandsTest, ShortcutForAStoredKey)
{
    const int command = Qt::CTRL | Qt::SHIFT;
    // Ctrl+Shift is the base, so Shift can no longer tell two commands apart and Alt stands in for
    // it. Alt is added when the command asks for it, as with "s" and true, or when the stored
    // letter is upper case, as with "T" and false. Digits and punctuation get the plain base. Text
    // that is not exactly one visible character yields an empty sequence, meaning no shortcut.
    const struct {
        const char* key;
        bool shifted;
        QKeySequence expected;
    } cases[] = {
        {"t", false, QKeySequence(command | Qt::Key_T)},
        {"s", true, QKeySequence(command | Qt::ALT | Qt::Key_S)},
        // Typing an upper-case letter needs Shift.
        {"T", false, QKeySequence(command | Qt::ALT | Qt::Key_T)},
        {"7", false, QKeySequence(command | Qt::Key_7)},
        {",", false, QKeySequence(command | Qt::Key_Comma)},
        {"", false, QKeySequence()},
        {"tt", false, QKeySequence()},
        {" ", false, QKeySequence()},
        {"\t", false, QKeySequence()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuCommands::shortcutFor(QString::fromLatin1(c.key), c.shifted), c.expected) << '"' << c.key << '"';
}

TEST_F(MenuCommandsTest, KeyBindingsKeepTheirKeysAndDefaults)
{
    // The set drops duplicates, so the size check below also fails if two bindings share a
    // settings key and would overwrite each other.
    QSet<QString> keys;
    for (B binding : KeyBindings::all()) {
        keys.insert(KeyBindings::settingsKey(binding));
        EXPECT_TRUE(KeyBindings::settingsKey(binding).startsWith(QStringLiteral("keyBinding.")));
        // A default must be a single character, because shortcutFor gives no shortcut for longer
        // text.
        EXPECT_EQ(KeyBindings::defaultValue(binding).size(), 1);
        // Nothing has been stored in this test's fresh home yet, so each value must fall back to
        // its default.
        EXPECT_EQ(bindings_->value(binding), KeyBindings::defaultValue(binding));
    }
    EXPECT_EQ(keys.size(), 7);
    EXPECT_EQ(KeyBindings::settingsKey(B::ClosePane), QStringLiteral("keyBinding.closePaneKey"));
    EXPECT_EQ(KeyBindings::defaultValue(B::ClosePane), QStringLiteral("w"));
    EXPECT_EQ(KeyBindings::settingsKey(B::ViewPaneSettings), QStringLiteral("keyBinding.viewPaneSettingsKey"));
    EXPECT_EQ(KeyBindings::defaultValue(B::ViewPaneSettings), QStringLiteral("i"));

    // Stored values are read as they are, an empty one included, and survive a new reader.
    bindings_->setValue(B::RefreshPane, QStringLiteral("e"));
    bindings_->setValue(B::CloseTab, QString());
    // The commands were built on a reference to the bindings and have to go first. Dropping both
    // means the values below can come only from the file.
    commands_.reset();
    bindings_.reset();
    KeyBindings reread(settingsFile());
    EXPECT_EQ(reread.value(B::RefreshPane), QStringLiteral("e"));
    // A stored empty value must not be mistaken for a missing one, which would bring the default
    // back. QString compares null and empty as equal, so either form passes.
    EXPECT_EQ(reread.value(B::CloseTab), QString());
    // This key was never written, so the new reader falls back to its default even though the file
    // now exists.
    EXPECT_EQ(reread.value(B::NewTab), QStringLiteral("t"));
}

} // namespace
} // namespace zenquil
