/*
 * Tests settings storage that is driven by a table, where a row ties an AppSettings property to a
 * key in a JSON file, with its coding, default and limits. Saving and loading take a file name and
 * a list of rows, so the tests can pass a made-up file, the product's table with a row added, or
 * single lenient rows. The usual path is to write bytes, load them into fresh settings, compare
 * with defaults or with the settings that were saved, then save and look for a .rejected copy. The
 * last test checks the product's own table for consistency.
 */
#include "Platform/Settings/SettingsTable.h"

#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Settings/SettingsTestSupport.h"

#include <QSignalSpy>

namespace zenquil {
namespace {

using testing::defaultSettings;
using SettingsTableTest = testing::SettingsFilesTest;

// The tests below spell out the name of the rejected copy, which is this name plus .rejected, so
// the two have to change together.
constexpr const char* fixtureFile = "fixture-settings.json";

// A file the product does not have, made of rows alone: adding a setting is adding a row.
std::vector<SettingsTableRow> fixtureRows()
{
    // The value after the coding is the default. The flag after it says whether the key may be
    // missing, and for numbers the lower and upper limit follow: the interval defaults to 30, is
    // required and is held between 15 and 600.
    std::vector<SettingsTableRow> rows{
        {"debugModeEnabled", fixtureFile, u"debug", SettingsTableRow::Coding::Bool, false},
        {"prPollingIntervalSeconds", fixtureFile, u"interval", SettingsTableRow::Coding::Int, qint64(30), false, 15, 600},
        {"defaultBranch", fixtureFile, u"branch", SettingsTableRow::Coding::String, QStringLiteral("main")},
        SettingsTableRow::choice("exitBehavior", fixtureFile, u"exit", ExitBehavior::Prompt),
    };
    return rows;
}

TEST_F(SettingsTableTest, ANewFileOfRowsRoundTripsThroughItsBytes)
{
    const std::vector<SettingsTableRow> rows = fixtureRows();
    const auto written = defaultSettings();
    written->setDebugModeEnabled(true);
    written->setPrPollingIntervalSeconds(90);
    written->setDefaultBranch(QStringLiteral("trunk \"x\""));
    written->setExitBehavior(ExitBehavior::Close);
    ASSERT_TRUE(SettingsTable::save(fixtureFile, *written, rows));
    // Keys appear in the order of the rows, so moving a row changes the bytes of the file.
    EXPECT_EQ(readRaw(QString::fromUtf8(fixtureFile)),
              QByteArray(R"({"debug":true,"interval":90,"branch":"trunk \"x\"","exit":"close"})"));

    const auto loaded = defaultSettings();
    // The spy must exist before the load to see the change from Prompt to Close, which has to be
    // announced exactly once.
    QSignalSpy exitChanged(loaded.get(), &AppSettings::exitBehaviorChanged);
    SettingsTable::load(fixtureFile, *loaded, rows);
    EXPECT_TRUE(testing::differingSettings(*written, *loaded).isEmpty());
    EXPECT_EQ(exitChanged.count(), 1);
}

TEST_F(SettingsTableTest, LoadingClampsAndABadFileChangesNothingAndIsKept)
{
    const std::vector<SettingsTableRow> rows = fixtureRows();
    writeRaw(QString::fromUtf8(fixtureFile), R"({"debug":true,"interval":2,"branch":"b","exit":"close"})");
    auto settings = defaultSettings();
    SettingsTable::load(fixtureFile, *settings, rows);
    // A number out of range is corrected rather than refused: 2 becomes 15 and the other members
    // still load.
    EXPECT_EQ(settings->prPollingIntervalSeconds(), 15);
    EXPECT_EQ(settings->exitBehavior(), ExitBehavior::Close);

    // Most of these carry valid members next to the bad one, such as "debug":true and an interval
    // of 40. If loading applied rows one at a time, those would show up as differences from the
    // defaults.
    const QByteArray cases[] = {
        R"({"debug":true,"interval":40,"branch":"b","exit":"Close"})", // a near miss of a case
        R"({"debug":true,"interval":40,"branch":"b"})",                // a required key missing
        R"({"debug":"yes","interval":40,"branch":"b","exit":"close"})", // a wrong type
        R"(["not", "an", "object"])",
        "{",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Forgets the refusal from the previous case, so that the copy checked below comes from
        // this one.
        SettingsPersistence::resetRejectedFilesForTesting();
        writeRaw(QString::fromUtf8(fixtureFile), bytes);
        settings = defaultSettings();
        SettingsTable::load(fixtureFile, *settings, rows);
        EXPECT_TRUE(testing::differingSettings(*defaultSettings(), *settings).isEmpty());
        // Saving still succeeds after a refused load, and it is this step that leaves the copy
        // behind. Comparing its bytes tells it apart from a copy made for an earlier case.
        ASSERT_TRUE(SettingsTable::save(fixtureFile, *settings, rows));
        EXPECT_EQ(readRaw(QStringLiteral("fixture-settings.json.rejected")), bytes);
    }
}

TEST_F(SettingsTableTest, ALenientMemberFallsBackAloneAndNeverRejectsTheFile)
{
    // Both rows are otherwise required. Setting lenient afterwards is the only difference from the
    // fixture rows, so the results below come from that flag.
    SettingsTableRow exit = SettingsTableRow::choice("exitBehavior", fixtureFile, u"exit", ExitBehavior::Prompt);
    exit.lenient = true;
    SettingsTableRow interval{"prPollingIntervalSeconds", fixtureFile, u"interval", SettingsTableRow::Coding::Int,
                              qint64(30), false, 15, 600};
    interval.lenient = true;
    const std::vector<SettingsTableRow> rows{exit, interval};

    struct Case {
        const char* bytes;
        ExitBehavior exit;
        qint64 interval;
    };
    // Each member is judged alone: "Close" falls back to Prompt while the 90 beside it is kept.
    // Clamping still comes before falling back, so 9000 gives the limit of 600 and not the default
    // of 30, whereas the string "90" gives 30.
    const Case cases[] = {
        {R"({"exit":"close","interval":90})", ExitBehavior::Close, 90},
        {R"({"exit":"Close","interval":90})", ExitBehavior::Prompt, 90},
        {R"({"exit":null,"interval":"90"})", ExitBehavior::Prompt, 30},
        {R"({"exit":3,"interval":9000})", ExitBehavior::Prompt, 600},
        {R"({})", ExitBehavior::Prompt, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SettingsPersistence::resetRejectedFilesForTesting();
        writeRaw(QString::fromUtf8(fixtureFile), c.bytes);
        const auto settings = defaultSettings();
        // Starts from a value that is neither the default nor in the file, so ending at Prompt
        // proves that the row's default is assigned and the old value is not merely kept.
        settings->setExitBehavior(ExitBehavior::AutoShell);
        SettingsTable::load(fixtureFile, *settings, rows);
        EXPECT_EQ(settings->exitBehavior(), c.exit);
        EXPECT_EQ(settings->prPollingIntervalSeconds(), c.interval);
        ASSERT_TRUE(SettingsTable::save(fixtureFile, *settings, rows));
        // Checked after the save, because a refused file would be set aside only then.
        EXPECT_FALSE(exists(QStringLiteral("fixture-settings.json.rejected")));
    }

    // Only a document that is no object at all is refused.
    SettingsPersistence::resetRejectedFilesForTesting();
    writeRaw(QString::fromUtf8(fixtureFile), R"(["close"])");
    const auto settings = defaultSettings();
    SettingsTable::load(fixtureFile, *settings, rows);
    EXPECT_TRUE(testing::differingSettings(*defaultSettings(), *settings).isEmpty());
    ASSERT_TRUE(SettingsTable::save(fixtureFile, *settings, rows));
    EXPECT_EQ(readRaw(QStringLiteral("fixture-settings.json.rejected")), QByteArray(R"(["close"])"));
}

TEST_F(SettingsTableTest, OneRowAddedToAnExistingFileRoundTripsBesideItsMembers)
{
    // The product's table plus one setting stored in the focus mode file.
    std::vector<SettingsTableRow> rows = SettingsTable::rows();
    // Works on a copy of the product's table, which itself stays unchanged. The closing true lets
    // the key be missing, and being last in the list puts the key last in the file.
    rows.push_back({"debugModeEnabled", SettingsPersistence::focusModeFile, u"fixtureDebug",
                    SettingsTableRow::Coding::Bool, false, true});
    const QString file = QString::fromUtf8(SettingsPersistence::focusModeFile);

    const auto written = defaultSettings();
    written->setDebugModeEnabled(true);
    written->setHideNotificationSidebarWhileFocused(false);
    ASSERT_TRUE(SettingsTable::save(SettingsPersistence::focusModeFile, *written, rows));
    EXPECT_EQ(readRaw(file),
              QByteArray(R"({"tabSwitchBehavior":"rememberFocus","hideNotificationSidebar":false,"fixtureDebug":true})"));

    const auto loaded = defaultSettings();
    QSignalSpy debugChanged(loaded.get(), &AppSettings::debugModeEnabledChanged);
    SettingsTable::load(SettingsPersistence::focusModeFile, *loaded, rows);
    EXPECT_TRUE(testing::differingSettings(*written, *loaded).isEmpty());
    EXPECT_EQ(debugChanged.count(), 1);

    // A file written before the row existed still loads, the new setting at its default.
    writeRaw(file, R"({"tabSwitchBehavior":"rememberFocus","hideNotificationSidebar":false})");
    const auto older = defaultSettings();
    SettingsTable::load(SettingsPersistence::focusModeFile, *older, rows);
    EXPECT_FALSE(older->debugModeEnabled());
    EXPECT_FALSE(older->hideNotificationSidebarWhileFocused());
}

TEST_F(SettingsTableTest, EveryRowNamesAPropertyAndItsDefaultIsTheFreshValue)
{
    const auto fresh = defaultSettings();
    for (const SettingsTableRow& row : SettingsTable::rows()) {
        SCOPED_TRACE(row.property);
        // Compares addresses, so the lookup must return this very element. Two rows for one
        // property would fail, since a lookup by name can find only one of them.
        ASSERT_EQ(SettingsTable::row(row.property), &row);
        // Keeps the default in the row and the initial value in AppSettings equal. They are stated
        // separately and could drift apart.
        EXPECT_EQ(SettingsTable::read(row, *fresh), row.defaultValue);
        if (row.coding == SettingsTableRow::Coding::Choice) {
            const QStringList choices = row.choices();
            EXPECT_TRUE(choices.contains(row.toRaw(row.defaultValue)));
            // Each spelling must survive the way to a value and back. Two spellings that led to
            // the same value would fail, because only one of them can be written for it.
            for (const QString& raw : choices)
                EXPECT_EQ(row.toRaw(row.fromRaw(raw)), raw);
        }
    }
}

} // namespace
} // namespace zenquil
