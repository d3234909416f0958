/*
 * Sends key, mouse and wheel events to a real window and checks who ends up handling each one: the
 * monitor's callbacks, the window's menu or the terminal underneath. The fixture sets up two
 * terminals with cat as their program and gathers the outcome in three places: log_ for callbacks,
 * sentA_ and sentB_ for bytes sent to the programs, and the event counters for what reaches the
 * widgets. A test clears the input, sends an event and compares those records. One test without
 * the fixture checks how modifiers and a key turn into characters.
 */
#include "App/KeyBindings.h"
#include "App/KeyboardShortcutMonitor.h"
#include "App/MenuCommands.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QKeySequence>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;
using B = KeyBindings::Binding;

// Return with Shift in the keyboard protocol's form: 13 is the code of Return, and the 2 is one
// plus the Shift bit, which is 1.
const QByteArray kShiftReturn("\x1b[13;2u");

// Counts the input events that reach a widget.
class EventCounter : public QObject {
public:
    // A click made of several presses counts once: Control-Shift-W arrives as presses of Control,
    // Shift and W, and W alone adds to this number.
    int keys = 0;
    int presses = 0;
    int wheels = 0;

protected:
    // Returning false lets the widget handle the event as if no filter were there. An event the
    // monitor takes does not get this far, so a count that stays the same tells the tests that the
    // terminal was bypassed.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // The modifiers a key click presses first are no key of their own.
            const int key = static_cast<QKeyEvent*>(event)->key();
            keys += key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta;
        }
        // A comparison adds 1 or 0, so one event raises at most one of the three counters.
        presses += event->type() == QEvent::MouseButtonPress;
        wheels += event->type() == QEvent::Wheel;
        return false;
    }
};

// A workspace of one tab with panes A and B, each with a terminal, side by side in a main
// window that carries the menu commands and the monitor.
class KeyboardShortcutMonitorTest : public ::testing::Test {
protected:
    // The bindings come first, since the menu commands and the monitor are both constructed with
    // them. Pane A starts out as the active pane with the keyboard focus, and tests that need
    // another state change it from there.
    void SetUp() override
    {
        bindings_ = std::make_unique<KeyBindings>(settingsFile());
        tab_ = makeTab(QStringLiteral("Tab"));
        paneA_ = addPane(tab_, QStringLiteral("A"));
        paneB_ = addPane(tab_, QStringLiteral("B"));
        appState_.appendTab(tab_);
        appState_.setActiveTabID(tab_->id());
        appState_.setActivePaneID(paneA_->id());

        window_ = std::make_unique<QMainWindow>();
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        outside_ = new QLabel(QStringLiteral("outside"));
        outside_->setMinimumSize(100, 100);
        row->addWidget(outside_);
        for (const auto& pane : {paneA_, paneB_}) {
            auto controller = std::make_shared<TerminalController>();
            // cat runs for as long as its input stays open, and it gives the session a program to
            // type to without the prompt and startup files of a real shell.
            controller->setPendingShell(QStringLiteral("/bin/cat"));
            pane->installTerminalController(controller);
            // The hook below keeps a raw pointer to the fixture's buffer, so it has to be taken
            // off before the fixture goes; TearDown does that.
            QByteArray* sent = pane == paneA_ ? &sentA_ : &sentB_;
            controller->session()->onProgramInput = [sent](QByteArrayView bytes) { sent->append(bytes); };
            TerminalWidget* view = TerminalWidgetRegistry::shared().widgetFor(controller.get());
            row->addWidget(view);
            view->show();
            (pane == paneA_ ? terminalA_ : terminalB_) = view;
        }
        terminalA_->installEventFilter(&countA_);
        terminalB_->installEventFilter(&countB_);
        window_->setCentralWidget(content);
        commands_ = std::make_unique<MenuCommands>(appState_, *bindings_, [](const QString&) {});
        commands_->install(*window_);

        monitor_ = new KeyboardShortcutMonitor(content, *bindings_);
        KeyboardShortcutMonitor::Callbacks callbacks;
        // Each callback leaves its own name in the log, so comparing the list checks at once which
        // action ran, how often and in what order.
        callbacks.onClosePane = [this] { log_ << QStringLiteral("closePane"); };
        callbacks.onCloseTab = [this] { log_ << QStringLiteral("closeTab"); };
        callbacks.onSwitchTab = [this](int index) { log_ << QStringLiteral("switchTab %1").arg(index); };
        callbacks.onRefreshPane = [this] { log_ << QStringLiteral("refreshPane"); };
        monitor_->update(&appState_, callbacks);

        window_->resize(900, 400);
        window_->show();
        window_->activateWindow();
        // A widget gets the keyboard focus only while its window is active, so the focus is set
        // after this wait. A window that does not become active ends the setup here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        terminalA_->setFocus();
        // Building the workspace may already have saved or posted something; emptying the records
        // lets the tests count from zero.
        doubles_.sessionSaver->savedNotifications.clear();
        doubles_.notifications->calls.clear();
    }
    void TearDown() override
    {
        // The widgets go first, while the sessions they show still exist. Each hook is then
        // cleared before its process is ended, so late input can no longer write to the buffers,
        // and the wait keeps a child process from outliving its test.
        window_.reset();
        for (const auto& pane : {paneA_, paneB_}) {
            TerminalSession* session = pane->terminalController()->session();
            session->onProgramInput = nullptr;
            if (session->isProcessRunning()) {
                session->terminate();
                EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !session->isProcessRunning(); }, 10000));
            }
        }
    }

    // The file the bindings object was made on. The rebinding test also writes to it directly,
    // past that object.
    QString settingsFile() const { return home_.path(QStringLiteral("config/zenquil-keys.conf")); }
    TerminalSession* sessionA() const { return paneA_->terminalController()->session(); }
    // The event counters are left alone here, which is why the tests note a counter before an
    // event and compare against that value afterwards.
    void clearInput()
    {
        sentA_.clear();
        sentB_.clear();
        log_.clear();
    }

    // Members are destroyed in reverse order, so the home folder outlives the bindings, and the
    // bindings and the app state outlive the menu commands built on them.
    testing::ScopedTestHome home_;
    testing::ScopedWorkspaceDoubles doubles_;
    AppState appState_;
    std::unique_ptr<KeyBindings> bindings_;
    std::shared_ptr<Tab> tab_;
    std::shared_ptr<Pane> paneA_;
    std::shared_ptr<Pane> paneB_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<MenuCommands> commands_;
    KeyboardShortcutMonitor* monitor_ = nullptr;
    QLabel* outside_ = nullptr;
    TerminalWidget* terminalA_ = nullptr;
    TerminalWidget* terminalB_ = nullptr;
    EventCounter countA_;
    EventCounter countB_;
    QByteArray sentA_;
    QByteArray sentB_;
    QStringList log_;
};

TEST_F(KeyboardShortcutMonitorTest, ShortcutsRunOnceAndReachNeitherTheMenuNorTheTerminal)
{
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    // Listens for the event behind the menu's own Close Tab item. A key handled by both the
    // monitor and the menu would show up here as a count above zero.
    QSignalSpy menuCloseTab(&AppEvents::shared(), &AppEvents::closeTab);
    // Tab digits count from one and the callback's index from zero, so Alt-3 must log switchTab 2.
    // The rows with null are near misses: a modifier missing, one too many, or a key that has no
    // binding.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* called; // null: passed on to the terminal
    } cases[] = {
        {"close pane", Qt::Key_W, command, "closePane"},
        {"close tab, not the menu item", Qt::Key_K, command, "closeTab"},
        {"refresh pane", Qt::Key_R, command, "refreshPane"},
        {"third tab", Qt::Key_3, Qt::AltModifier, "switchTab 2"},
        {"ninth tab", Qt::Key_9, Qt::AltModifier, "switchTab 8"},
        {"tab zero does not exist", Qt::Key_0, Qt::AltModifier, nullptr},
        {"Command-Shift-W is upper case", Qt::Key_W, command | Qt::AltModifier, nullptr},
        {"Control alone is the terminal's", Qt::Key_W, Qt::ControlModifier, nullptr},
        {"Alt with a letter is the terminal's", Qt::Key_W, Qt::AltModifier, nullptr},
        {"Command with a key that types nothing", Qt::Key_F5, command, nullptr},
        {"Meta added is no Command", Qt::Key_W, command | Qt::MetaModifier, nullptr},
    };
    for (const auto& c : cases) {
        clearInput();
        menuCloseTab.clear();
        const int keysBefore = countA_.keys;
        QTest::keyClick(terminalA_, c.key, c.modifiers);
        EXPECT_EQ(log_, c.called ? QStringList{QString::fromLatin1(c.called)} : QStringList()) << c.name;
        // A taken key must leave no trace at the terminal, neither as an event nor as bytes to the
        // program. For a key passed on, the one extra press is checked but not the bytes, since
        // what the terminal makes of the key is its own affair.
        if (c.called) {
            EXPECT_EQ(countA_.keys, keysBefore) << c.name;
            EXPECT_TRUE(sentA_.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(countA_.keys, keysBefore + 1) << c.name;
        }
        EXPECT_EQ(menuCloseTab.count(), 0) << c.name;
    }

    // A menu shortcut typed into a terminal is the menu's alone.
    QSignalSpy newTab(&AppEvents::shared(), &AppEvents::newTab);
    clearInput();
    // Control-Shift-T belongs to the menu and not to the monitor, so the monitor must let it
    // through without logging, and the menu must keep it from the terminal.
    QTest::keyClick(terminalA_, Qt::Key_T, command);
    EXPECT_EQ(newTab.count(), 1);
    EXPECT_TRUE(sentA_.isEmpty());
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(KeyboardShortcutMonitorTest, AKeyCheckedTwiceActsOnce)
{
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    const int keysBefore = countA_.keys;
    // Qt asks with a ShortcutOverride before it delivers the KeyPress. The three events here share
    // key, modifiers and timestamp, as one stroke seen several times does, and together they must
    // log a single closePane.
    for (QEvent::Type type : {QEvent::ShortcutOverride, QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent event(type, Qt::Key_W, command);
        event.setTimestamp(4242);
        QApplication::sendEvent(terminalA_, &event);
    }
    EXPECT_EQ(log_, QStringList{QStringLiteral("closePane")});
    EXPECT_EQ(countA_.keys, keysBefore);
    EXPECT_TRUE(sentA_.isEmpty());

    // The next press of the same key is a new one.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_W, command);
    // Key and modifiers are the same as before; the timestamp, one higher, is what makes this a
    // second stroke.
    again.setTimestamp(4243);
    QApplication::sendEvent(terminalA_, &again);
    EXPECT_EQ(log_, (QStringList{QStringLiteral("closePane"), QStringLiteral("closePane")}));
}

TEST_F(KeyboardShortcutMonitorTest, KeysArePassedOnWhereverTheEventComesFromAnotherWindow)
{
    // A top-level widget of the same application but outside the monitored window. The keys that
    // run callbacks in the main window must log nothing when typed here.
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    QSignalSpy menuCloseTab(&AppEvents::shared(), &AppEvents::closeTab);

    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(log_.isEmpty());
    // There the menu item serves.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log_.isEmpty());
    // In the main window this key runs the monitor's callback and the menu stays silent; here it
    // is the other way round.
    EXPECT_EQ(menuCloseTab.count(), 1);
}

TEST_F(KeyboardShortcutMonitorTest, ARebindingCountsFromTheNextKeyPress)
{
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    // Nothing tells the monitor about the change, so the new letter has to be found through the
    // bindings object when the key is pressed.
    bindings_->setValue(B::ClosePane, QStringLiteral("e"));
    QTest::keyClick(terminalA_, Qt::Key_E, command);
    EXPECT_EQ(log_, QStringList{QStringLiteral("closePane")});
    clearInput();
    // The old letter is no longer a shortcut and has to reach the program like ordinary typing.
    QTest::keyClick(terminalA_, Qt::Key_W, command);
    EXPECT_TRUE(log_.isEmpty());
    EXPECT_FALSE(sentA_.isEmpty());

    // Written around the bindings object, and without any notice: read at the press.
    QSettings(settingsFile(), QSettings::NativeFormat)
        .setValue(QStringLiteral("keyBinding.refreshPaneKey"), QStringLiteral("u"));
    clearInput();
    QTest::keyClick(terminalA_, Qt::Key_U, command);
    // R was the key before the write; a second entry in the log would mean that both letters were
    // in force.
    QTest::keyClick(terminalA_, Qt::Key_R, command);
    EXPECT_EQ(log_, QStringList{QStringLiteral("refreshPane")});

    // A letter beyond ASCII, as a French keyboard types it; upper case takes the extra Shift.
    bindings_->setValue(B::ClosePane, QStringLiteral("\u00e9"));
    // Both bindings sit on the same key and differ by case: Control-Shift gives the lower-case
    // letter and logs closePane, and with Alt added the upper-case one logs refreshPane.
    bindings_->setValue(B::RefreshPane, QStringLiteral("\u00c9"));
    clearInput();
    QTest::keyClick(terminalA_, Qt::Key_Eacute, command);
    QTest::keyClick(terminalA_, Qt::Key_Eacute, command | Qt::AltModifier);
    EXPECT_EQ(log_, (QStringList{QStringLiteral("closePane"), QStringLiteral("refreshPane")}));

    // A digit binding wins over the tab switch; an empty one binds nothing.
    bindings_->setValue(B::CloseTab, QStringLiteral("1"));
    bindings_->setValue(B::ClosePane, QString());
    clearInput();
    // Without the digit binding Alt-1 would log switchTab 0. Control-Shift-F5 yields an empty
    // string of characters, the same as the emptied ClosePane binding, so a bare comparison of the
    // two would close the pane; the log must hold closeTab alone.
    QTest::keyClick(terminalA_, Qt::Key_1, Qt::AltModifier);
    QTest::keyClick(terminalA_, Qt::Key_F5, command);
    EXPECT_EQ(log_, QStringList{QStringLiteral("closeTab")});
}

// The result comes in three kinds: characters for a command key, an empty string for a command
// combination whose key types nothing, and no value when the modifiers make no command.
// Control-Shift gives a letter in lower case and Alt raises it, and the keypad flag changes
// nothing. Alt alone counts for digits but not for letters.
TEST(KeyboardShortcutMonitorCharacters, CommandCharactersFollowTheModifierMapping)
{
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> expected;
    } cases[] = {
        {Qt::Key_W, command, QStringLiteral("w")},
        {Qt::Key_W, command | Qt::AltModifier, QStringLiteral("W")},
        {Qt::Key_W, command | Qt::KeypadModifier, QStringLiteral("w")},
        {Qt::Key_Eacute, command, QStringLiteral("\u00e9")},
        {Qt::Key_Eacute, command | Qt::AltModifier, QStringLiteral("\u00c9")},
        {Qt::Key_Comma, command, QStringLiteral(",")},
        {Qt::Key_3, Qt::AltModifier, QStringLiteral("3")},
        {Qt::Key_0, Qt::AltModifier, QStringLiteral("0")},
        {Qt::Key_F5, command, QString()},
        {Qt::Key_Return, command, QString()},
        {Qt::Key_W, Qt::AltModifier, std::nullopt},
        {Qt::Key_W, Qt::ControlModifier, std::nullopt},
        {Qt::Key_W, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_W, command | Qt::MetaModifier, std::nullopt},
        {Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(KeyboardShortcutMonitor::commandCharacters(event), c.expected)
            << QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString();
    }
}

// The sequence follows the active pane and not the focus: in the second row B has the focus while
// A is active, and A's program must get the sequence and B's nothing. With the protocol off in A,
// Return stays a plain carriage return.
TEST_F(KeyboardShortcutMonitorTest, ShiftReturnGoesToTheActivePaneOnlyUnderTheKeyboardProtocol)
{
    const struct {
        const char* name;
        bool protocol;
        bool focusB;
        Qt::KeyboardModifiers modifiers;
        QByteArray toA; // empty: whatever the terminal sends, but never the sequence
        QByteArray toB;
    } cases[] = {
        {"protocol on", true, false, Qt::ShiftModifier, kShiftReturn, {}},
        {"focus in another pane", true, true, Qt::ShiftModifier, kShiftReturn, {}},
        {"protocol off: an ordinary Return", false, false, Qt::ShiftModifier, QByteArray("\r"), {}},
        {"Shift-Control", true, false, Qt::ShiftModifier | Qt::ControlModifier, {}, {}},
        {"Shift-Alt", true, false, Qt::ShiftModifier | Qt::AltModifier, {}, {}},
    };
    for (const auto& c : cases) {
        // Push the flags, or pop everything.
        sessionA()->feed(c.protocol ? QByteArrayView("\x1b[>1u") : QByteArrayView("\x1b[<16u"));
        // Each push adds an entry to the protocol's stack, so the pop asks for 16 to clear what
        // earlier rows left behind. If the flags did not take, the row would test the wrong case,
        // so the test stops here.
        ASSERT_EQ(sessionA()->keyboardFlags() != 0, c.protocol) << c.name;
        TerminalWidget* target = c.focusB ? terminalB_ : terminalA_;
        target->setFocus();
        clearInput();
        QTest::keyClick(target, Qt::Key_Return, c.modifiers);
        // With a further modifier the exact bytes are left open, but something must arrive and it
        // must not contain the plain Shift-Return sequence.
        if (c.toA.isEmpty()) {
            EXPECT_FALSE(sentA_.isEmpty()) << c.name;
            EXPECT_FALSE(sentA_.contains(kShiftReturn)) << c.name;
        } else {
            EXPECT_EQ(sentA_, c.toA) << c.name;
        }
        EXPECT_EQ(sentB_, c.toB) << c.name;
    }

    // No active pane: the focused terminal's own Shift-Return.
    sessionA()->feed("\x1b[>1u");
    // With no pane to direct it to, the key is left to terminal A. Its session has the protocol
    // on, so the bytes are the same as in the first row.
    appState_.setActivePaneID(std::nullopt);
    terminalA_->setFocus();
    clearInput();
    QTest::keyClick(terminalA_, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sentA_, kShiftReturn);
}

TEST_F(KeyboardShortcutMonitorTest, AClickInATerminalMakesItsPaneActiveAndStillReachesIt)
{
    appState_.addNotification(paneB_->id(), QStringLiteral("B"), tab_->id(), QStringLiteral("Tab"), false,
                              PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    ASSERT_EQ(appState_.notifications().size(), 1);
    // Adding the notification may have caused a save or a banner of its own; emptying both records
    // makes the one save of the click countable.
    doubles_.sessionSaver->savedNotifications.clear();
    doubles_.notifications->calls.clear();

    // The other pane: active, remembered by the tab, its notifications and banners gone.
    QTest::mouseClick(terminalB_, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(appState_.activePaneID(), paneB_->id());
    EXPECT_EQ(tab_->lastActivePaneID(), paneB_->id());
    EXPECT_TRUE(appState_.notifications().isEmpty());
    EXPECT_TRUE(doubles_.notifications->calls.contains(QStringLiteral("removeDelivered ") + Uuid::format(paneB_->id())));
    EXPECT_EQ(doubles_.sessionSaver->saves(), 1);
    // Making the pane active must not swallow the click: the widget still sees one press and takes
    // the focus.
    EXPECT_EQ(countB_.presses, 1);
    EXPECT_TRUE(terminalB_->hasFocus());

    // The pane already active, without notifications: the session is written all the same.
    QTest::mouseClick(terminalB_, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(appState_.activePaneID(), paneB_->id());
    EXPECT_EQ(doubles_.sessionSaver->saves(), 2);

    // Outside every terminal, or with another button: nothing changes.
    QTest::mouseClick(outside_, Qt::LeftButton);
    QTest::mouseClick(terminalA_, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(appState_.activePaneID(), paneB_->id());
    EXPECT_EQ(doubles_.sessionSaver->saves(), 2);

    // A terminal of a tab that is not shown is never hit.
    auto hidden = makeTab(QStringLiteral("Hidden"));
    appState_.appendTab(hidden);
    appState_.setActiveTabID(hidden->id());
    // The fixture's window still displays terminal A, but its pane belongs to a tab that is no
    // longer the active one. The click has a widget under it and still must change neither the
    // active pane nor the number of saves.
    QTest::mouseClick(terminalA_, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(appState_.activePaneID(), paneB_->id());
    EXPECT_EQ(doubles_.sessionSaver->saves(), 2);
}

// A report needs the full screen, mouse reports switched on and enough vertical movement;
// otherwise the event goes on to the terminal widget. Button 64 stands for up and 65 for down, and
// Shift adds 4, so up with Shift is 68.
TEST_F(KeyboardShortcutMonitorTest, TheWheelOverAFullScreenProgramBecomesOneReportPerEvent)
{
    const auto sgr = [](int button, int column, int row) {
        return QStringLiteral("\x1b[<%1;%2;%3M").arg(button).arg(column).arg(row).toLatin1();
    };
    const int columns = sessionA()->columns();
    const int rows = sessionA()->rows();
    const QSizeF size = terminalA_->size();
    const QPointF topLeft(0, 0);
    // The last pixel inside the widget, which has to map to the last column and row and not to one
    // past them.
    const QPointF bottomRight(size.width() - 1, size.height() - 1);
    // Cells count from one: a quarter of the way across 80 columns would be int(0.25 * 80) + 1,
    // column 21.
    const QPointF quarter(size.width() / 4, size.height() / 4);
    const struct {
        const char* name;
        // Escape sequences fed to the session: 1049 switches to the alternate screen, 1000 turns
        // mouse reports on and 1006 selects their SGR form.
        const char* modes;
        QPointF position;
        // One notch is 120 units. A turn of 360 still makes a single report, and 48, which is 0.4
        // of a notch, makes none.
        QPoint angleDelta;
        QPoint pixelDelta;
        Qt::KeyboardModifiers modifiers;
        QByteArray expected; // empty: passed on to the terminal
    } cases[] = {
        {"normal screen", "", topLeft, {0, 120}, {}, {}, {}},
        {"full screen without mouse reports", "\x1b[?1049h", topLeft, {0, 120}, {}, {}, {}},
        {"up at the top left", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {0, 120}, {}, {}, sgr(64, 1, 1)},
        {"down at the bottom right", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", bottomRight, {0, -120}, {}, {},
         sgr(65, columns, rows)},
        {"by proportion of the view", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", quarter, {0, 120}, {}, {},
         sgr(64, int(0.25 * columns) + 1, int(0.25 * rows) + 1)},
        {"three notches, one report", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {0, 360}, {}, {}, sgr(64, 1, 1)},
        {"with Shift", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {0, 120}, {}, Qt::ShiftModifier, sgr(68, 1, 1)},
        {"pixels", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {0, 0}, {0, -6}, {}, sgr(65, 1, 1)},
        {"below half a line", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {0, 48}, {}, {}, {}},
        {"sideways", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", topLeft, {240, 0}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Back to the normal screen without reports, then the case's modes.
        sessionA()->feed("\x1b[?1000l\x1b[?1006l\x1b[?1049l");
        sessionA()->feed(c.modes);
        clearInput();
        const int wheelsBefore = countA_.wheels;
        QWheelEvent event(c.position, terminalA_->mapToGlobal(c.position), c.pixelDelta, c.angleDelta, Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        // As the window system delivers it (sendEvent would make it a synthetic one).
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(terminalA_, &event);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(countA_.wheels, wheelsBefore + 1) << c.name;
        } else {
            // Comparing the whole buffer also rules out a second report for the same event.
            EXPECT_EQ(sentA_, c.expected) << c.name;
            EXPECT_EQ(countA_.wheels, wheelsBefore) << c.name;
        }
    }
}

} // namespace
} // namespace zenquil
