/*
 * Drives the environment variable part of the harness editor through its real widgets. Each test
 * passes entries to make, which builds a CLIOptionsContent over two in-memory catalogs, then finds
 * check boxes, fields and buttons by object name and works them. Results are read in two places:
 * the widgets' state, and the catalogs, whose save counters tell how often the editor asked for a
 * save. The editor is never shown on screen, so visibility is always asked relative to it.
 */
#include "HarnessesTestSupport.h"
#include "Views/Settings/Harnesses/AddCustomEnvVarSheet.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/CatalogSection.h"
#include "Views/Settings/Harnesses/EnvVarSections.h"
#include "Views/Settings/SettingsFormSection.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::OwnedCatalog;
using testing::variable;

// Cuts a fixed-length prefix off each row's object name, so "settings-env-var-row-MYVAR" gives
// "MYVAR". The prefix itself is not checked. The order is that of rows().
QStringList shownVariableIDs(const CatalogSection* section)
{
    QStringList out;
    for (const CatalogRow* row : section->rows())
        out.append(row->objectName().mid(QStringLiteral("settings-env-var-row-").size()));
    return out;
}

class EnvVarSectionsTest : public ::testing::Test {
protected:
    // Has to run before sections() or get(), because editor is null until then. The entries go in
    // before the editor is built, since it reads them through the binding.
    void make(QList<EnvVarConfig> entries, const QString& tool = QStringLiteral("OpenCode"))
    {
        variables.entries = std::move(entries);
        editor = std::make_unique<CLIOptionsContent>(options.binding(), options.onSave(), QString(),
                                                     variables.binding(), variables.onSave(), tool);
    }
    EnvVarSections* sections() const { return editor->envVarSections(); }
    template <class W>
    W* get(const QString& name) const
    {
        return editor->findChild<W*>(name);
    }

    testing::ScopedTestHome home;
    OwnedCatalog<CLIOptionConfig> options;
    OwnedCatalog<EnvVarConfig> variables;
    // Declared after the catalogs so that it is destroyed before them: its bindings and save
    // callbacks point into both.
    std::unique_ptr<CLIOptionsContent> editor;
};

TEST_F(EnvVarSectionsTest, ShippedCatalogsListEveryVariableAsNotEnabledWithAppControlledOnesLocked)
{
    make(EnvVarConfig::opencodeAll());
    // With no variable switched on, the enabled section is hidden altogether and not shown empty.
    EXPECT_FALSE(sections()->enabledSection()->isVisibleTo(editor.get()));
    EXPECT_EQ(sections()->disabledSection()->rows().size(), EnvVarConfig::opencodeAll().size());
    EXPECT_EQ(sections()->introText()->text(),
              "Configure which environment variables are set when launching OpenCode. Variables marked as default "
              "will be pre-enabled with their default value in the New Pane dialog.");
    EXPECT_EQ(sections()->customSection()->formSection()->footerLabel()->text(),
              "Custom environment variables are passed to the OpenCode process.");

    for (const EnvVarConfig& entry : EnvVarConfig::opencodeAll()) {
        SCOPED_TRACE(entry.id.toStdString());
        // The caption is null for a variable the user controls, so the comparison below checks
        // that it exists exactly where the entry is app-controlled.
        auto* caption = get<QLabel>("settings-env-var-app-controlled-" + entry.id);
        auto* show = get<QCheckBox>("settings-env-var-show-" + entry.id);
        auto* defaultOn = get<QCheckBox>("settings-env-var-default-on-" + entry.id);
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(caption != nullptr, entry.isAppControlled);
        EXPECT_EQ(show->isEnabled(), !entry.isAppControlled);
        EXPECT_FALSE(defaultOn->isEnabled()); // hidden or locked
        if (entry.isAppControlled) {
            EXPECT_EQ(caption->text(), "Controlled by Zenquil per pane; user values are overridden.");
            // A locked variable reads as on by default although nobody can click the box.
            EXPECT_TRUE(defaultOn->isChecked());
        }
    }
    // A locked variable shown by someone else still keeps its value field locked.
    variables.entries[variables.ids().indexOf("OPENCODE_PERMISSION")].isAvailable = true;
    // The entry was changed directly in the list, past the binding, so the editor must be told to
    // read the catalog again.
    editor->refresh();
    EXPECT_FALSE(get<QLineEdit>("settings-env-var-value-OPENCODE_PERMISSION")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("settings-env-var-default-on-OPENCODE_PERMISSION")->isEnabled());
}

TEST_F(EnvVarSectionsTest, ShowCouplingValueEditsAndSortingByCodePoint)
{
    EnvVarConfig on = variable("ZED_VAR", true);
    on.isDefaultEnabled = true;
    on.defaultValue = QStringLiteral("x");
    // The catalog is out of order on purpose of the checks below: sections show a sorted view,
    // while the list itself must keep this order.
    make({on, variable("MY_VAR", false, true), variable("MYVAR", false, true), variable("A_VAR")});
    // The names first differ at the third character, where V (0x56) comes before the underscore
    // (0x5F), so MYVAR precedes MY_VAR.
    EXPECT_EQ(shownVariableIDs(sections()->customSection()), (QStringList{"MYVAR", "MY_VAR"}));
    EXPECT_EQ(shownVariableIDs(sections()->enabledSection()), QStringList{"ZED_VAR"});

    QLineEdit* value = get<QLineEdit>("settings-env-var-value-ZED_VAR");
    ASSERT_TRUE(value->isVisibleTo(editor.get()));
    QTest::keyClicks(value, QStringLiteral("abc"));
    // Every typed character is a save of its own: three keys, three saves. The text lands after
    // the existing "x", which gives "xabc".
    EXPECT_EQ(variables.saves, 3);
    EXPECT_EQ(variables.find("ZED_VAR")->defaultValue, "xabc");

    // Hiding a variable also clears its default-on flag, so that nothing hidden can be enabled by
    // default. This one click takes the count from 3 to 5, two saves.
    get<QCheckBox>("settings-env-var-show-ZED_VAR")->click();
    EXPECT_FALSE(variables.find("ZED_VAR")->isAvailable);
    EXPECT_FALSE(variables.find("ZED_VAR")->isDefaultEnabled);
    EXPECT_EQ(variables.saves, 5);
    EXPECT_FALSE(sections()->enabledSection()->isVisibleTo(editor.get()));
    EXPECT_EQ(shownVariableIDs(sections()->disabledSection()), (QStringList{"A_VAR", "ZED_VAR"}));
    EXPECT_FALSE(get<QLineEdit>("settings-env-var-value-ZED_VAR")->isVisibleTo(editor.get()));
    // Regrouping and sorting belong to the view; the stored order is the one passed to make.
    EXPECT_EQ(variables.ids(), (QStringList{"ZED_VAR", "MY_VAR", "MYVAR", "A_VAR"}));

    // A hidden user variable stays with the custom ones, without a value row.
    EXPECT_FALSE(get<QLineEdit>("settings-env-var-value-MYVAR")->isVisibleTo(editor.get()));
    EXPECT_FALSE(get<QCheckBox>("settings-env-var-default-on-MYVAR")->isEnabled());
    get<QCheckBox>("settings-env-var-show-MYVAR")->click();
    EXPECT_EQ(shownVariableIDs(sections()->customSection()), (QStringList{"MYVAR", "MY_VAR"}));
    EXPECT_TRUE(get<QLineEdit>("settings-env-var-value-MYVAR")->isVisibleTo(editor.get()));
    // The coupling works one way only: showing a variable does not switch its default on.
    EXPECT_FALSE(variables.find("MYVAR")->isDefaultEnabled);
}

TEST_F(EnvVarSectionsTest, SecretLookingValuesAreMaskedUntilRevealedPerRow)
{
    EnvVarConfig key = variable("ANTHROPIC_API_KEY", true);
    key.defaultValue = QStringLiteral("sk-secret");
    // This one is user-added and has no value, the key above is neither, and both are masked.
    // PLAIN_VAR has no value either and stays readable, so an empty value is not what decides.
    EnvVarConfig token = variable("MY_TOKEN", true, true);
    make({key, token, variable("PLAIN_VAR", true)}, QStringLiteral("Claude Code"));
    auto* keyField = get<QLineEdit>("settings-env-var-value-ANTHROPIC_API_KEY");
    auto* tokenField = get<QLineEdit>("settings-env-var-value-MY_TOKEN");
    EXPECT_EQ(keyField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tokenField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(get<QLineEdit>("settings-env-var-value-PLAIN_VAR")->echoMode(), QLineEdit::Normal);
    // A field that is not masked has no reveal action at all.
    EXPECT_EQ(get<QAction>("settings-env-var-reveal-PLAIN_VAR"), nullptr);

    // Revealing changes the echo mode of this one field; the other masked field and the stored
    // value stay as they were.
    get<QAction>("settings-env-var-reveal-ANTHROPIC_API_KEY")->trigger();
    EXPECT_EQ(keyField->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(tokenField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(variables.find("ANTHROPIC_API_KEY")->defaultValue, "sk-secret");
}

TEST_F(EnvVarSectionsTest, AddingAndDeletingUserVariables)
{
    // Two entries share the ID MINE, one shown and one hidden, which sets up the delete step at
    // the end.
    make({variable("OPENCODE_MODELS_URL"), variable("MINE", true, true), variable("MINE", false, true)});
    get<QPushButton>("settings-env-var-add-button")->click();
    AddCustomEnvVarSheet* sheet = editor->addCustomEnvVarSheet();
    ASSERT_NE(sheet, nullptr);
    // The blanks around the name must be trimmed, as the entry is expected under the ID NEW_VAR.
    QTest::keyClicks(sheet->nameField(), QStringLiteral(" NEW_VAR "));
    sheet->addButton()->click();

    // The whole entry is compared, so a new variable must be shown, user-added, labelled with its
    // own name and otherwise left at the defaults.
    EnvVarConfig expected = variable("NEW_VAR", true, true);
    expected.description = "User-defined environment variable";
    ASSERT_EQ(variables.entries.size(), 4);
    EXPECT_EQ(variables.entries.last(), expected);
    EXPECT_EQ(variables.saves, 1);
    // Variables and options are saved through separate callbacks; adding a variable must not touch
    // the options.
    EXPECT_EQ(options.saves, 0);
    EXPECT_TRUE(get<QLineEdit>("settings-env-var-value-NEW_VAR")->isVisibleTo(editor.get()));

    // Both MINE rows would answer to this name and findChild returns one of them. Deletion goes by
    // ID, so it removes both entries with a single save, taking the list from four to two.
    get<QToolButton>("settings-env-var-delete-MINE")->click();
    EXPECT_EQ(variables.ids(), (QStringList{"OPENCODE_MODELS_URL", "NEW_VAR"}));
    EXPECT_EQ(variables.saves, 2);
    EXPECT_EQ(shownVariableIDs(sections()->customSection()), QStringList{"NEW_VAR"});
}

} // namespace
} // namespace zenquil
