/*
 * Checks the two dialogs that take the name of a new flag or a new environment variable. Each gets
 * one callback that returns the names already taken and one that receives the accepted name.
 * Tables of typed names check validity, the Add button and the message together; other tests drive
 * an open dialog by keys and clicks to see when it hands on a name and closes. Flag names count
 * exactly as typed, while variable names lose blanks at both ends first.
 */
#include "Views/Settings/Harnesses/AddCustomEnvVarSheet.h"
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The messages are written out in full, so a change of wording in a dialog shows up as a failure.
const QString kPrefix = QStringLiteral("Flag name must start with \"--\".");
const QString kDuplicateFlag = QStringLiteral("A flag with this name already exists.");
const QString kDuplicateVar = QStringLiteral("An environment variable with this name already exists.");
const QString kPattern = QStringLiteral(
    "Variable name must start with a letter or underscore and contain only letters, digits, or underscores.");

// Two lists in step: entry i of texts tells whether name i was added with the text choice.
struct Added {
    QStringList names;
    QList<bool> texts;
};

TEST(AddCustomFlagSheetTest, ValidityAndMessagesUseTheNameAsTyped)
{
    struct Case {
        QString name;
        bool valid;
        QString message;
    };
    // An empty field is invalid but gets no message. A leading blank breaks the prefix rule, and
    // "--MODEL" passes next to "--model" because case counts.
    const Case cases[] = {
        {"", false, ""},
        {"-verbose", false, kPrefix},
        {" --verbose", false, kPrefix},
        {"--model", false, kDuplicateFlag},
        {"--MODEL", true, ""},
        {"--", true, ""},
        {"--trailing ", true, ""},
        {"--two words", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new sheet for each name, so no message or button state carries over.
        AddCustomFlagSheet sheet([] { return QStringList{"--model", "--verbose"}; }, [](const QString&, bool) {});
        sheet.nameField()->setText(c.name);
        EXPECT_EQ(sheet.isValid(), c.valid);
        EXPECT_EQ(sheet.addButton()->isEnabled(), c.valid);
        EXPECT_EQ(sheet.message(), c.message);
        EXPECT_EQ(sheet.messageLabel()->text(), c.message);
    }
}

TEST(AddCustomFlagSheetTest, ReturnAddsOnlyAValidNameAndCancelAddsNothing)
{
    testing::ScopedTestHome home;
    // Parent of both sheets, which it deletes at the end of the test.
    QWidget host;
    Added added;
    // Captured by reference below, so the test can change the taken names while the sheet is open.
    QStringList existing{"--model"};
    auto* sheet = new AddCustomFlagSheet([&existing] { return existing; },
                                         [&added](const QString& name, bool text) {
                                             added.names.append(name);
                                             added.texts.append(text);
                                         },
                                         &host);
    sheet->open();
    EXPECT_TRUE(sheet->booleanChoice()->isChecked());
    EXPECT_TRUE(sheet->addButton()->isDefault());

    // "-x" lacks the second dash, so Return must neither add the name nor close the sheet.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("-x"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(added.names.isEmpty());

    sheet->nameField()->setText(QStringLiteral("--trailing "));
    // The catalog gained the name while the sheet was open: pressing Add checks again.
    existing.append(QStringLiteral("--trailing "));
    // A disabled button ignores click(), so it is enabled by force to make sure the click reaches
    // the sheet's own check.
    sheet->addButton()->setEnabled(true);
    sheet->addButton()->click();
    EXPECT_TRUE(added.names.isEmpty());
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    existing.removeLast();
    // Two trailing blanks this time: setText() with an unchanged text emits no textChanged(), and
    // the button would stay disabled.
    sheet->nameField()->setText(QStringLiteral("--trailing  "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(added.names, QStringList{"--trailing  "});
    EXPECT_EQ(added.texts, QList<bool>{false});
    EXPECT_FALSE(sheet->isVisible());

    auto* second = new AddCustomFlagSheet([] { return QStringList(); },
                                          [&added](const QString& name, bool) { added.names.append(name); }, &host);
    second->open();
    // A valid name, so it is Escape and not the name check that keeps it from being added.
    QTest::keyClicks(second->nameField(), QStringLiteral("--x"));
    QTest::keyClick(second->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(added.names.size(), 1);
}

TEST(AddCustomEnvVarSheetTest, NamesAreTrimmedOfBlanksOnlyAndMatchedWhole)
{
    struct Case {
        QString typed;
        bool valid;
        QString message;
    };
    // Blanks alone get the pattern message, unlike an empty field. Letters are ASCII ones, so the
    // accented name fails. A tab, a no-break space and an em space at the ends are trimmed, which
    // makes the long blank-padded case valid as MY_VAR.
    const Case cases[] = {
        {"", false, ""},
        {"   ", false, kPattern},
        {"OPENCODE_MODELS_URL", false, kDuplicateVar},
        {"opencode_models_url", true, ""},
        {" OPENCODE_MODELS_URL", false, kPattern}, // duplicate once trimmed; the typed text is not
        {"1VAR", false, kPattern},
        {"MY-VAR", false, kPattern},
        {"MY.VAR", false, kPattern},
        {"MY VAR", false, kPattern},
        {QStringLiteral("CAF\u00C9"), false, kPattern},
        {"_", true, ""},
        {QStringLiteral("\t MY_VAR\u00A0\u2003"), true, ""},
        {"MY_VAR\n", false, kPattern}, // line breaks are not trimmed and never part of a name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        AddCustomEnvVarSheet sheet([] { return QStringList{"OPENCODE_MODELS_URL"}; }, [](const QString&) {});
        sheet.nameField()->setText(c.typed);
        EXPECT_EQ(sheet.isValid(), c.valid);
        EXPECT_EQ(sheet.addButton()->isEnabled(), c.valid);
        EXPECT_EQ(sheet.messageLabel()->text(), c.message);
    }
}

TEST(AddCustomEnvVarSheetTest, HandsOnTheTrimmedNameOnceAndReturnDoesNothingWhileInvalid)
{
    testing::ScopedTestHome home;
    QWidget host;
    QStringList added;
    auto* sheet = new AddCustomEnvVarSheet([] { return QStringList{"TAKEN"}; },
                                           [&added](const QString& name) { added.append(name); }, &host);
    sheet->open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Well formed but already taken, so the duplicate rule alone has to stop Return.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("TAKEN"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(added.isEmpty());

    sheet->nameField()->setText(QStringLiteral("  MY_VAR\t"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    // The leading spaces and the tab are gone, and a single entry shows that the name was handed
    // on once.
    EXPECT_EQ(added, QStringList{"MY_VAR"});
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
} // namespace zenquil
