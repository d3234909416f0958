/*
 * Drives the profile editor's option and variable rows one at a time, without a sheet around them.
 * Each test builds a row from a catalog entry and a binding to a Draft on the stack, clicks or
 * types in the row's widgets, then compares the draft and the widgets' state. Data runs both ways
 * through that binding: the row shows what the draft holds and writes a whole new draft on each
 * edit. Hidden rows also take a callback, which stands in for the catalog change the sheet would
 * make.
 */
#include "Views/NewPane/CLIOptionValueField.h"
#include "Views/Settings/Profiles/ProfileEditorEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenOptionRow.h"
#include "Views/Settings/Profiles/ProfileEditorOptionRow.h"

#include "ProfilesTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::flag;
using testing::profileVariable;

// The draft the rows edit lives here, as in the editor's table.
struct Draft {
    // The braced drafts below list on/off, the text, a third member these tests leave empty, and
    // the show-on-pane mark.
    ProfileOptionDraft value;
    // Counts setter calls. Comparing drafts would miss a write that stored an equal value, so the
    // tests that expect no write check this instead.
    int writes = 0;
    // Both functions capture this, so a Draft must stay at its address and outlive the row that
    // holds the binding. The getter returns a copy, which means edits arrive through the setter
    // alone.
    ValueBinding<ProfileOptionDraft> binding()
    {
        return {[this] { return value; }, [this](const ProfileOptionDraft& d) {
                    value = d;
                    ++writes;
                }};
    }
};

TEST(ProfileEditorRowsTest, ABareFlagHasNoValueAndItsMarkWorksWhileOff)
{
    Draft draft;
    ProfileEditorOptionRow row(flag("--verbose", true), draft.binding());
    EXPECT_EQ(row.enableToggle()->text(), "--verbose");
    EXPECT_EQ(row.valueField()->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(row.valueField()->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(row.showInAllProfilesButton(), nullptr);
    // The object name is a fixed prefix ending in a dash plus the option id with its own two
    // dashes, hence three in a row.
    QCheckBox* mark = row.findChild<QCheckBox*>("profile-editor-show-on-pane---verbose");
    ASSERT_EQ(mark, row.showOnPaneCheckbox());
    EXPECT_TRUE(mark->text().isEmpty()) << "the label is only read out";
    EXPECT_EQ(mark->accessibleName(), "Show on new pane");
    EXPECT_FALSE(mark->toolTip().isEmpty());
    EXPECT_EQ(draft.writes, 0) << "drawing writes nothing";

    // The mark and the switch are separate members: marking while off gives {false, ..., true},
    // and switching on afterwards must not clear the mark.
    mark->click();
    EXPECT_EQ(draft.value, (ProfileOptionDraft{false, {}, {}, true}));
    row.enableToggle()->click();
    EXPECT_EQ(draft.value, (ProfileOptionDraft{true, {}, {}, true}));
}

TEST(ProfileEditorRowsTest, AValueIsEnteredAfterSwitchingOnAndKeptWhenSwitchedOff)
{
    Draft draft;
    // The fourth argument makes the flag take a value, which is what gives this row a line edit.
    ProfileEditorOptionRow row(flag("--model", true, false, true), draft.binding());
    auto* field = row.findChild<QLineEdit*>("cli-option-value-field---model");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isEnabled());
    row.enableToggle()->click();
    EXPECT_TRUE(field->isEnabled());
    QTest::keyClicks(field, "opus");
    EXPECT_EQ(draft.value.value, "opus");
    row.enableToggle()->click();
    EXPECT_EQ(draft.value, (ProfileOptionDraft{false, "opus", {}, false}));
    EXPECT_FALSE(field->isEnabled());
    row.enableToggle()->click();
    EXPECT_EQ(field->text(), "opus");
}

TEST(ProfileEditorRowsTest, HiddenOptionOffersShowInAllProfilesOnlyWhileOn)
{
    Draft draft;
    int added = 0;
    ProfileEditorHiddenOptionRow row(flag("--rare", false), draft.binding(), [&added] { ++added; });
    EXPECT_EQ(row.showOnPaneCheckbox(), nullptr);
    // findChildren searches the whole subtree, so this covers nested widgets too: a hidden row
    // gives none of them a name with the visible rows' prefix.
    EXPECT_TRUE(row.findChildren<QObject*>(QRegularExpression("^profile-editor-")).isEmpty());
    ASSERT_NE(row.showInAllProfilesButton(), nullptr);
    // The row is not shown in this test, so isVisible() would be false in both states.
    // isVisibleTo() asks whether the button would appear if the row did.
    EXPECT_FALSE(row.showInAllProfilesButton()->isVisibleTo(&row));
    row.enableToggle()->click();
    EXPECT_TRUE(row.showInAllProfilesButton()->isVisibleTo(&row));
    row.showInAllProfilesButton()->click();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(draft.value, (ProfileOptionDraft{true, {}, {}, false})) << "the button leaves the draft alone";
    row.enableToggle()->click();
    EXPECT_FALSE(row.showInAllProfilesButton()->isVisibleTo(&row));
}

TEST(ProfileEditorRowsTest, VariableRowsEditValueAndMark)
{
    Draft draft;
    ProfileEditorEnvVarRow row(profileVariable("DEBUG_LEVEL", true), draft.binding());
    EXPECT_EQ(row.controlledLabel(), nullptr);
    EXPECT_EQ(row.revealButton(), nullptr);
    EXPECT_EQ(row.valueField()->placeholderText(), "Value");
    EXPECT_EQ(row.valueField()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(row.valueField()->isEnabled());
    row.enableToggle()->click();
    // The row has to be switched on first, because a disabled line edit takes no key input.
    QTest::keyClicks(row.valueField(), " 2 ");
    row.showOnPaneCheckbox()->click();
    EXPECT_EQ(draft.value, (ProfileOptionDraft{true, " 2 ", {}, true})) << "values are kept as typed";
    EXPECT_TRUE(row.objectName().isEmpty());
}

TEST(ProfileEditorRowsTest, SecretValuesAreMaskedUntilRevealed)
{
    Draft draft;
    draft.value = {true, "sk-123", {}, false};
    // Apart from the id, the arguments match those for DEBUG_LEVEL above, so it is the id that
    // makes this variable count as secret.
    ProfileEditorEnvVarRow row(profileVariable("ANTHROPIC_API_KEY", true), draft.binding());
    ASSERT_NE(row.revealButton(), nullptr);
    EXPECT_EQ(row.valueField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(row.valueField()->text(), "sk-123");
    row.revealButton()->click();
    EXPECT_EQ(row.valueField()->echoMode(), QLineEdit::Normal);
    row.revealButton()->click();
    EXPECT_EQ(row.valueField()->echoMode(), QLineEdit::Password);
    // Revealing changes the echo mode of the field and must not pass through the draft.
    EXPECT_EQ(draft.writes, 0);
}

TEST(ProfileEditorRowsTest, ApplicationControlledVariablesAreListedButLocked)
{
    struct Case {
        bool hidden;
    };
    for (const Case k : {Case{false}, Case{true}}) {
        Draft draft;
        draft.value = {true, "kept", {}, true};
        // The last argument marks the variable as controlled by the application. Availability is
        // the negated k.hidden, so the entry agrees with the row class chosen below.
        const EnvVarConfig locked = profileVariable("OPENCODE_PERMISSION", !k.hidden, true, {}, true);
        // Declared after draft so that the row is destroyed first, while its binding still points
        // at a live object.
        std::unique_ptr<ProfileEditorEnvVarRowBase> row;
        if (k.hidden)
            row = std::make_unique<ProfileEditorHiddenEnvVarRow>(locked, draft.binding(), [] {});
        else
            row = std::make_unique<ProfileEditorEnvVarRow>(locked, draft.binding());
        ASSERT_NE(row->controlledLabel(), nullptr);
        EXPECT_EQ(row->controlledLabel()->text(), "Controlled by Zenquil");
        EXPECT_FALSE(row->enableToggle()->isEnabled());
        EXPECT_TRUE(row->enableToggle()->isChecked());
        EXPECT_FALSE(row->valueField()->isEnabled()) << "even with the draft on";
        EXPECT_EQ(row->valueField()->text(), "kept");
        if (k.hidden) {
            // A locked hidden variable gets no button at all, unlike an unlocked one, whose button
            // exists but stays hidden while off.
            EXPECT_EQ(row->showInAllProfilesButton(), nullptr);
        } else {
            ASSERT_NE(row->showOnPaneCheckbox(), nullptr);
            EXPECT_FALSE(row->showOnPaneCheckbox()->isEnabled());
        }
        row->enableToggle()->click(); // disabled: no effect
        EXPECT_EQ(draft.writes, 0);
    }

    // A hidden variable the user may change offers the button while on.
    Draft draft;
    ProfileEditorHiddenEnvVarRow row(profileVariable("HIDDEN", false), draft.binding(), [] {});
    ASSERT_NE(row.showInAllProfilesButton(), nullptr);
    EXPECT_FALSE(row.showInAllProfilesButton()->isVisibleTo(&row));
    row.enableToggle()->click();
    EXPECT_TRUE(row.showInAllProfilesButton()->isVisibleTo(&row));
    EXPECT_EQ(row.showOnPaneCheckbox(), nullptr);
}

} // namespace
} // namespace zenquil
