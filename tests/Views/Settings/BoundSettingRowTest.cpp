/*
 * Checks that a settings row widget and the setting behind it stay in step in both directions, and
 * that the resulting write puts the expected bytes into the expected file. The fixture joins a
 * test home, the settings and a writer on them; rows come from the settings table by property name
 * or from a row built by hand. A parameterised test applies one user change per kind of control,
 * and the plain tests cover changes from code, equal values, the number range, an unknown property
 * and a read-only folder. Files and saved signals are compared after waitForWrites(), once the
 * writer has done its work.
 */
#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsTable.h"
#include "Views/Settings/BoundSettingRow.h"
#include "Views/Settings/SegmentedPicker.h"
#include "ReadOnlyAppFolder.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using testing::ScopedTestHome;
using Presentation = BoundSettingRow::Presentation;

// Asks SettingsPersistence for the path, so the bytes compared come from the very file the
// settings use.
QByteArray stored(const char* fileName)
{
    return testing::readFile(SettingsPersistence::filePath(QString::fromUtf8(fileName)));
}

// QDir::Files leaves out subfolders, and a folder that does not exist gives an empty list, so
// "nothing stored" also holds when the folder was never made.
QStringList filesInFolder()
{
    return QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files);
}

// The first member of each option is its tag, which is also the word stored: picking "close"
// writes "close" in quotes. The three descriptions differ, so the description label alone shows
// which option a row took as current.
Presentation exitBehaviorPresentation()
{
    Presentation p;
    p.title = QStringLiteral("When Process Exits");
    p.objectName = QStringLiteral("exit-picker");
    p.segmentObjectNamePrefix = QStringLiteral("exit-");
    p.options = {{QStringLiteral("prompt"), QStringLiteral("Show Prompt"), QStringLiteral("Prompt text.")},
                 {QStringLiteral("autoShell"), QStringLiteral("Open Shell"), QStringLiteral("Shell text.")},
                 {QStringLiteral("close"), QStringLiteral("Close Pane"), QStringLiteral("Close text.")}};
    return p;
}

// A number row made from a fixture row: the setting's own file is written all the same.
SettingsTableRow pollingRow()
{
    SettingsTableRow row{"prPollingIntervalSeconds", "test-polling.json", u"seconds", SettingsTableRow::Coding::Int,
                         qint64(60)};
    // Both bounds become the limits of the number field; a setting of 5 is shown as 15.
    row.minimum = 15;
    row.maximum = 3600;
    return row;
}

std::unique_ptr<BoundSettingRow> pollingRowOver(AppSettings& settings)
{
    // One static row serves every call and lives until the program ends, so no widget made from it
    // can outlast it.
    static const SettingsTableRow fixture = pollingRow();
    Presentation p;
    p.title = QStringLiteral("Interval");
    p.objectName = QStringLiteral("interval-field");
    return std::make_unique<BoundSettingRow>(settings, fixture, std::move(p));
}

// The members are public because the lambdas of the control cases, which stand outside the class,
// call tableRow() on the fixture.
class BoundSettingRowTest : public ::testing::Test {
public:
    std::unique_ptr<BoundSettingRow> tableRow(const char* property, Presentation p = {})
    {
        // Without a name of its own the control is called after the property. The control test
        // needs this, since it rejects an unnamed control.
        if (p.objectName.isEmpty())
            p.objectName = QString::fromLatin1(property);
        // forProperty() returns a plain pointer and the row has no parent here, so the unique_ptr
        // takes ownership. For a property outside the table the result is empty.
        return std::unique_ptr<BoundSettingRow>(BoundSettingRow::forProperty(settings, property, std::move(p)));
    }

    // Order matters: the home is in place before the settings are built, and the writer, which
    // works on the settings, is destroyed before them.
    ScopedTestHome home;
    AppSettings settings;
    testing::ScopedSettingsWriter writer{settings};
};

// One kind of control: how the user changes it, and what the setting and its file hold then.
struct ControlCase {
    // May hold spaces and commas; the suite turns them into underscores for the test name.
    const char* name;
    // Receives the settings as well as the fixture, because rows built by hand bypass tableRow()
    // and need the settings directly.
    std::function<std::unique_ptr<BoundSettingRow>(BoundSettingRowTest&, AppSettings&)> make;
    // Works on the control and not on the settings, so the change has to travel through the row.
    std::function<void(BoundSettingRow&)> userChange;
    // Tells whether the setting itself has the new value, apart from what reached the disk.
    std::function<bool(const AppSettings&)> changed;
    const char* fileName;
    // The whole expected content, compared byte for byte, so member order and escaping count too.
    const char* bytes;
    // The writes that followed: one, however many changes the turn made.
    int writes = 1;
};

// A stable name in test listings (the default prints the case's bytes).
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam() to the common fixture, which lets the cases use the same
// home, settings and writer as the plain tests.
class BoundSettingRowControlTest : public BoundSettingRowTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(BoundSettingRowControlTest, TheUserChangesTheSettingAndItsFileOnly)
{
    const ControlCase& c = GetParam();
    std::unique_ptr<BoundSettingRow> row = c.make(*this, settings);
    ASSERT_NE(row, nullptr);
    // Automation finds the control itself by name, also when it sits beside a label.
    QWidget* bound = row->toggle() ? static_cast<QWidget*>(row->toggle())
                     : row->numberField() ? static_cast<QWidget*>(row->numberField())
                     : row->textField() ? static_cast<QWidget*>(row->textField())
                     : row->segmentedPicker() ? static_cast<QWidget*>(row->segmentedPicker())
                                              : static_cast<QWidget*>(row->popUpPicker());
    // The chain above ends in popUpPicker(), so a row without any of the five controls arrives
    // here as null.
    ASSERT_NE(bound, nullptr);
    // Checked before the search, because findChild() takes a null name as a match for any child.
    EXPECT_FALSE(bound->objectName().isEmpty());
    EXPECT_EQ(row->findChild<QWidget*>(bound->objectName()), bound);
    // Building the row stores nothing.
    EXPECT_TRUE(filesInFolder().isEmpty());

    // Attached after the row is built, so the count covers just what the user's change sets off.
    QSignalSpy saved(row.get(), &BoundSettingRow::saved);
    c.userChange(*row);
    writer.waitForWrites();

    EXPECT_TRUE(c.changed(settings));
    EXPECT_EQ(stored(c.fileName), QByteArray(c.bytes));
    // Comparing the full listing also catches a write to some other file.
    EXPECT_EQ(filesInFolder(), QStringList{QString::fromUtf8(c.fileName)});
    // Has to stop the test on a mismatch, because the next line reads the first signal. The text
    // case types the ten characters of "/bin/fish " and still expects a single write.
    ASSERT_EQ(saved.count(), c.writes);
    EXPECT_TRUE(saved.at(0).at(0).toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoundSettingRowControlTest,
    ::testing::Values(
        ControlCase{"switch",
                    [](BoundSettingRowTest& t, AppSettings&) { return t.tableRow("autoSetSessionName"); },
                    [](BoundSettingRow& r) { r.toggle()->click(); },
                    [](const AppSettings& s) { return !s.autoSetSessionName(); }, SettingsPersistence::sessionNameFile,
                    "false"},
        ControlCase{"switch in a two-member file",
                    [](BoundSettingRowTest& t, AppSettings&) { return t.tableRow("hideNotificationSidebarWhileFocused"); },
                    [](BoundSettingRow& r) { r.toggle()->click(); },
                    [](const AppSettings& s) { return !s.hideNotificationSidebarWhileFocused(); },
                    SettingsPersistence::focusModeFile,
                    R"({"tabSwitchBehavior":"rememberFocus","hideNotificationSidebar":false})"},
        ControlCase{"text, stored at each keystroke and written once",
                    [](BoundSettingRowTest& t, AppSettings&) { return t.tableRow("preferredShell"); },
                    [](BoundSettingRow& r) { QTest::keyClicks(r.textField(), QStringLiteral("/bin/fish ")); },
                    [](const AppSettings& s) { return s.preferredShell() == QStringLiteral("/bin/fish "); },
                    SettingsPersistence::shellFile, R"({"preferredShell":"\/bin\/fish "})"},
        ControlCase{"segmented choice",
                    [](BoundSettingRowTest& t, AppSettings&) { return t.tableRow("exitBehavior", exitBehaviorPresentation()); },
                    [](BoundSettingRow& r) { r.segmentedPicker()->segment(QStringLiteral("close"))->click(); },
                    [](const AppSettings& s) { return s.exitBehavior() == ExitBehavior::Close; },
                    SettingsPersistence::exitBehaviorFile, R"("close")"},
        ControlCase{"pop-up choice beside its label",
                    [](BoundSettingRowTest& t, AppSettings&) {
                        // No object name is given, so tableRow() fills in
                        // "worktreeCleanupBehavior".
                        Presentation p;
                        p.choiceStyle = BoundSettingRow::ChoiceStyle::PopUp;
                        // Puts a label next to the picker, the layout in which the control must
                        // still be found under its own name.
                        p.showsControlLabel = true;
                        return t.tableRow("worktreeCleanupBehavior", p);
                    },
                    [](BoundSettingRow& r) {
                        // QComboBox emits activated() for a pick by the user and not for
                        // setCurrentIndex(), so the signal is sent by hand after the index is
                        // moved.
                        r.popUpPicker()->setCurrentIndex(2);
                        emit r.popUpPicker()->activated(2);
                    },
                    [](const AppSettings& s) { return s.worktreeCleanupBehavior() == WorktreeCleanupBehavior::Delete; },
                    SettingsPersistence::worktreeCleanupFile, R"("delete")"},
        ControlCase{"switch of a file that holds more than table rows",
                    [](BoundSettingRowTest&, AppSettings& s) {
                        // This row is described by hand instead of being looked up. Its file also
                        // holds a branch name, and the expected bytes show that switching
                        // isEnabled leaves "branchName":"main" in place.
                        Presentation p;
                        p.objectName = QStringLiteral("default-branch-toggle");
                        return std::make_unique<BoundSettingRow>(
                            s,
                            SettingsTableRow{"isDefaultBranchEnabled", SettingsPersistence::defaultBranchFile,
                                             u"isEnabled", SettingsTableRow::Coding::Bool, true},
                            p);
                    },
                    [](BoundSettingRow& r) { r.toggle()->click(); },
                    [](const AppSettings& s) { return !s.isDefaultBranchEnabled(); },
                    SettingsPersistence::defaultBranchFile, R"({"isEnabled":false,"branchName":"main"})"},
        ControlCase{"number from a row outside the table",
                    [](BoundSettingRowTest&, AppSettings& s) { return pollingRowOver(s); },
                    [](BoundSettingRow& r) {
                        // 90 lies within 15 to 3600, so the field takes it unchanged. The expected
                        // bytes use the key intervalSeconds although the row says "seconds", and
                        // the other members of the file keep their values.
                        r.numberField()->setValue(90);
                    },
                    [](const AppSettings& s) { return s.prPollingIntervalSeconds() == 90; },
                    SettingsPersistence::prPollingFile,
                    R"({"intervalSeconds":90,"timeoutSeconds":15,"backgroundRefreshEnabled":true,)"
                    R"("backgroundIntervalSeconds":60})"}),
    [](const ::testing::TestParamInfo<ControlCase>& info) {
        // Test names may hold letters, digits and underscores, so "segmented choice" becomes
        // segmented_choice. Two names that differ just in punctuation would collide.
        std::string name;
        // The cast matters because isalnum() is undefined for negative values, which a plain char
        // can have.
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(BoundSettingRowTest, FollowsAndWritesAChangeMadeElsewhere)
{
    // Three rows share one settings object, so each must react to its own property and ignore the
    // other two.
    const auto exit = tableRow("exitBehavior", exitBehaviorPresentation());
    const auto shell = tableRow("preferredShell");
    const auto toggle = tableRow("paneActivityIndicatorsEnabled");
    EXPECT_EQ(exit->segmentedPicker()->currentTag(), QStringLiteral("prompt"));
    EXPECT_EQ(exit->descriptionLabel()->text(), QStringLiteral("Prompt text."));

    // The setters are called on the settings directly; the widgets can learn of the change just
    // through the settings.
    settings.setExitBehavior(ExitBehavior::AutoShell);
    settings.setPreferredShell(QStringLiteral("/bin/bash"));
    settings.setPaneActivityIndicatorsEnabled(false);
    writer.waitForWrites();

    EXPECT_EQ(exit->segmentedPicker()->currentTag(), QStringLiteral("autoShell"));
    // The buttons are checked as well as the tag, since a picker could report the new tag while
    // the old segment still looks pressed.
    EXPECT_TRUE(exit->segmentedPicker()->segment(QStringLiteral("autoShell"))->isChecked());
    EXPECT_FALSE(exit->segmentedPicker()->segment(QStringLiteral("prompt"))->isChecked());
    EXPECT_EQ(exit->descriptionLabel()->text(), QStringLiteral("Shell text."));
    EXPECT_EQ(shell->textField()->text(), QStringLiteral("/bin/bash"));
    EXPECT_FALSE(toggle->toggle()->isChecked());
    EXPECT_EQ(stored(SettingsPersistence::exitBehaviorFile), QByteArray(R"("autoShell")"));
    // The JSON text writes each slash as \/, so "/bin/bash" appears in its escaped form.
    EXPECT_EQ(stored(SettingsPersistence::shellFile), QByteArray(R"({"preferredShell":"\/bin\/bash"})"));
    EXPECT_EQ(stored(SettingsPersistence::activityIndicatorFile), QByteArray(R"({"enabled":false})"));
}

TEST_F(BoundSettingRowTest, PickingTheSelectedCaseOrAnEqualValueWritesNothing)
{
    const auto exit = tableRow("exitBehavior", exitBehaviorPresentation());
    const auto polling = pollingRowOver(settings);
    // "prompt" is already the current choice, so this click changes nothing.
    exit->segmentedPicker()->segment(QStringLiteral("prompt"))->click();
    settings.setPrPollingIntervalSeconds(settings.prPollingIntervalSeconds());

    // Asked without waiting first: a write that had been queued by mistake would still be pending
    // here.
    EXPECT_FALSE(writer.writer().hasPendingWrites());
    // A second click on a checked segment must not uncheck it.
    EXPECT_TRUE(exit->segmentedPicker()->segment(QStringLiteral("prompt"))->isChecked());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(BoundSettingRowTest, ANumberIsShownWithinTheRowsRange)
{
    const auto polling = pollingRowOver(settings);
    EXPECT_EQ(polling->numberField()->minimum(), 15);
    EXPECT_EQ(polling->numberField()->maximum(), 3600);
    // Below the minimum of 15, so the field shows 15. The test looks at the field and makes no
    // claim about the number the setting holds.
    settings.setPrPollingIntervalSeconds(5);
    EXPECT_EQ(polling->numberField()->value(), 15);
}

TEST_F(BoundSettingRowTest, ThePropertyOutsideTheTableGivesNoRow)
{
    // The property name is looked up in the table, and a miss is reported as a null pointer and
    // not as an empty row.
    EXPECT_EQ(BoundSettingRow::forProperty(settings, "defaultScrollback", {}), nullptr);
}

TEST_F(BoundSettingRowTest, AReadOnlyFolderStillChangesTheSettingAndShowsNoError)
{
    const auto toggle = tableRow("continueOnRestart");
    QSignalSpy saved(toggle.get(), &BoundSettingRow::saved);
    {
        // The wait stands inside this block so that the write is attempted while the folder is
        // still held read-only.
        testing::ReadOnlyAppFolder readOnly;
        // Ends the test if the folder could not be prepared, since the write might then succeed
        // and the checks below would mean nothing.
        ASSERT_TRUE(readOnly.ok());
        toggle->toggle()->click();
        writer.waitForWrites();
    }

    EXPECT_FALSE(settings.continueOnRestart());
    EXPECT_FALSE(toggle->toggle()->isChecked());
    // The signal comes for a failed write as well, with false as its argument, while the setting
    // and the switch keep the new value.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_FALSE(saved.at(0).at(0).toBool());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

} // namespace
} // namespace zenquil
