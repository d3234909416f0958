/*
 * Checks the editor for a scrollback limit, where an empty optional means inherit and a present
 * value is either a finite line count or unlimited. Control runs in a loop: a choice or an applied
 * count goes to the owner's callback, and the editor's value changes only when the owner calls
 * setValue. The fixture can play either side of that loop, recording reports alone or also storing
 * them, so the tests can look at each half separately. Since the expected texts contain grouped
 * numbers, the default locale is pinned before every test and restored after it.
 */
#include "Views/ScrollbackLimitEditor.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zenquil;

namespace {

using Limit = std::optional<ScrollbackLimit>;

// The inherited limit in many of the cases: 5000 lines, shown as 5,000 with US grouping.
const ScrollbackLimit five = ScrollbackLimit::finite(5000);

// Readable form for failure messages, such as "finite 5000". The order matters: the optional is
// tested before it is dereferenced, and the count is read only once unlimited is ruled out.
std::string describe(const Limit& limit)
{
    if (!limit)
        return "inherit";
    if (limit->isUnlimited())
        return "unlimited";
    return "finite " + std::to_string(*limit->finiteLines());
}

// `reports` and `current` are shared between the fixture and the editor's callback, so an editor
// made here must not outlive the test.
class ScrollbackLimitEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale takes on the current default, which is how the setting is
        // saved before it is replaced.
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Also undoes a switch made inside a test, such as the change to German below.
    void TearDown() override { QLocale::setDefault(previousLocale_); }

    // An editor whose owner records each report; with `storing` the owner also hands the
    // reported value back, as the real owners do.
    std::unique_ptr<ScrollbackLimitEditor> make(const Limit& value, bool allowsInheritance,
                                                const ScrollbackLimit& inherited, bool storing = false)
    {
        // The callback reaches the editor through `current`, which is assigned only after
        // construction. A storing editor must therefore not report from its constructor.
        auto editor = std::make_unique<ScrollbackLimitEditor>(
            value, allowsInheritance, inherited, QStringLiteral("test-scrollback"),
            [this, storing](const Limit& reported) {
                reports.push_back(reported);
                if (storing)
                    current->setValue(reported);
            });
        // Not an owner: the caller holds the editor, and this pointer goes stale when the caller
        // lets it go.
        current = editor.get();
        return editor;
    }

    // The object names are the prefix given to the constructor, "test-scrollback", plus a suffix
    // for each part. A missing part comes back as null.
    static QComboBox* picker(ScrollbackLimitEditor& editor)
    {
        return editor.findChild<QComboBox*>("test-scrollback-mode-picker");
    }
    static QLineEdit* field(ScrollbackLimitEditor& editor)
    {
        return editor.findChild<QLineEdit*>("test-scrollback-lines-field");
    }
    static QPushButton* applyButton(ScrollbackLimitEditor& editor)
    {
        return editor.findChild<QPushButton*>("test-scrollback-apply-button");
    }
    // Expects the explanation to be the editor's only label. With two labels it returns "<2
    // labels>", which fails the comparison and shows the count.
    static QString explanation(ScrollbackLimitEditor& editor)
    {
        const QList<QLabel*> labels = editor.findChildren<QLabel*>();
        return labels.size() == 1 ? labels.first()->text() : QStringLiteral("<%1 labels>").arg(labels.size());
    }
    static QStringList itemTexts(QComboBox& combo)
    {
        QStringList out;
        for (int i = 0; i < combo.count(); ++i)
            out << combo.itemText(i);
        return out;
    }
    // Imitates a user's pick, finding the item by its tag because the visible texts vary with
    // locale and inherited count. The assertion leaves only this helper, so a caller carries on
    // after a failure.
    static void choose(ScrollbackLimitEditor& editor, const QString& tag)
    {
        QComboBox* combo = picker(editor);
        const int index = combo->findData(tag);
        ASSERT_GE(index, 0) << tag.toStdString();
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for user interaction.
        // Emitting it by hand also covers picking the item that is already current.
        emit combo->activated(index);
    }

    // Reports in the order they arrive. Making a new editor does not clear them, so a loop over
    // cases has to.
    std::vector<Limit> reports;
    ScrollbackLimitEditor* current = nullptr;

private:
    QLocale previousLocale_;
};

TEST_F(ScrollbackLimitEditorTest, ShowsTheItemsSelectionFieldAndExplanationOfItsValue)
{
    const QString inheritText = "This pane follows the global scrollback setting.";
    const QString finiteText = QString::fromUtf8("Choose 100\u2013" "50,000 lines.");
    const QString unlimitedText = "Keeps up to 50,000 lines per pane to prevent unbounded memory use.";
    struct Case {
        const char* name;
        Limit value;
        bool allowsInheritance;
        ScrollbackLimit inherited;
        QStringList items;
        QString selectedTag; // empty: nothing selected
        QString explanation;
        std::optional<QString> linesText; // absent: no lines field shown
    };
    // The items that do not depend on inheritance; without it they are the whole list.
    const QStringList customAndUnlimited = {"Custom Limit", "Unlimited (50,000-line cap)"};
    // The inherit item shows the count that would take effect, not the stored one: 20 appears as
    // 100, the floor, and unlimited as the cap of 50,000. Without inheritance an absent value has
    // no matching item, so nothing is selected, though the explanation is still the inherit text.
    const std::vector<Case> cases = {
        {"inherit finite", std::nullopt, true, five,
         QStringList{"Use Global Default (5,000 lines)"} + customAndUnlimited, "inherit", inheritText, std::nullopt},
        {"inherit unlimited", std::nullopt, true, ScrollbackLimit::unlimited(),
         QStringList{"Use Global Default (50,000 lines)"} + customAndUnlimited, "inherit", inheritText, std::nullopt},
        {"inherit below the floor", std::nullopt, true, ScrollbackLimit::finite(20),
         QStringList{"Use Global Default (100 lines)"} + customAndUnlimited, "inherit", inheritText, std::nullopt},
        {"finite, no grouping in the field", ScrollbackLimit::finite(12345), true, five,
         QStringList{"Use Global Default (5,000 lines)"} + customAndUnlimited, "finite", finiteText, "12345"},
        {"unlimited", ScrollbackLimit::unlimited(), true, five,
         QStringList{"Use Global Default (5,000 lines)"} + customAndUnlimited, "unlimited", unlimitedText,
         std::nullopt},
        {"finite without inheritance", ScrollbackLimit::finite(2500), false, five, customAndUnlimited, "finite",
         finiteText, "2500"},
        {"absent without inheritance", std::nullopt, false, five, customAndUnlimited, "", inheritText, std::nullopt},
    };
    for (const Case& c : cases) {
        auto editor = make(c.value, c.allowsInheritance, c.inherited);
        QComboBox* combo = picker(*editor);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(itemTexts(*combo), c.items) << c.name;
        // With nothing selected, currentData() is an invalid variant whose string is empty, which
        // matches the empty tag.
        EXPECT_EQ(combo->currentData().toString(), c.selectedTag) << c.name;
        EXPECT_EQ(explanation(*editor), c.explanation) << c.name;
        ASSERT_NE(field(*editor), nullptr);
        ASSERT_NE(applyButton(*editor), nullptr);
        // The editor is never shown here, so isVisible() would be false for both widgets.
        // isVisibleTo asks whether they would appear if the editor did.
        EXPECT_EQ(field(*editor)->isVisibleTo(editor.get()), c.linesText.has_value()) << c.name;
        EXPECT_EQ(applyButton(*editor)->isVisibleTo(editor.get()), c.linesText.has_value()) << c.name;
        if (c.linesText) {
            EXPECT_EQ(editor->finiteLinesText(), *c.linesText) << c.name;
        }
    }
    // Building an editor must not look like a choice to its owner.
    EXPECT_TRUE(reports.empty());

    // Counts are grouped the way the user's locale groups them; the field never is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Built after the locale switch, so this covers the locale an editor starts with, not a change
    // under an existing one.
    auto german = make(ScrollbackLimit::finite(12345), true, five);
    EXPECT_EQ(picker(*german)->itemText(0), "Use Global Default (5.000 lines)");
    EXPECT_EQ(explanation(*german), QString::fromUtf8("Choose 100\u2013" "50.000 lines."));
    EXPECT_EQ(german->finiteLinesText(), "12345");
}

TEST_F(ScrollbackLimitEditorTest, ChoosingAModeReportsWithoutChangingItsOwnValue)
{
    struct Case {
        const char* name;
        Limit value;
        ScrollbackLimit inherited;
        QString chosen;
        std::vector<Limit> reports;
    };
    // Moving to custom needs a starting count and takes the inherited one, brought into range:
    // 5000 stays, 20 becomes 100 and unlimited becomes 50000. Choosing inherit or unlimited again
    // still reports, but choosing custom while already custom reports nothing, so the present
    // count of 800 is not overwritten.
    const std::vector<Case> cases = {
        {"inherit from finite", ScrollbackLimit::finite(800), five, "inherit", {std::nullopt}},
        {"inherit again", std::nullopt, five, "inherit", {std::nullopt}},
        {"unlimited from inherit", std::nullopt, five, "unlimited", {ScrollbackLimit::unlimited()}},
        {"unlimited again", ScrollbackLimit::unlimited(), five, "unlimited", {ScrollbackLimit::unlimited()}},
        {"custom from inherit", std::nullopt, five, "finite", {five}},
        {"custom from unlimited takes the inherited count", ScrollbackLimit::unlimited(), five, "finite", {five}},
        {"custom from unlimited, inherited unlimited", ScrollbackLimit::unlimited(), ScrollbackLimit::unlimited(),
         "finite", {ScrollbackLimit::finite(50000)}},
        {"custom with an inherited count below the floor", std::nullopt, ScrollbackLimit::finite(20), "finite",
         {ScrollbackLimit::finite(100)}},
        {"custom while custom", ScrollbackLimit::finite(800), five, "finite", {}},
    };
    for (const Case& c : cases) {
        reports.clear();
        auto editor = make(c.value, true, c.inherited);
        choose(*editor, c.chosen);
        // The loop below indexes both lists by the same counter, so a difference in size has to
        // stop the test here.
        ASSERT_EQ(reports.size(), c.reports.size()) << c.name;
        for (size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i], c.reports[i]) << c.name << ": got " << describe(reports[i]);
        // The owner kept its value, so the editor still shows it.
        EXPECT_EQ(editor->value(), c.value) << c.name;
        // choose() has already moved the picker to the chosen item, so where that differs from the
        // value this passes only if the editor moved the picker back.
        EXPECT_EQ(picker(*editor)->currentData().toString(), ScrollbackLimitEditor::modeTag(c.value)) << c.name;
    }
}

TEST_F(ScrollbackLimitEditorTest, ApplyingTheFieldClampsWholeNumbersAndRestoresAnythingElse)
{
    struct Case {
        QString typed;
        std::optional<qint64> reported; // absent: nothing reported
        QString shownAfter;
    };
    // Whole numbers are brought into 100 to 50000, signs included. Grouping, a leading space and
    // empty text are not accepted as numbers. The twenty-digit entry does not fit a qint64, so it
    // is restored like text instead of being cut to 50000.
    const std::vector<Case> cases = {
        {"0", 100, "100"},
        {"70000", 50000, "50000"},
        {"+300", 300, "300"},
        {"-5", 100, "100"},
        {"2500", 2500, "2500"}, // the current count is reported again
        {"abc", std::nullopt, "2500"},
        {"1,000", std::nullopt, "2500"},
        {" 500", std::nullopt, "2500"},
        {"", std::nullopt, "2500"},
        {"99999999999999999999", std::nullopt, "2500"},
    };
    enum class Trigger { Button, ReturnKey, EnterKey };
    for (const Trigger trigger : {Trigger::Button, Trigger::ReturnKey, Trigger::EnterKey}) {
        for (const Case& c : cases) {
            reports.clear();
            // A fresh editor for each case, so 2500 is the count that rejected text falls back to.
            auto editor = make(ScrollbackLimit::finite(2500), true, five);
            // A line edit signals only real changes. The field starts at "2500", so typing "2500"
            // would emit nothing without this different text first; the spy is attached afterwards
            // and does not count it.
            field(*editor)->setText("scratch");
            QSignalSpy texts(editor.get(), &ScrollbackLimitEditor::finiteLinesTextChanged);
            field(*editor)->setText(c.typed);
            switch (trigger) {
            case Trigger::Button:
                applyButton(*editor)->click();
                break;
            case Trigger::ReturnKey:
                QTest::keyClick(field(*editor), Qt::Key_Return);
                break;
            // Qt has a separate code for the Enter key of the keypad, so handling Return alone
            // would miss it.
            case Trigger::EnterKey:
                QTest::keyClick(field(*editor), Qt::Key_Enter);
                break;
            }
            const std::string name = c.typed.toStdString() + " via " + std::to_string(int(trigger));
            if (c.reported) {
                ASSERT_EQ(reports.size(), 1u) << name;
                EXPECT_EQ(reports[0], ScrollbackLimit::finite(*c.reported)) << name << ": " << describe(reports[0]);
            } else {
                EXPECT_TRUE(reports.empty()) << name;
            }
            // This owner stores nothing, yet the field shows the clamped count at once: after
            // 70000 it reads 50000 while the owner still holds 2500.
            EXPECT_EQ(editor->finiteLinesText(), c.shownAfter) << name;
            // The owner's copy of the text follows every write.
            ASSERT_FALSE(texts.isEmpty()) << name;
            // The typed text was signalled first, so only the last signal tells what the field
            // settled on: "0" and then "100" in the first case.
            EXPECT_EQ(texts.last().at(0).toString(), c.shownAfter) << name;
        }
    }
}

TEST_F(ScrollbackLimitEditorTest, ANewFiniteValueRewritesTheFieldAndOtherValuesLeaveItAlone)
{
    struct Case {
        const char* name;
        Limit from;
        Limit to;
        QString textAfter;
    };
    // Only a finite value that differs from the present one rewrites the field. An owner that
    // hands back the same 2500 therefore does not wipe out text the user is still typing.
    const std::vector<Case> cases = {
        {"finite to another finite", ScrollbackLimit::finite(2500), ScrollbackLimit::finite(7000), "7000"},
        {"inherit to finite", std::nullopt, ScrollbackLimit::finite(300), "300"},
        {"finite to unlimited", ScrollbackLimit::finite(2500), ScrollbackLimit::unlimited(), "typed"},
        {"finite to inherit", ScrollbackLimit::finite(2500), std::nullopt, "typed"},
        {"the same finite value", ScrollbackLimit::finite(2500), ScrollbackLimit::finite(2500), "typed"},
    };
    for (const Case& c : cases) {
        auto editor = make(c.from, true, five);
        // Not a number, so it cannot be mistaken for text the editor wrote itself.
        editor->setFiniteLinesText("typed");
        editor->setValue(c.to);
        EXPECT_EQ(editor->finiteLinesText(), c.textAfter) << c.name;
        EXPECT_EQ(picker(*editor)->currentData().toString(), ScrollbackLimitEditor::modeTag(c.to)) << c.name;
    }
}

TEST_F(ScrollbackLimitEditorTest, AnOwnerThatStoresEachReportMovesTheEditorThroughTheModes)
{
    // With storing on, the callback calls setValue while the editor is still delivering its
    // report, so the editor has to cope with being changed from inside its own callback.
    auto editor = make(std::nullopt, true, ScrollbackLimit::finite(3000), true);
    choose(*editor, "finite");
    EXPECT_EQ(editor->value(), ScrollbackLimit::finite(3000));
    // The inherited 3000 was reported, stored and then written to the field, which had no finite
    // value to show before.
    EXPECT_EQ(editor->finiteLinesText(), "3000");
    EXPECT_TRUE(field(*editor)->isVisibleTo(editor.get()));

    field(*editor)->setText("40");
    applyButton(*editor)->click();
    // 40 is below the floor, so finite(100) was reported and stored.
    EXPECT_EQ(editor->value(), ScrollbackLimit::finite(100));

    choose(*editor, "unlimited");
    EXPECT_EQ(editor->value(), ScrollbackLimit::unlimited());
    // The field exists in every mode and is only hidden outside the finite one.
    EXPECT_FALSE(field(*editor)->isVisibleTo(editor.get()));
    EXPECT_EQ(picker(*editor)->currentData().toString(), "unlimited");
}

TEST_F(ScrollbackLimitEditorTest, ReturnInTheFieldDoesNotAlsoPressTheDialogsDefaultButton)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // Built directly instead of through make(), because it needs the dialog as parent. The dialog
    // then owns the editor and the button and deletes them when it leaves scope.
    auto* editor = new ScrollbackLimitEditor(
        ScrollbackLimit::finite(2500), true, five, QStringLiteral("test-scrollback"),
        [this](const Limit& reported) { reports.push_back(reported); }, &dialog);
    layout->addWidget(editor);
    auto* defaultButton = new QPushButton("Apply", &dialog);
    // A Return that reaches the dialog presses this button, so the count stays zero only if the
    // key goes no further than the editor.
    defaultButton->setDefault(true);
    layout->addWidget(defaultButton);
    QSignalSpy pressed(defaultButton, &QPushButton::clicked);
    // QDialog presses a default button only while it is visible; without this the last check would
    // pass whatever the editor did.
    dialog.show();

    field(*editor)->setText("4000");
    QTest::keyClick(field(*editor), Qt::Key_Return);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ScrollbackLimit::finite(4000));
    EXPECT_EQ(pressed.count(), 0);
}

} // namespace
