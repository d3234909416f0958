/*
 * Checks the three forms of the option value field: nothing for a bare flag, a text field for a
 * free value, and a menu when there are presets. The tests act through the menu's actions, the
 * public setters and the custom text field, then read back the button text, the values and the
 * valueEdited signal. A single choice reports through that signal, while several choices are kept
 * in values().
 */
#include "Views/NewPane/CLIOptionValueField.h"

#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

CLIOptionConfig option(const QString& id, bool takesValue, QStringList presets = {}, bool multiple = false)
{
    CLIOptionConfig o;
    o.id = id;
    o.isUserAdded = true;
    o.customIsStringType = takesValue;
    o.presetValues = std::move(presets);
    o.allowsMultipleValues = multiple;
    return o;
}

TEST(CLIOptionValueFieldTest, FormFollowsTheValueKindBeforeThePresets)
{
    // Presets and values are handed in as well, yet no child widget appears: an option that takes
    // no value is settled before its presets are looked at.
    CLIOptionValueField bare(option("--flag", false, {"a"}), "v", {"x"}, true);
    EXPECT_TRUE(bare.findChildren<QWidget*>().isEmpty());

    CLIOptionValueField text(option("--model", true), "opus", {}, false);
    // The object name is a prefix plus the option's id, so "--model" gives three hyphens in a row.
    auto* field = text.findChild<QLineEdit*>("cli-option-value-field---model");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "opus");
    EXPECT_FALSE(field->isEnabled());
}

TEST(CLIOptionValueFieldTest, SingleChoiceMarksOnlyTheExactPresetAndClosesCustomOnAPreset)
{
    // "fast" differs from the preset "Fast" in case only. The button shows it, but no preset is
    // marked.
    CLIOptionValueField f(option("--mode", true, {"Fast", "slow"}), "fast", {}, true);
    QStringList reported;
    QObject::connect(&f, &CLIOptionValueField::valueEdited, [&](const QString& v) { reported << v; });
    auto* menu = f.findChild<QToolButton*>("cli-option-value-menu---mode");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), "fast");
    EXPECT_FALSE(f.menu()->actions()[0]->property("checkmark").toBool());
    EXPECT_EQ(f.menu()->actions().last()->text(), "Custom…");
    f.chooseCustom();
    EXPECT_TRUE(f.findChild<QLineEdit*>("cli-option-value-custom-field---mode")->isVisibleTo(&f));
    f.menu()->actions()[1]->trigger();
    EXPECT_EQ(reported, QStringList{"slow"});
    EXPECT_FALSE(f.isEditingCustom());
    EXPECT_TRUE(f.menu()->actions()[1]->property("checkmark").toBool());
}

TEST(CLIOptionValueFieldTest, SeveralChoicesKeepTheOrderChosenAndCustomDraftsAreTrimmedOnce)
{
    CLIOptionValueField f(option("--tools", true, {"A", "B", "C"}, true), "", {}, true);
    // Several choices must not pass through the single value's signal, so any emission fails the
    // test.
    QObject::connect(&f, &CLIOptionValueField::valueEdited, [&](const QString&) { ADD_FAILURE() << "value touched"; });
    auto* menu = f.findChild<QToolButton*>("cli-option-value-menu---tools");
    EXPECT_EQ(menu->text(), "Select…");
    f.setPresetSelected("C", true);
    f.setPresetSelected("A", true);
    // The result follows the order of choosing, C before A, and not the order of the presets.
    EXPECT_EQ(f.values(), (QStringList{"C", "A"}));
    EXPECT_EQ(menu->text(), "2 selected");
    f.setPresetSelected("A", false);
    f.setPresetSelected("A", true);
    EXPECT_EQ(f.values(), (QStringList{"C", "A"}));

    f.chooseCustom();
    auto* custom = f.findChild<QLineEdit*>("cli-option-value-custom-field---tools");
    ASSERT_NE(custom, nullptr);
    for (const char* typed : {"  X\t", "X", "   "}) {
        custom->setText(typed);
        // setText does not emit textEdited, so the signal is sent by hand as typing would. "  X\t"
        // is stored as "X", the second "X" is a duplicate and adds nothing, and the blank draft is
        // neither added nor cleared.
        emit custom->textEdited(typed);
        f.addCustomDraft();
    }
    EXPECT_EQ(f.values(), (QStringList{"C", "A", "X"}));
    EXPECT_EQ(f.customDraft(), "   ");
    EXPECT_TRUE(f.isEditingCustom());

    // Repeats handed in are counted as they are; switching one off removes each copy.
    f.setState("", {"A", "A", "B"}, true);
    EXPECT_EQ(menu->text(), "3 selected");
    f.setPresetSelected("A", false);
    EXPECT_EQ(f.values(), QStringList{"B"});
}

} // namespace
} // namespace zenquil
