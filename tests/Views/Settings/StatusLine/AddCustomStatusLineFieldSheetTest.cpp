/*
 * Tests the sheet that adds or edits a custom status line field, and the integer field it uses for
 * its intervals. The fixture builds the sheet with callbacks that record each saved field, each
 * availability question and each run request, and the tests then type and click as a user would.
 * The form is turned into a field by makeField. That result is what gets saved, and Run Now is
 * offered only while it still equals the stored field and the owner agrees. Each call of make
 * replaces the sheet, so widget pointers must be fetched again afterwards.
 */
#include "Views/Settings/StatusLine/AddCustomStatusLineFieldSheet.h"

#include "Models/AppSettings.h"
#include "Models/StatusLineConfig.h"
#include "Platform/Process/ShellResolver.h"
#include "Views/Settings/StatusLine/LocalizedIntegerField.h"
#include "Workspace/AppState.h"
#include "StatusLineSheetTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using test::requireChild;

// A complete and valid field. The line break at the end of the command and the choice of two
// harnesses are there to show that both survive a round trip through the form unchanged.
CustomStatusLineField savedField()
{
    CustomStatusLineField f;
    f.id = QStringLiteral("custom:0F8FAD5B-D9CB-469F-A165-70867728950E");
    f.label = QStringLiteral("Spend");
    f.sfSymbol = QStringLiteral("dollarsign.circle");
    f.command = QStringLiteral("cat ~/.spend\n");
    f.refreshIntervalSeconds = 30;
    f.timeoutSeconds = 10;
    f.supportedHarnesses = {Harness::Claude, Harness::Codex};
    return f;
}

// Keeps what the callbacks received across sheets. make does not clear these lists, so tests that
// loop clear saved themselves.
class FieldSheetTest : public ::testing::Test {
protected:
    // An empty editing value means a new field. Without withRunNow the handler stays an empty
    // function, which stands for an owner that offers no run at all, while available is the
    // owner's answer when asked.
    AddCustomStatusLineFieldSheet& make(std::optional<CustomStatusLineField> editing,
                                        bool withRunNow = true, bool available = true)
    {
        AddCustomStatusLineFieldSheet::RunNowHandler runNow;
        if (withRunNow) {
            runNow = [this](const QString& id) {
                runRequests << id;
                return runAnswer;
            };
        }
        // Assigning the new sheet destroys the previous one. The callbacks capture the fixture,
        // which outlives the sheet.
        sheet = std::make_unique<AddCustomStatusLineFieldSheet>(
            std::move(editing), runNow,
            [this, available](const CustomStatusLineField& f) {
                availabilityAsked << f;
                return available;
            },
            [this](const CustomStatusLineField& f) {
                saved << f;
                // Records whether the sheet is still open at the moment of saving, which cannot be
                // found out once the click has returned.
                openWhenSaved = sheet->isVisible();
            });
        // Opens the sheet without blocking; exec would wait here and the test could not go on.
        sheet->open();
        return *sheet;
    }

    // Looks in the current sheet at each call, so the helpers below keep working after make has
    // replaced it.
    template <typename T>
    T* w(const char* name) { return requireChild<T>(*sheet, QString::fromLatin1(name)); }
    QString text(const char* name) { return w<QLabel>(name)->text(); }
    // True only if the widget and all its parents are visible, so it needs the sheet to be open.
    bool shown(const char* name) { return w<QWidget>(name)->isVisible(); }
    QPushButton* saveButton() { return w<QPushButton>("custom-statusline-save-button"); }
    QPushButton* runNowButton() { return w<QPushButton>("custom-statusline-run-now-button"); }
    // A mouse click on a disabled button does nothing, so this goes the way a user would, unlike
    // calling the sheet's methods directly.
    void click(const char* name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }

    void typeLabel(const QString& s) { QTest::keyClicks(w<QLineEdit>("custom-statusline-label-field"), s); }
    // Inserts at the cursor as one edit and leaves the rest of the command in place, line breaks
    // included.
    void typeCommand(const QString& s) { w<QPlainTextEdit>("custom-statusline-command-field")->insertPlainText(s); }
    // Selects the old text first, so the first key replaces it and the form passes through each
    // partial value on the way.
    void retype(const char* fieldName, const QString& s)
    {
        auto* field = w<QLineEdit>(fieldName);
        field->selectAll();
        QTest::keyClicks(field, s);
    }

    std::unique_ptr<AddCustomStatusLineFieldSheet> sheet;
    QList<CustomStatusLineField> saved;
    QList<CustomStatusLineField> availabilityAsked;
    QStringList runRequests;
    // The text the next run request is answered with; no value stands for an owner that has
    // nothing to report.
    std::optional<QString> runAnswer;
    bool openWhenSaved = false;
};

// Checks each part of an untouched form: Add and Run Now are disabled, the intervals are 15 and 10
// seconds, and the harness choice covers all of them.
TEST_F(FieldSheetTest, ANewFieldStartsFromTheDefaults)
{
    make(std::nullopt);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(text("custom-statusline-sheet-title"), QStringLiteral("Add Custom Field"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Add"));
    EXPECT_TRUE(saveButton()->isDefault());
    // Add is the default button even while disabled, so Return has no effect until the form is
    // complete.
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_EQ(w<QPushButton>("custom-statusline-cancel-button")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(w<QLineEdit>("custom-statusline-label-field")->placeholderText(), QStringLiteral("Spend"));
    EXPECT_EQ(text("custom-statusline-icon-picker-text"), QStringLiteral("terminal"));
    EXPECT_EQ(w<QWidget>("custom-statusline-icon-picker")->accessibleDescription(), QStringLiteral("terminal"));
    EXPECT_FALSE(shown("custom-statusline-selected-icon-validation"));
    EXPECT_EQ(w<QLineEdit>("custom-statusline-refresh-field")->text(), QStringLiteral("15"));
    EXPECT_EQ(w<QLineEdit>("custom-statusline-timeout-field")->text(), QStringLiteral("10"));
    EXPECT_EQ(text("custom-statusline-harness-summary"), QStringLiteral("All harnesses"));
    EXPECT_FALSE(runNowButton()->isEnabled());
    EXPECT_TRUE(shown("custom-statusline-run-now-hint"));
    EXPECT_EQ(text("custom-statusline-run-now-hint"), QStringLiteral("Save the field before using Run Now."));
    EXPECT_FALSE(shown("custom-statusline-run-now-result-box"));
    // The help names the shell the runner really starts.
    EXPECT_TRUE(text("custom-statusline-command-help").startsWith(QStringLiteral("Runs via ") + ShellResolver::fallbackShell()
                                                                 + QStringLiteral(" -i -c in the pane's working directory.")));

    // Add stays disabled until both label and command hold more than blanks.
    typeLabel(QStringLiteral("  "));
    // The text builds up over these steps: the label goes from two blanks to "  x" and the command
    // from blanks to blanks followed by "date". The button turns on only with the last step, when
    // both hold something.
    typeCommand(QStringLiteral(" \t"));
    EXPECT_FALSE(saveButton()->isEnabled());
    typeLabel(QStringLiteral("x"));
    EXPECT_FALSE(saveButton()->isEnabled());
    typeCommand(QStringLiteral("date"));
    EXPECT_TRUE(saveButton()->isEnabled());
}

// Editing differs from adding in title, button text and starting values, and the form is valid
// from the start.
TEST_F(FieldSheetTest, EditingStartsFromTheSavedField)
{
    make(savedField());
    EXPECT_EQ(text("custom-statusline-sheet-title"), QStringLiteral("Edit Custom Field"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_EQ(w<QLineEdit>("custom-statusline-label-field")->text(), QStringLiteral("Spend"));
    EXPECT_EQ(w<QPlainTextEdit>("custom-statusline-command-field")->toPlainText(), QStringLiteral("cat ~/.spend\n"));
    EXPECT_EQ(text("custom-statusline-icon-picker-text"), QStringLiteral("dollarsign.circle"));
    EXPECT_EQ(w<QLineEdit>("custom-statusline-refresh-field")->text(), QStringLiteral("30"));
    EXPECT_EQ(text("custom-statusline-harness-summary"), QStringLiteral("2 selected"));
    // The form gives back exactly the field it was filled from. Run Now depends on this, since any
    // loss on the way would look like an unsaved change.
    EXPECT_EQ(sheet->makeField(savedField().id), savedField());
    EXPECT_FALSE(shown("custom-statusline-run-now-result-box"));
}

// Blanks here include tabs and the no-break space but not line breaks. The icon name is taken as
// stored, without trimming, so " terminal" is refused although "terminal" can be drawn.
TEST_F(FieldSheetTest, ValidityTrimsLabelAndCommandOfBlanksOnlyAndTakesTheIconAsStored)
{
    struct Case {
        const char* name;
        QString label;
        QString command;
        QString symbol;
        bool valid;
    };
    const QList<Case> cases{
        {"complete", QStringLiteral("Spend"), QStringLiteral("echo 1"), QStringLiteral("terminal"), true},
        {"blank label", QStringLiteral(" \t\u00A0 "), QStringLiteral("echo 1"), QStringLiteral("terminal"), false},
        {"blank command", QStringLiteral("Spend"), QStringLiteral(" \t "), QStringLiteral("terminal"), false},
        // Line breaks are not blanks here.
        {"command of line breaks", QStringLiteral("Spend"), QStringLiteral("\n\n"), QStringLiteral("terminal"), true},
        {"label of a line break", QStringLiteral("\n"), QStringLiteral("echo"), QStringLiteral("terminal"), true},
        {"no icon", QStringLiteral("Spend"), QStringLiteral("echo"), QString(), false},
        {"icon with a leading space", QStringLiteral("Spend"), QStringLiteral("echo"), QStringLiteral(" terminal"), false},
        {"icon we cannot draw", QStringLiteral("Spend"), QStringLiteral("echo"), QStringLiteral("sparkles"), false},
        {"uncurated icon we draw", QStringLiteral("Spend"), QStringLiteral("echo"), QStringLiteral("dial.high"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes three values of a field that is otherwise valid, so the result depends
        // on nothing else.
        CustomStatusLineField f = savedField();
        f.label = c.label;
        f.command = c.command;
        f.sfSymbol = c.symbol;
        saved.clear();
        make(f);
        EXPECT_EQ(sheet->isValid(), c.valid);
        EXPECT_EQ(saveButton()->isEnabled(), c.valid);
        // True for the empty name, the name with a leading space and "sparkles". The curated list
        // does not decide this: "dial.high" is outside it and still accepted.
        const bool iconMissing = !StatusLineConfig::isSFSymbolAvailable(c.symbol);
        EXPECT_EQ(shown("custom-statusline-selected-icon-validation"), iconMissing);
        if (iconMissing) {
            EXPECT_EQ(text("custom-statusline-selected-icon-validation"),
                      QStringLiteral("\u201C") + c.symbol
                          + QStringLiteral("\u201D is not an icon Zenquil can draw. Select a different icon."));
            // The picture falls back to the terminal icon while the text beside it keeps the
            // stored name, so the user sees which icon is at fault.
            EXPECT_EQ(w<QLabel>("custom-statusline-icon-picker-image")->property("symbol").toString(),
                      QStringLiteral("terminal"));
        }
        EXPECT_EQ(text("custom-statusline-icon-picker-text"), c.symbol);
        // Pressing the button, or Return, re-checks and does nothing while invalid.
        sheet->submit();
        // In a valid case submit has already saved and closed the sheet, so the count of 1 below
        // also proves that a second attempt adds nothing. In an invalid case neither attempt may
        // save or close.
        QTest::keyClick(w<QLineEdit>("custom-statusline-label-field"), Qt::Key_Return);
        EXPECT_EQ(saved.size(), c.valid ? 1 : 0);
        EXPECT_EQ(sheet->isVisible(), !c.valid);
    }
}

// The label is trimmed, but the command is kept to the last character, with its leading blanks,
// no-break space and line break, since those can matter to a shell.
TEST_F(FieldSheetTest, AddingSavesTheFormAsTypedWithAFreshId)
{
    // Ids are "custom:" followed by a UUID in capital letters.
    const QRegularExpression idForm(
        QStringLiteral("^custom:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QStringList ids;
    // Two rounds with the same input, so that the ids can be compared and shown to differ.
    for (int round = 0; round < 2; ++round) {
        saved.clear();
        make(std::nullopt);
        typeLabel(QStringLiteral("  Spend\t "));
        typeCommand(QStringLiteral("  cat\u00A0~/.spend \n"));
        // Zero and negative numbers go through as typed: the sheet does not limit them, so whoever
        // uses the saved field has to expect them.
        retype("custom-statusline-refresh-field", QStringLiteral("0"));
        retype("custom-statusline-timeout-field", QStringLiteral("-3"));
        click("custom-statusline-save-button");
        ASSERT_EQ(saved.size(), 1);
        EXPECT_TRUE(openWhenSaved) << "the owner gets the field before the sheet closes";
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        const CustomStatusLineField& f = saved.first();
        EXPECT_EQ(f.label, QStringLiteral("Spend"));
        EXPECT_EQ(f.command, QStringLiteral("  cat\u00A0~/.spend \n"));
        EXPECT_EQ(f.sfSymbol, QStringLiteral("terminal"));
        EXPECT_EQ(f.refreshIntervalSeconds, 0);
        EXPECT_EQ(f.timeoutSeconds, -3);
        EXPECT_EQ(f.supportedHarnesses, StatusLineConfig::allHarnesses());
        EXPECT_FALSE(f.needsPersistenceMigration);
        EXPECT_TRUE(idForm.match(f.id).hasMatch()) << f.id.toStdString();
        ids << f.id;
    }
    EXPECT_NE(ids.at(0), ids.at(1));
}

// An edit must keep the id, since that is how the owner finds the field to replace. Here just the
// label changes, and its trailing blank is dropped.
TEST_F(FieldSheetTest, SavingAnEditKeepsTheId)
{
    CustomStatusLineField stored = savedField();
    // Set on purpose: a field built by the sheet has this mark cleared, whatever the stored one
    // said.
    stored.needsPersistenceMigration = true;
    make(stored);
    retype("custom-statusline-label-field", QStringLiteral("Budget "));
    click("custom-statusline-save-button");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().id, stored.id);
    EXPECT_EQ(saved.first().label, QStringLiteral("Budget"));
    EXPECT_EQ(saved.first().command, stored.command);
    EXPECT_FALSE(saved.first().needsPersistenceMigration);
}

// Uses a valid field, so nothing but the cancelling itself keeps it from being saved. Escape and
// the button must end the same way.
TEST_F(FieldSheetTest, CancellingNeverSaves)
{
    for (bool escape : {false, true}) {
        saved.clear();
        make(savedField());
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            click("custom-statusline-cancel-button");
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
}

// Run Now needs a run handler, an availability hook and that hook's yes. If any of the three is
// absent the button stays off and the hint is shown.
TEST_F(FieldSheetTest, RunNowNeedsBothHooksAndTheOwnersConsent)
{
    const struct {
        const char* name;
        bool withRunNow;
        bool available;
        bool enabled;
    } cases[] = {
        {"both given, accepted", true, true, true},
        {"no run hook", false, true, false},
        {"owner refuses", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(savedField(), c.withRunNow, c.available);
        EXPECT_EQ(runNowButton()->isEnabled(), c.enabled);
        EXPECT_EQ(shown("custom-statusline-run-now-hint"), !c.enabled);
        // The text is set even while the hint is hidden, so it can be checked in each case. It
        // speaks of changes because a stored field is being edited.
        EXPECT_EQ(text("custom-statusline-run-now-hint"), QStringLiteral("Save changes before using Run Now."));
    }
    // No availability hook at all.
    sheet = std::make_unique<AddCustomStatusLineFieldSheet>(
        savedField(), [](const QString&) { return std::optional<QString>(); }, nullptr, nullptr);
    // Asked directly, since this sheet is not opened. A null hook counts as a refusal and must not
    // be called.
    EXPECT_FALSE(sheet->canRunNow());
}

// Run Now acts on the stored field, so it is allowed just as long as saving the form would produce
// that same field. Changing a value and changing it back must therefore turn the button on again.
TEST_F(FieldSheetTest, RunNowFollowsWhetherTheFormStillEqualsTheSavedField)
{
    make(savedField());
    ASSERT_TRUE(runNowButton()->isEnabled());
    EXPECT_EQ(availabilityAsked.last(), savedField());

    // 11 against the stored 10 seconds is enough of a difference; typing 10 again removes it.
    retype("custom-statusline-timeout-field", QStringLiteral("11"));
    EXPECT_FALSE(runNowButton()->isEnabled());
    EXPECT_TRUE(shown("custom-statusline-run-now-hint"));
    EXPECT_EQ(text("custom-statusline-run-now-hint"), QStringLiteral("Save changes before using Run Now."));
    // The owner is asked about the saved field, not the form.
    EXPECT_EQ(availabilityAsked.last().timeoutSeconds, 10);
    retype("custom-statusline-timeout-field", QStringLiteral("10"));
    EXPECT_TRUE(runNowButton()->isEnabled());
    EXPECT_FALSE(shown("custom-statusline-run-now-hint"));

    // Blanks around the label are no change: saving trims them.
    typeLabel(QStringLiteral(" "));
    EXPECT_TRUE(runNowButton()->isEnabled());
    // Unlike the label, the command is not trimmed, so one extra blank counts as a change until
    // Backspace removes it.
    typeCommand(QStringLiteral(" "));
    EXPECT_FALSE(runNowButton()->isEnabled());
    QTest::keyClick(w<QPlainTextEdit>("custom-statusline-command-field"), Qt::Key_Backspace);
    EXPECT_TRUE(runNowButton()->isEnabled());

    // The harness picker's changes count at once.
    click("custom-statusline-harness-menu");
    auto* cursor = requireChild<QCheckBox>(*sheet, QStringLiteral("custom-statusline-harness-cursor"));
    // Clicks near the left edge, where the box is drawn. A check box reacts only within its
    // indicator and text, and the middle of a wide one may lie outside both.
    QTest::mouseClick(cursor, Qt::LeftButton, {}, QPoint(6, cursor->height() / 2));
    // Claude and Codex were chosen before, so adding Cursor makes three. The second click takes it
    // out again and the form equals the stored field once more.
    EXPECT_EQ(text("custom-statusline-harness-summary"), QStringLiteral("3 selected"));
    EXPECT_EQ(w<QWidget>("custom-statusline-harness-menu")->accessibleDescription(), QStringLiteral("3 selected"));
    EXPECT_FALSE(runNowButton()->isEnabled());
    QTest::mouseClick(cursor, Qt::LeftButton, {}, QPoint(6, cursor->height() / 2));
    EXPECT_TRUE(runNowButton()->isEnabled());
    click("custom-statusline-harness-done-button");

    // A stored label with blanks at its ends never equals what this sheet would save.
    CustomStatusLineField padded = savedField();
    // The form would save "Spend", which differs from the stored " Spend", so the button is off
    // before anything has been touched.
    padded.label = QStringLiteral(" Spend");
    make(padded);
    EXPECT_FALSE(runNowButton()->isEnabled());
}

// The handler gets the id of the stored field. An answer without a value is shown as a fixed
// sentence, and any text is shown as it is.
TEST_F(FieldSheetTest, RunNowShowsTheOwnersAnswerUntilTheNextRun)
{
    make(savedField());
    runAnswer = std::nullopt;
    click("custom-statusline-run-now-button");
    EXPECT_EQ(runRequests, QStringList{savedField().id});
    EXPECT_TRUE(shown("custom-statusline-run-now-result-box"));
    EXPECT_EQ(text("custom-statusline-run-now-result"), QStringLiteral("No matching saved panes."));

    runAnswer = QStringLiteral("Started in 2 panes.");
    click("custom-statusline-run-now-button");
    EXPECT_EQ(text("custom-statusline-run-now-result"), QStringLiteral("Started in 2 panes."));

    // Editing disables the button but keeps the answer on show.
    retype("custom-statusline-refresh-field", QStringLiteral("31"));
    // Called directly to pass by the disabled button: the method has to check for itself. The
    // count stays at 2, from the two clicks above, and the old answer stays.
    sheet->runNow();
    EXPECT_EQ(runRequests.size(), 2);
    EXPECT_EQ(text("custom-statusline-run-now-result"), QStringLiteral("Started in 2 panes."));
}

// Connects the sheet to a real AppState instead of the recorded answer, to check that the two fit
// together when there is no pane to run in.
TEST_F(FieldSheetTest, RunNowThroughAWorkspaceWithoutPanes)
{
    AppState appState;
    AppSettings settings;
    sheet = std::make_unique<AddCustomStatusLineFieldSheet>(
        savedField(),
        [&](const QString& id) {
            return std::optional<QString>(appState.runSavedStatusLineFieldNow(id, std::nullopt, settings));
        },
        [](const CustomStatusLineField&) { return true; }, nullptr);
    sheet->open();
    click("custom-statusline-run-now-button");
    EXPECT_EQ(text("custom-statusline-run-now-result"), QStringLiteral("No matching saved panes."));
}

// The search text is trimmed before it is used, so "  dial.high " is stored as "dial.high".
TEST_F(FieldSheetTest, ChoosingAnExactIconInThePickerStoresTheTrimmedName)
{
    make(savedField());
    click("custom-statusline-icon-picker");
    // Both pointers are kept and used again after the picker has closed, so the popover must be
    // hidden and reused, not built anew.
    auto* search = requireChild<QLineEdit>(*sheet, QStringLiteral("custom-statusline-icon-search-field"));
    auto* popover = requireChild<QWidget>(*sheet, QStringLiteral("custom-statusline-icon-picker-popover"));
    ASSERT_TRUE(popover->isVisible());
    search->setText(QStringLiteral("  dial.high "));
    QTest::mouseClick(requireChild<QPushButton>(*sheet, QStringLiteral("custom-statusline-use-exact-symbol-button")),
                      Qt::LeftButton);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(text("custom-statusline-icon-picker-text"), QStringLiteral("dial.high"));
    // The id passed in plays no part here; the call just reads the icon from the form.
    EXPECT_EQ(sheet->makeField(QString()).sfSymbol, QStringLiteral("dial.high"));
    // The icon now differs from the stored "dollarsign.circle", so the form holds an unsaved
    // change.
    EXPECT_FALSE(runNowButton()->isEnabled());

    // Reopening starts from an empty search again.
    click("custom-statusline-icon-picker");
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(search->text(), QString());
}

// A single harness is shown by its name, except Shell, which is counted. "All harnesses" needs the
// exact full set: adding Shell to the four named ones gives "5 selected".
TEST(AddCustomStatusLineFieldSheet, HarnessSummary)
{
    const struct {
        HarnessSet set;
        const char* summary;
    } cases[] = {
        {StatusLineConfig::allHarnesses(), "All harnesses"},
        {{Harness::Claude}, "Claude Code"},
        {{Harness::Codex}, "Codex"},
        {{Harness::Cursor}, "Cursor"},
        {{Harness::OpenCode}, "OpenCode"},
        {{Harness::Codex, Harness::Cursor}, "2 selected"},
        {{}, "0 selected"},
        {{Harness::Shell}, "1 selected"},
        {{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode, Harness::Shell}, "5 selected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddCustomStatusLineFieldSheet::harnessSelectionSummary(c.set).toStdString(), c.summary);
}

// While the field has focus its text belongs to the user, and just the value follows along. The
// text is put into the locale's form when editing ends or when the value or locale is set without
// focus.
TEST(LocalizedIntegerField, ReadsAndWritesTheLocaleAndLeavesFocusedTextAlone)
{
    LocalizedIntegerField field(1234567);
    field.setLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(field.text(), QStringLiteral("1.234.567"));
    // The field has to be shown in an active window to take the focus, and the rule about focused
    // text depends on that.
    field.show();
    field.activateWindow();
    field.setFocus();
    QList<qint64> edits;
    QObject::connect(&field, &LocalizedIntegerField::valueEdited, [&edits](qint64 v) { edits << v; });

    // The cases run in order and share one value: "abc" cannot be read, so it leaves the -3 of the
    // case before. In the long row of nines 18 digits still fit into 64 bits and the 19th goes
    // past 9223372036854775807, so the value stays at 18 nines.
    const struct {
        const char* typed;
        qint64 value;
        bool emits;
    } cases[] = {
        {"2.500", 2500, true},
        {"-3", -3, true},
        {"abc", -3, false},
        // Each keystroke reads the text so far; the one that overflows changes nothing.
        {"99999999999999999999", 999999999999999999, true},
        {"0015", 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Selecting the old text makes the first key replace it, so each case starts from an empty
        // field.
        field.selectAll();
        edits.clear();
        QTest::keyClicks(&field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field.value(), c.value);
        EXPECT_EQ(!edits.isEmpty(), c.emits);
        if (c.emits) {
            // Each readable step may report a value, so just the last one is compared.
            EXPECT_EQ(edits.last(), c.value);
        }
        EXPECT_EQ(field.text(), QString::fromLatin1(c.typed)) << "never rewritten while typing";
    }
    // Sent by hand in place of Return or a loss of focus. The text "0015" is then rewritten as
    // "15".
    emit field.editingFinished();
    EXPECT_EQ(field.text(), QStringLiteral("15"));

    // Focus has to go first, or the new value and locale would leave the visible text as it is.
    field.clearFocus();
    field.setValue(4000);
    field.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(field.text(), QStringLiteral("4,000"));
}

} // namespace
} // namespace zenquil
