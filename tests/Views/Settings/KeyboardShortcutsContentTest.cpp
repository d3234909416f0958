/*
 * Tests the keyboard shortcuts page on top of real key bindings, their store and the menu
 * commands, with a settings file in the test home. What is typed stays in a row's field until the
 * focus leaves it; then an accepted key goes through the store to the bindings, and the file and
 * the menu's shortcuts follow. A refused key leaves the file alone and the field returns to its
 * default. Tests read the file through a QSettings object of their own.
 */
#include "App/KeyBindings.h"
#include "App/KeyBindingsShortcutStore.h"
#include "App/MenuCommands.h"
#include "Views/Settings/KeyBindingRow.h"
#include "Views/Settings/KeyboardShortcutsContent.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Workspace/AppState.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::ScopedTestHome;

class KeyboardShortcutsContentTest : public ::testing::Test {
protected:
    // The order follows the references: the store and the commands are built on the bindings, and
    // the page on the store. Adding the page and the line edit to the layout makes them children
    // of the window, which then owns them; the raw pointers only refer to them.
    void SetUp() override
    {
        bindings = std::make_unique<KeyBindings>(settingsFile());
        store = std::make_unique<KeyBindingsShortcutStore>(*bindings);
        commands = std::make_unique<MenuCommands>(appState, *bindings);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        page = new KeyboardShortcutsContent(*store);
        layout->addWidget(page);
        // Somewhere for the focus to go.
        elsewhere = new QLineEdit;
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        layout->addWidget(elsewhere);
    }

    QString settingsFile() const { return home.path(QStringLiteral("config/zenquil-keys.conf")); }

    // Null when the page has no field for the ID.
    QLineEdit* field(const char* id) const
    {
        return page->findChild<QLineEdit*>(QStringLiteral("settings-shortcut-key-") + QString::fromLatin1(id));
    }

    // The stored string, or nothing when the key was never written.
    std::optional<QString> stored(const char* settingsKey) const
    {
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        const QVariant value = settings.value(QString::fromLatin1(settingsKey));
        // An invalid value means the key is absent. Converting it straight to a string would give
        // the same empty text as a key stored empty.
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    // Delivers the event straight to the field, so no window has to be shown or active. The real
    // focus does not move.
    void loseFocus(QLineEdit* edited)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(edited, &out);
    }

    ScopedTestHome home;
    AppState appState;
    std::unique_ptr<KeyBindings> bindings;
    std::unique_ptr<KeyBindingsShortcutStore> store;
    std::unique_ptr<MenuCommands> commands;
    // Declared after the objects its page depends on, so the window and the page go before the
    // store and the bindings.
    std::unique_ptr<QWidget> window;
    KeyboardShortcutsContent* page = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(KeyboardShortcutsContentTest, ShowsTheSevenRowsInOrderWithTheStoredOrDefaultKeys)
{
    const char* ids[] = {"new-tab", "new-pane", "close-pane", "close-tab", "open-shell-here", "refresh-pane",
                         "view-pane-settings"};
    QStringList rowNames;
    // findChildren returns siblings in the order they were added, which is what makes this a check
    // of the row order.
    for (KeyBindingRow* row : page->findChildren<KeyBindingRow*>())
        rowNames << row->objectName();
    QStringList expected;
    for (const char* id : ids)
        expected << QStringLiteral("settings-shortcut-row-") + QString::fromLatin1(id);
    EXPECT_EQ(rowNames, expected);

    QString keys;
    for (const char* id : ids) {
        ASSERT_NE(field(id), nullptr) << id;
        keys += field(id)->text();
    }
    // One letter per row in the order of ids: t for new-tab, p for new-pane, w for close-pane, k
    // for close-tab, s, r and i for the rest.
    EXPECT_EQ(keys, "tpwksri");

    auto label = [this](const QString& name) { return page->findChild<QLabel*>(name); };
    ASSERT_NE(label("settings-shortcut-title-open-shell-here"), nullptr);
    EXPECT_EQ(label("settings-shortcut-title-open-shell-here")->text(), "Open Shell Here");
    EXPECT_EQ(label("settings-shortcut-description-refresh-pane")->text(), "Restart pane with fresh environment");
    EXPECT_EQ(label("settings-shortcut-modifier-open-shell-here")->text(), "Ctrl+Shift+Alt+");
    EXPECT_EQ(label("settings-shortcut-modifier-new-tab")->text(), "Ctrl+Shift+");

    // A value stored by someone else shows when the page is built.
    bindings->setValue(KeyBindings::Binding::CloseTab, QStringLiteral("x"));
    // A second page is built because the value is set directly in the bindings; what the first
    // page shows after that is not checked here.
    KeyboardShortcutsContent again(*store);
    EXPECT_EQ(again.findChild<QLineEdit*>("settings-shortcut-key-close-tab")->text(), "x");
}

TEST_F(KeyboardShortcutsContentTest, TheFixedSectionHasNothingToEdit)
{
    auto* fixed = page->findChild<SettingsFormSection*>("settings-shortcuts-fixed");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(fixed->headerLabel(), nullptr);
    EXPECT_EQ(fixed->headerLabel()->text(), "Fixed Shortcuts");
    EXPECT_EQ(fixed->footerLabel()->text(), "Tab switching shortcuts are not configurable.");
    EXPECT_EQ(fixed->findChild<QLabel*>("settings-shortcut-fixed-keys")->text(), QString::fromUtf8("Alt+1 \u2013 Alt+9"));
    // Having neither line edits nor buttons inside is what makes the section read-only.
    EXPECT_TRUE(fixed->findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(fixed->findChildren<QAbstractButton*>().isEmpty());
}

TEST_F(KeyboardShortcutsContentTest, AKeyIsStoredOnlyOnFocusLossAsOneLowerCaseCharacter)
{
    // One row of the table: input goes in by keys or in one piece, and a null pointer skips that
    // step. The field is checked before and after the focus loss, and an empty stored means that
    // the file must not contain the key.
    struct Case {
        const char* name;
        const char* id;
        const char* settingsKey;
        bool clearFirst;
        const char* typed;   // by keys
        const char* pasted;  // inserted at once
        const char* shown;   // in the field before focus loss
        const char* after;   // in the field after it
        std::optional<QString> stored;
    };
    // The field holds one character and lower-cases it: "ab" leaves "a", and "q" typed behind "t"
    // is dropped. On focus loss c, v, a space, an emoji and an empty field are refused, so the
    // default returns. A duplicate is allowed: "w" is stored for close-tab although close-pane has
    // it by default. The emoji takes two UTF-16 units, yet the field shows it whole.
    const Case cases[] = {
        {"upper case", "new-tab", "keyBinding.newTabKey", true, "Y", nullptr, "y", "y", QStringLiteral("y")},
        {"paste keeps the first", "new-pane", "keyBinding.newPaneKey", true, nullptr, "ab", "a", "a", QStringLiteral("a")},
        {"typing after a key", "new-tab", "keyBinding.newTabKey", false, "q", nullptr, "t", "t", QStringLiteral("t")},
        {"a digit", "refresh-pane", "keyBinding.refreshPaneKey", true, "1", nullptr, "1", "1", QStringLiteral("1")},
        {"punctuation", "close-tab", "keyBinding.closeTabKey", true, nullptr, ".", ".", ".", QStringLiteral(".")},
        {"a duplicate", "close-tab", "keyBinding.closeTabKey", true, "w", nullptr, "w", "w", QStringLiteral("w")},
        {"accented upper case", "new-tab", "keyBinding.newTabKey", true, nullptr, "\xc3\x89t\xc3\xa9", "\xc3\xa9", "\xc3\xa9",
         QString::fromUtf8("\xc3\xa9")},
        {"empty", "new-tab", "keyBinding.newTabKey", true, nullptr, nullptr, "", "t", std::nullopt},
        {"copy", "close-pane", "keyBinding.closePaneKey", true, "c", nullptr, "c", "w", std::nullopt},
        {"paste", "close-pane", "keyBinding.closePaneKey", true, nullptr, "V", "v", "w", std::nullopt},
        {"space", "open-shell-here", "keyBinding.openShellHereKey", true, " ", nullptr, " ", "s", std::nullopt},
        {"no key for it", "view-pane-settings", "keyBinding.viewPaneSettingsKey", true, nullptr,
         "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "i", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the file first and reloading second puts every binding back to its default; the
        // other way round, the keys of the previous case would remain loaded.
        QSettings(settingsFile(), QSettings::NativeFormat).clear();
        bindings->reload();
        // Built after the reload, so its fields start from the defaults and not from what the last
        // case left behind.
        KeyboardShortcutsContent fresh(*store);
        QLineEdit* edit = fresh.findChild<QLineEdit*>(QStringLiteral("settings-shortcut-key-") + c.id);
        ASSERT_NE(edit, nullptr);
        // Without clearing, the cursor is put behind the present key with nothing selected, so
        // that typing tries to add a second character.
        if (c.clearFirst)
            edit->clear();
        else
            edit->end(false);
        if (c.typed)
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        if (c.pasted)
            edit->insert(QString::fromUtf8(c.pasted));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        // The field already shows the new key here, but the file must not have it yet.
        EXPECT_EQ(stored(c.settingsKey), std::nullopt) << "stored before focus loss";

        loseFocus(edit);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.after));
        EXPECT_EQ(stored(c.settingsKey), c.stored);
    }
}

TEST_F(KeyboardShortcutsContentTest, TheMenuFollowsAKeyStoredByThePage)
{
    window->show();
    window->activateWindow();
    // A widget has keyboard focus only in an active window, and this test moves the real focus
    // instead of sending the event.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit* newTab = field("new-tab");
    newTab->setFocus();
    ASSERT_TRUE(newTab->hasFocus());
    // The field is full with one character. Without the selection the typed key would be dropped,
    // as in the "typing after a key" case.
    newTab->selectAll();
    QTest::keyClicks(newTab, QStringLiteral("Y"));
    // The field has changed but the menu still uses T, since nothing has been stored.
    EXPECT_EQ(commands->newTabAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));

    // Moving the focus away is what stores the key.
    elsewhere->setFocus();
    EXPECT_EQ(stored("keyBinding.newTabKey"), QStringLiteral("y"));
    // The action takes the new key at once, with no reload of the bindings or the menu.
    EXPECT_EQ(commands->newTabAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y));

    QLineEdit* shell = field("open-shell-here");
    shell->setFocus();
    shell->selectAll();
    QTest::keyClicks(shell, QStringLiteral("h"));
    elsewhere->setFocus();
    // Only the letter comes from the field. The modifiers belong to the command, and this one has
    // Alt in addition to Ctrl and Shift.
    EXPECT_EQ(commands->openShellHereAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_H));
}

} // namespace
} // namespace zenquil
