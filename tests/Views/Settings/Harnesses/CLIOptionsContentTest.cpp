/*
 * Checks the widget that edits a catalog of command-line options, shown as enabled, disabled and
 * user-added rows, with optional sections for environment variables. The list stays with the
 * caller: the editor reads and replaces it through a binding and reports edits through a save
 * callback, and the test's catalog counts these calls. Tests click a control by object name, then
 * compare the catalog with what the sections show. Edits can rebuild the rows, so a control is
 * looked up again before it is used once more. The setup wizard form gets no save callback and
 * works on drafts.
 */
#include "HarnessesTestSupport.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/Settings/Harnesses/CatalogToggles.h"
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"
#include "Views/Settings/Harnesses/CLIOptionPresetEditor.h"
#include "Views/Settings/Harnesses/CLIOptionRow.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/CatalogSection.h"
#include "Views/Settings/Harnesses/CustomCLIOptionRow.h"
#include "Views/Settings/Harnesses/EnvVarSections.h"
#include "Views/Settings/SettingsFormSection.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::option;
using testing::OwnedCatalog;

// Row objectNames of a section, without the common prefix.
QStringList shownIDs(const CatalogSection* section)
{
    QStringList out;
    // Rows are read in the order the section holds them, and equal ids are kept, so comparing the
    // list checks sorting and duplicates as well as membership.
    for (const CatalogRow* row : section->rows())
        out.append(row->objectName().mid(QStringLiteral("settings-cli-option-row-").size()));
    return out;
}

// Controls are found by object names that end in the option's id, so "--zeta" gives names with
// three dashes in a row.
class CLIOptionsContentTest : public ::testing::Test {
protected:
    // Replaces both the entries and the editor but leaves the save counter as it was; a test that
    // calls this twice resets the counter itself.
    void make(QList<CLIOptionConfig> entries)
    {
        catalog.entries = std::move(entries);
        editor = std::make_unique<CLIOptionsContent>(catalog.binding(), catalog.onSave(),
                                                     QStringLiteral("Footer text."));
    }
    // Null when no such box exists. If two rows share an id, the first match is returned.
    QCheckBox* box(const QString& name) const { return editor->findChild<QCheckBox*>(name); }
    template <class Row>
    Row* row(const QString& id) const
    {
        // The search goes by class as well as name, so asking for a built-in row under the id of a
        // custom flag gives null.
        return editor->findChild<Row*>(QStringLiteral("settings-cli-option-row-") + id);
    }

    testing::ScopedTestHome home;
    OwnedCatalog<CLIOptionConfig> catalog;
    // Declared last and so destroyed first, while the catalog its callbacks work on still exists.
    std::unique_ptr<CLIOptionsContent> editor;
};

TEST_F(CLIOptionsContentTest, GroupsByKindAndSortsByCodePointWithoutReorderingTheCatalog)
{
    // U+FF21 sorts before U+1F600 by code point, after it by UTF-16 unit.
    const QString fullwidth = QStringLiteral("--\uFF21");
    // In UTF-16 this character starts with the unit D83D, which is below FF21, so a plain QString
    // comparison would put it ahead of the fullwidth letter.
    const QString emoji = QStringLiteral("--") + QString::fromUcs4(U"\U0001F600");
    // The flags after the name are available, default on and user-added. The entries are
    // deliberately out of order, and "--model" comes twice to show that both rows are kept.
    make({option("--model", true), option("--allowedTools", true), option("--allow-dangerously-skip-permissions", true),
          option(emoji), option(fullwidth), option("--Zed"), option("--1"), option("--zeta", true, false, true),
          option("--alpha", false, false, true), option("--model", true)});
    // The catalog's own order, taken before any click, to compare with afterwards.
    const QStringList stored = catalog.ids();

    // isVisibleTo() tells whether the section would show if the editor did, so the editor itself
    // need not be on screen.
    EXPECT_TRUE(editor->enabledSection()->isVisibleTo(editor.get()));
    EXPECT_EQ(shownIDs(editor->enabledSection()),
              (QStringList{"--allow-dangerously-skip-permissions", "--allowedTools", "--model", "--model"}));
    // By code point a digit (31) comes before a capital (5A), and both come before the two
    // non-ASCII names.
    EXPECT_EQ(shownIDs(editor->disabledSection()), (QStringList{"--1", "--Zed", fullwidth, emoji}));
    // A shown user-added flag stays with the custom ones.
    EXPECT_EQ(shownIDs(editor->customSection()), (QStringList{"--alpha", "--zeta"}));
    EXPECT_EQ(editor->customSection()->formSection()->footerLabel()->text(), "Footer text.");

    // "Show" on moves the row into its sorted place; the catalog keeps its order.
    box(QStringLiteral("settings-cli-option-show---Zed"))->click();
    // "--Zed" lands first because capital Z (5A) is below small a (61).
    EXPECT_EQ(shownIDs(editor->enabledSection()),
              (QStringList{"--Zed", "--allow-dangerously-skip-permissions", "--allowedTools", "--model", "--model"}));
    // Sorting is for display alone: the ids keep their stored order although one entry has
    // changed.
    EXPECT_EQ(catalog.ids(), stored);
    EXPECT_TRUE(catalog.find("--Zed")->isAvailable);
}

TEST_F(CLIOptionsContentTest, EmptyCatalogShowsOnlyTheAlwaysPresentSections)
{
    make({});
    // The enabled section hides when it is empty, while the disabled one stays with its header and
    // no rows.
    EXPECT_FALSE(editor->enabledSection()->isVisibleTo(editor.get()));
    EXPECT_TRUE(editor->disabledSection()->isVisibleTo(editor.get()));
    EXPECT_EQ(editor->disabledSection()->formSection()->headerLabel()->text(), "Not Enabled");
    EXPECT_TRUE(editor->disabledSection()->rows().isEmpty());
    EXPECT_NE(editor->findChild<QPushButton*>("settings-cli-option-add-custom-flag-button"), nullptr);
    // make() passes no binding for variables, so there is nothing to build these sections from.
    EXPECT_EQ(editor->envVarSections(), nullptr);
}

TEST_F(CLIOptionsContentTest, ShowAndDefaultOnAreCoupledAndTheOwnerIsToldPerChangedValue)
{
    for (bool userAdded : {false, true}) {
        SCOPED_TRACE(userAdded ? "custom row" : "built-in row");
        make({option("--verbose", true, true, userAdded)});
        QCheckBox* show = box("settings-cli-option-show---verbose");
        ASSERT_NE(show, nullptr);

        show->click(); // off, with "Default on" on: both rules tell the owner
        EXPECT_FALSE(catalog.find("--verbose")->isAvailable);
        EXPECT_FALSE(catalog.find("--verbose")->isDefaultEnabled);
        // One call for isAvailable and one for isDefaultEnabled, which hiding the option switches
        // off too.
        EXPECT_EQ(catalog.saves, 2);

        // Rebuilt rows are found again by name.
        show = box("settings-cli-option-show---verbose");
        // Built-in and custom rows are different classes with the same toggles, so one sequence of
        // checks serves both passes.
        CatalogToggles* toggles = userAdded ? row<CustomCLIOptionRow>("--verbose")->toggles()
                                            : row<CLIOptionRow>("--verbose")->toggles();
        // A hidden option cannot be on by default, so the second toggle is disabled.
        EXPECT_FALSE(toggles->defaultOnToggle()->isEnabled());

        show->click(); // on again: once, "Default on" stays off
        EXPECT_TRUE(catalog.find("--verbose")->isAvailable);
        EXPECT_FALSE(catalog.find("--verbose")->isDefaultEnabled);
        // One more than before, because showing the option again changes a single value.
        EXPECT_EQ(catalog.saves, 3);

        // Fetched again, since the last click may have replaced the row that the earlier pointer
        // belonged to.
        toggles = userAdded ? row<CustomCLIOptionRow>("--verbose")->toggles() : row<CLIOptionRow>("--verbose")->toggles();
        ASSERT_TRUE(toggles->defaultOnToggle()->isEnabled());
        toggles->defaultOnToggle()->click();
        EXPECT_TRUE(catalog.find("--verbose")->isDefaultEnabled);
        EXPECT_EQ(catalog.saves, 4);
        // The counter belongs to the catalog and survives make(), so it is cleared for the second
        // pass.
        catalog.saves = 0;
    }
}

TEST_F(CLIOptionsContentTest, PresetEditorKeepsDraftsWhileStoringTheNormalisedList)
{
    make({option("--model", true)});
    // A precondition of this test: options that take no value have no preset editor.
    ASSERT_TRUE(CLIOptionConfig{option("--model")}.optionType().isString());
    // Set on the catalog behind the editor's back, which is why a new editor is built on the next
    // line.
    catalog.entries[0].presetValues = {"opus", "sonnet"};
    editor = std::make_unique<CLIOptionsContent>(catalog.binding(), catalog.onSave(), QString());
    // A function and not a stored list, because the number of lines changes as the test adds and
    // removes them.
    auto fields = [this] { return editor->findChildren<QLineEdit*>("settings-cli-option-preset-value---model"); };
    ASSERT_EQ(fields().size(), 2);
    EXPECT_EQ(fields()[0]->text(), "opus");
    EXPECT_EQ(fields()[1]->text(), "sonnet");

    auto* add = editor->findChild<QToolButton*>("settings-cli-option-preset-add---model");
    add->click();
    add->click();
    // Two empty lines are just drafts: nothing has been typed, so the owner is not told.
    EXPECT_EQ(catalog.saves, 0);
    ASSERT_EQ(fields().size(), 4);

    // Six characters, hence six saves. The line keeps its blanks while the catalog gets "Opus",
    // which stands beside "opus" because case counts.
    QTest::keyClicks(fields()[2], QStringLiteral(" Opus "));
    EXPECT_EQ(catalog.saves, 6); // every keystroke, also those that change nothing stored
    EXPECT_EQ(fields()[2]->text(), " Opus ");
    EXPECT_EQ(catalog.find("--model")->presetValues, (QStringList{"opus", "sonnet", "Opus"}));
    QTest::keyClicks(fields()[3], QStringLiteral("\tsonnet"));
    // Once trimmed, this line equals the "sonnet" already listed, so the stored list does not
    // grow.
    EXPECT_EQ(catalog.find("--model")->presetValues, (QStringList{"opus", "sonnet", "Opus"}));

    // Removing one of two equal lines still stores the value; each removal tells the owner.
    const int before = catalog.saves;
    // Index 1 is the original "sonnet" line. The remaining drafts are "opus", " Opus " and the
    // line with the tab, so the stored order becomes opus, Opus, sonnet.
    editor->findChildren<QToolButton*>("settings-cli-option-preset-remove---model")[1]->click();
    EXPECT_EQ(catalog.find("--model")->presetValues, (QStringList{"opus", "Opus", "sonnet"}));
    EXPECT_EQ(catalog.saves, before + 1);
    EXPECT_EQ(fields().size(), 3);

    // The multiple-values switch does not commit the lines.
    editor->findChild<QCheckBox*>("settings-cli-option-allow-multi---model")->click();
    EXPECT_TRUE(catalog.find("--model")->allowsMultipleValues);
    EXPECT_EQ(catalog.find("--model")->presetValues, (QStringList{"opus", "Opus", "sonnet"}));
    // One save for the removed line and one for the switch.
    EXPECT_EQ(catalog.saves, before + 2);

    // A new editor shows only what was stored.
    editor = std::make_unique<CLIOptionsContent>(catalog.binding(), catalog.onSave(), QString());
    ASSERT_EQ(fields().size(), 3);
    // The blanks around the draft are gone, which shows that the text came from the catalog and
    // not from the old editor.
    EXPECT_EQ(fields()[1]->text(), "Opus");
}

TEST_F(CLIOptionsContentTest, BareFlagsHaveNoPresetEditorAndCustomRowsShowTheirType)
{
    CLIOptionConfig text = option("--text-flag", false, false, true);
    // The one setting that separates the two custom flags here, and it decides which badge is
    // shown.
    text.customIsStringType = true;
    make({option("--verbose"), option("--model"), text, option("--bare-flag", false, false, true)});
    EXPECT_EQ(row<CLIOptionRow>("--verbose")->presetEditor(), nullptr);
    EXPECT_NE(row<CLIOptionRow>("--model")->presetEditor(), nullptr);
    EXPECT_EQ(editor->findChild<QLabel*>("settings-cli-option-type-badge---text-flag")->text(), "text");
    EXPECT_EQ(editor->findChild<QLabel*>("settings-cli-option-type-badge---bare-flag")->text(), "boolean");
    // Even a custom flag that takes text gets no preset lines; these belong to the built-in rows.
    EXPECT_EQ(editor->findChild<QLineEdit*>("settings-cli-option-preset-value---text-flag"), nullptr);
}

TEST_F(CLIOptionsContentTest, AddingAFlagAppendsOneUserEntryAndSavesOnce)
{
    make({option("--model", true)});
    editor->findChild<QPushButton*>("settings-cli-option-add-custom-flag-button")->click();
    AddCustomFlagSheet* sheet = editor->addCustomFlagSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("--my-flag"));
    // Moves away from the boolean choice the sheet starts with, which later shows as
    // customIsStringType.
    sheet->textChoice()->click();
    sheet->addButton()->click();

    ASSERT_EQ(catalog.entries.size(), 2);
    const CLIOptionConfig& added = catalog.entries.last();
    // The new entry is user-added but neither available nor on by default, so adding a flag does
    // not switch it on.
    CLIOptionConfig expected = option("--my-flag", false, false, true);
    expected.description = "User-defined option";
    expected.customIsStringType = true;
    EXPECT_EQ(added, expected);
    EXPECT_EQ(catalog.saves, 1);
    // The list is replaced once and saved once, so the new entry arrives in one step and not field
    // by field.
    EXPECT_EQ(catalog.writes, 1);
    EXPECT_EQ(shownIDs(editor->customSection()), QStringList{"--my-flag"});
}

TEST_F(CLIOptionsContentTest, DeletingACustomFlagRemovesEveryEntryOfItsIdAtOnce)
{
    // Two entries share the id and differ in availability, to show that deletion goes by id and
    // not by position or content.
    make({option("--mine", false, false, true), option("--model"), option("--mine", true, false, true)});
    editor->findChild<QToolButton*>("settings-cli-option-delete---mine")->click();
    EXPECT_EQ(catalog.ids(), QStringList{"--model"});
    // Both entries go in a single edit, so the owner hears of it once.
    EXPECT_EQ(catalog.saves, 1);
    EXPECT_TRUE(editor->customSection()->rows().isEmpty());
}

TEST_F(CLIOptionsContentTest, EditsForAnIdThatLeftTheCatalogAreIgnored)
{
    make({option("--mine", false, false, true), option("--model")});
    // Both controls are taken before the catalog is swapped, so they still stand for ids that will
    // be gone.
    QCheckBox* show = box("settings-cli-option-show---model");
    QToolButton* remove = editor->findChild<QToolButton*>("settings-cli-option-delete---mine");
    // An agent replaces the catalog while the page is open, without a redraw yet.
    catalog.entries = {option("--other")};
    show->click();
    remove->click();
    // Neither click may bring an old entry back or change the one that took its place.
    EXPECT_EQ(catalog.ids(), QStringList{"--other"});
    EXPECT_FALSE(catalog.entries[0].isAvailable);
    EXPECT_EQ(catalog.saves, 0);
    // The test changed the catalog without telling the editor, so the rows follow when refresh()
    // reads the binding again.
    editor->refresh();
    EXPECT_EQ(shownIDs(editor->disabledSection()), QStringList{"--other"});
}

TEST_F(CLIOptionsContentTest, VariableSectionsNeedBothInputs)
{
    OwnedCatalog<EnvVarConfig> variables;
    // The empty last argument is a missing save callback; with the binding alone the variable
    // sections are left out.
    CLIOptionsContent onlyBinding(catalog.binding(), catalog.onSave(), QString(), variables.binding(), {});
    EXPECT_EQ(onlyBinding.envVarSections(), nullptr);
    // Asking for the sheet without these sections does nothing, and no sheet is created.
    onlyBinding.showAddCustomEnvVarSheet();
    EXPECT_EQ(onlyBinding.addCustomEnvVarSheet(), nullptr);

    CLIOptionsContent both(catalog.binding(), catalog.onSave(), QString(), variables.binding(), variables.onSave());
    ASSERT_NE(both.envVarSections(), nullptr);
    EXPECT_TRUE(both.envVarSections()->introText()->text().contains(" launching Claude Code. "));
}

TEST_F(CLIOptionsContentTest, SetupWizardEditorChangesItsDraftsWithoutSaving)
{
    // Plain local lists take the place of the catalog, so any change made by the editor can be
    // read off directly.
    QList<CLIOptionConfig> draft{option("--verbose", true, true)};
    QList<EnvVarConfig> variables{testing::variable("OPENCODE_MODELS_URL")};
    // The getter returns a copy and the setter replaces the whole list. There is no save callback
    // in this pair.
    CatalogBinding<CLIOptionConfig> options{[&draft] { return draft; },
                                            [&draft](const QList<CLIOptionConfig>& v) { draft = v; }};
    CatalogBinding<EnvVarConfig> envVars{[&variables] { return variables; },
                                         [&variables](const QList<EnvVarConfig>& v) { variables = v; }};
    // The factory returns a plain pointer and no parent is passed, so the test owns the editor.
    std::unique_ptr<CLIOptionsContent> wizard(CLIOptionsContent::forSetupWizard(Harness::OpenCode, options, envVars));
    EXPECT_EQ(wizard->customSection()->formSection()->footerLabel()->text(),
              "Custom flags may not be recognized by all OpenCode CLI versions.");
    ASSERT_NE(wizard->envVarSections(), nullptr);
    EXPECT_TRUE(wizard->envVarSections()->introText()->text().contains(" launching OpenCode. "));

    wizard->findChild<QCheckBox*>("settings-cli-option-show---verbose")->click();
    // Hiding the option also clears its default, the same coupling as in the ordinary editor.
    EXPECT_FALSE(draft[0].isAvailable);
    EXPECT_FALSE(draft[0].isDefaultEnabled);
    wizard->findChild<QCheckBox*>("settings-env-var-show-OPENCODE_MODELS_URL")->click();
    EXPECT_TRUE(variables[0].isAvailable);
    // The edits reached the drafts above, yet the settings folder holds no file.
    EXPECT_TRUE(QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files).isEmpty());

    // Without a binding for variables the wizard's editor has no variable sections either.
    std::unique_ptr<CLIOptionsContent> codex(CLIOptionsContent::forSetupWizard(Harness::Codex, options, std::nullopt));
    EXPECT_EQ(codex->envVarSections(), nullptr);
}

} // namespace
} // namespace zenquil
