/*
 * Runs the whole settings page on real settings objects and a settings writer, then checks both
 * the values in memory and the exact contents of the files. An edit goes from widget to settings
 * to writer, so waitForWrites() must come before a file is read. Changes made directly on the
 * settings travel the other way, and a replaced layout reaches the widgets only once posted events
 * are delivered. The tests start with none of the three files present, so a file that exists later
 * was written during the test.
 */
#include "Views/Settings/StatusLine/StatusLineContent.h"

#include "Models/AppSettings.h"
#include "Models/StatusLineConfig.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/Uuid.h"
#include "Views/Settings/SettingRow.h"
#include "Views/Settings/StatusLine/SecondsField.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"
#include "Workspace/AppState.h"
#include "../ReadOnlyAppFolder.h"
#include "StatusLineSheetTestSupport.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using test::requireChild;
using testing::ScopedTestHome;

// Returns the raw bytes, so tests can check key order and formatting too. The seconds test counts
// on an absent file reading as empty.
QByteArray statusLineStored(const char* fileName)
{
    return testing::readFile(SettingsPersistence::filePath(QString::fromUtf8(fileName)));
}
bool exists(const char* fileName) { return QFile::exists(SettingsPersistence::filePath(QString::fromUtf8(fileName))); }

class StatusLineContentTest : public ::testing::Test {
public:
    // Files left behind would make every later check for a written or missing file meaningless, so
    // the test stops here if there are any.
    void SetUp() override
    {
        for (const char* file : {SettingsPersistence::statusLineFile, SettingsPersistence::prPollingFile,
                                 SettingsPersistence::prTrackingFile})
            ASSERT_FALSE(exists(file));
    }
    // The page goes first because it works on appState and settings. Events still queued are then
    // delivered while those members exist, instead of after they are gone.
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents();
    }
    // Replaces an earlier page, so a loop can start each case with fresh fields.
    StatusLineContent& make()
    {
        page = std::make_unique<StatusLineContent>(appState, settings);
        page->resize(700, 900);
        page->show();
        return *page;
    }
    template <typename T>
    T* w(const QString& name) { return requireChild<T>(*page, name); }
    QLineEdit* field(const char* name) { return w<QLineEdit>(QString::fromLatin1(name)); }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The home comes before everything that may read or write in it, and the writer comes
    // after the settings it serves.
    ScopedTestHome home;
    AppState appState;
    AppSettings settings;
    testing::ScopedSettingsWriter writer{settings};
    std::unique_ptr<StatusLineContent> page;
};

TEST_F(StatusLineContentTest, ShowingThePageWritesNothing)
{
    make();
    // Delivers what the page may have queued for itself while being built, so that a delayed save
    // would show up in the checks below.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(exists(SettingsPersistence::statusLineFile));
    EXPECT_FALSE(exists(SettingsPersistence::prPollingFile));
    EXPECT_FALSE(exists(SettingsPersistence::prTrackingFile));
    EXPECT_EQ(field("settings-pr-polling-interval-field")->text(), QStringLiteral("30"));
    EXPECT_EQ(field("settings-pr-request-timeout-field")->text(), QStringLiteral("15"));
    EXPECT_EQ(field("settings-pr-background-interval-field")->text(), QStringLiteral("60"));
}

// Each accepted edit stores the value, raised to the field's floor; a change writes all four values.
TEST_F(StatusLineContentTest, SecondsFieldsAcceptSignedDigitsOnlyAndRaiseToTheFloor)
{
    // Polling and background intervals have a floor of 15 and the timeout one of 5, so "7" is
    // stored as 15 and "-3" as 5. The largest 64-bit number is taken and one more is refused,
    // while the smallest one is valid and is raised to 15. Spaces, units, separators and digits
    // outside ASCII are refused.
    const struct {
        const char* field;
        const char* text;
        std::optional<qint64> stored; // none: refused, nothing written
        // False marks text that is valid but equals the stored value. It has the same outcome as
        // refused text: no file.
        bool changes = true;
    } cases[] = {
        {"settings-pr-polling-interval-field", "7", 15},
        {"settings-pr-polling-interval-field", "45", 45},
        {"settings-pr-polling-interval-field", "+20", 20},
        {"settings-pr-polling-interval-field", "30", 30, false}, // equal to the stored value: nothing to write
        {"settings-pr-polling-interval-field", "9223372036854775807", 9223372036854775807LL},
        {"settings-pr-polling-interval-field", "9223372036854775808", std::nullopt},
        {"settings-pr-polling-interval-field", "-9223372036854775808", 15},
        {"settings-pr-request-timeout-field", "0", 5},
        {"settings-pr-request-timeout-field", "-3", 5},
        {"settings-pr-background-interval-field", "1", 15},
        {"settings-pr-polling-interval-field", " 20", std::nullopt},
        {"settings-pr-polling-interval-field", "20s", std::nullopt},
        {"settings-pr-polling-interval-field", "1.5", std::nullopt},
        {"settings-pr-polling-interval-field", "abc", std::nullopt},
        {"settings-pr-polling-interval-field", "+", std::nullopt},
        {"settings-pr-polling-interval-field", "1,000", std::nullopt},
        {"settings-pr-polling-interval-field", "\xd9\xa3", std::nullopt}, // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <" + c.text + ">");
        // Puts back the values that the previous case changed, so each case starts from 30, 15 and
        // 60.
        settings.setPrPollingIntervalSeconds(30);
        settings.setPrRequestTimeoutSeconds(15);
        settings.setPrBackgroundPollingIntervalSeconds(60);
        // The resets above can cause a write themselves. It has to finish before the file is
        // removed, or it could bring the file back and look like a write made by the edit.
        writer.waitForWrites();
        QFile::remove(SettingsPersistence::filePath(SettingsPersistence::prPollingFile));
        make();
        QLineEdit* edit = field(c.field);
        // One edit holding the whole text, as a paste gives.
        edit->setText(QString::fromUtf8(c.text));
        // setText doesn't send textEdited, which Qt keeps for changes made by the user, so the
        // signal is sent by hand.
        emit edit->textEdited(edit->text());
        writer.waitForWrites();
        const QByteArray file = statusLineStored(SettingsPersistence::prPollingFile);
        if (!c.stored || !c.changes) {
            EXPECT_TRUE(file.isEmpty());
            EXPECT_EQ(settings.prPollingIntervalSeconds(), 30);
            EXPECT_EQ(settings.prRequestTimeoutSeconds(), 15);
            continue;
        }
        // The text stays as typed while editing; ending the edit shows the stored value.
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
        const qint64 polling = settings.prPollingIntervalSeconds();
        const qint64 timeout = settings.prRequestTimeoutSeconds();
        const qint64 background = settings.prBackgroundPollingIntervalSeconds();
        const qint64 got = QString::fromLatin1(c.field) == "settings-pr-polling-interval-field" ? polling
                           : QString::fromLatin1(c.field) == "settings-pr-request-timeout-field" ? timeout
                                                                                                  : background;
        EXPECT_EQ(got, *c.stored);
        // Typing "0" for the timeout, for example, must give 30, 5, true and 60, all in one
        // record. The text is compared exactly, so 9223372036854775807 has to appear with all its
        // digits, which a double could not keep.
        EXPECT_EQ(file, QStringLiteral("{\"intervalSeconds\":%1,\"timeoutSeconds\":%2,\"backgroundRefreshEnabled\":true,"
                                       "\"backgroundIntervalSeconds\":%3}")
                            .arg(polling)
                            .arg(timeout)
                            .arg(background)
                            .toUtf8());
        // Ending the edit replaces the typed text with the stored number: "7" turns into "15" and
        // "+20" into "20".
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), QString::number(got));
    }
}

// Shows why the floor must not be applied to the visible text while the user types.
TEST_F(StatusLineContentTest, TypingTowardsALargerNumberIsNeverRewrittenOnTheWay)
{
    make();
    QLineEdit* edit = field("settings-pr-polling-interval-field");
    edit->clear();
    // The keys give 1, 15 and 150 in turn, and the first is below the floor. If the field put 15
    // in its place at once, the next two keys would end in 1550.
    QTest::keyClicks(edit, QStringLiteral("150"));
    EXPECT_EQ(edit->text(), QStringLiteral("150"));
    EXPECT_EQ(settings.prPollingIntervalSeconds(), 150);

    // Emptied: nothing changes until editing ends, which shows the stored value again.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(settings.prPollingIntervalSeconds(), 150);
    emit edit->editingFinished();
    EXPECT_EQ(edit->text(), QStringLiteral("150"));

    // A change from elsewhere is shown while the field is not being edited.
    settings.setPrPollingIntervalSeconds(90);
    // The edit was ended just above, so the field is free to take the new value immediately.
    EXPECT_EQ(edit->text(), QStringLiteral("90"));
}

TEST_F(StatusLineContentTest, TheTrackingSwitchWritesTheBareLiteralAndAnnouncesEveryChange)
{
    make();
    // The sender is shared by the whole process, so the spy counts from this point on and the test
    // compares running totals.
    QSignalSpy announced(&AppEvents::shared(), &AppEvents::zenquilPRTrackingSettingChanged);
    auto* toggle = w<QCheckBox>(QStringLiteral("settings-pr-tracking-toggle"));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    writer.waitForWrites();
    EXPECT_FALSE(settings.githubPRTrackingEnabled());
    // The file holds only the JSON literal, without an object around it.
    EXPECT_EQ(statusLineStored(SettingsPersistence::prTrackingFile), QByteArray("false"));
    EXPECT_EQ(announced.count(), 1);

    // Also a change made elsewhere, and also when the folder cannot be written.
    {
        // The wait has to be inside this block, so that the attempt to write happens while the
        // folder is still read-only. The announcement must come in spite of the failure.
        testing::ReadOnlyAppFolder readOnly;
        ASSERT_TRUE(readOnly.ok());
        settings.setGithubPRTrackingEnabled(true);
        writer.waitForWrites();
    }
    EXPECT_EQ(announced.count(), 2);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(exists(SettingsPersistence::prTrackingFile));
    // Two changes in one turn: one write, announced once.
    toggle->click();
    // The switch goes from true to false and back, so the final value equals the first one. It is
    // written and announced all the same, and the count rises from 2 to 3, not to 4.
    toggle->click();
    writer.waitForWrites();
    EXPECT_EQ(statusLineStored(SettingsPersistence::prTrackingFile), QByteArray("true"));
    EXPECT_EQ(announced.count(), 3);
}

// Switching background refresh off makes its interval meaningless, so that row is disabled and
// faded, but the number is still saved.
TEST_F(StatusLineContentTest, BackgroundRefreshDimsItsIntervalAndSavesThePollingFile)
{
    make();
    SettingRow* row = page->backgroundIntervalRow();
    // The effect is fetched once and read again after the click, so the row has to keep the same
    // effect and change only its opacity.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);

    // A change made elsewhere is written too, in the same turn as the switch.
    settings.setPrBackgroundPollingIntervalSeconds(120);
    w<QCheckBox>(QStringLiteral("settings-pr-background-refresh-toggle"))->click();
    writer.waitForWrites();
    EXPECT_FALSE(settings.prBackgroundRefreshEnabled());
    EXPECT_FALSE(row->isEnabled());
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
    // One record carries both the new switch state and the interval 120 set just before it. The
    // polling interval and the timeout keep their defaults of 30 and 15.
    EXPECT_EQ(statusLineStored(SettingsPersistence::prPollingFile),
              QByteArray("{\"intervalSeconds\":30,\"timeoutSeconds\":15,\"backgroundRefreshEnabled\":false,"
                         "\"backgroundIntervalSeconds\":120}"));
}

TEST_F(StatusLineContentTest, LayoutChangesAreSavedAndShownByBothEditors)
{
    make();
    // A copy taken before the first click; the later checks count rows relative to it, whatever
    // the default layout has.
    const QList<StatusLineRow> before = settings.statusLineConfig().rows;
    ASSERT_FALSE(before.isEmpty());
    QTest::mouseClick(w<QToolButton>(QStringLiteral("settings-statusline-add-row-button")), Qt::LeftButton);
    ASSERT_EQ(settings.statusLineConfig().rows.size(), before.size() + 1);
    writer.waitForWrites();
    // Reads the file back through the parser and compares the whole layout, so a setting lost in
    // saving or loading is noticed.
    const std::optional<StatusLineConfig> saved = StatusLineConfig::fromJson(statusLineStored(SettingsPersistence::statusLineFile));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, settings.statusLineConfig());

    emit w<QComboBox>(QStringLiteral("settings-statusline-fact-style-picker"))->activated(0);
    writer.waitForWrites();
    EXPECT_EQ(StatusLineConfig::fromJson(statusLineStored(SettingsPersistence::statusLineFile))->factLabelStyle,
              FactLabelStyle::SymbolOnly);
    // The style was picked in one editor after the row had been added in the other. The row must
    // survive, which fails if an editor writes back an older layout of its own.
    EXPECT_EQ(settings.statusLineConfig().rows.size(), before.size() + 1);

    // A layout replaced elsewhere (an agent) is drawn on the next turn, by both editors.
    StatusLineConfig replaced = settings.statusLineConfig();
    replaced.rows = {StatusLineRow()};
    replaced.showPercentagesAsText = true;
    settings.setStatusLineConfig(replaced);
    // The first call delivers the queued update that redraws the layout, and the second destroys
    // widgets waiting for deletion. Old row titles could otherwise still be found and counted
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w<QCheckBox>(QStringLiteral("settings-statusline-percentages-text-toggle"))->isChecked());
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("settings-statusline-row-") + Uuid::format(replaced.rows[0].id)),
              nullptr);
    // Exactly one title is left, so the new row has replaced the earlier ones instead of being
    // added to them.
    EXPECT_EQ(page->rowsEditor()->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^settings-statusline-row-title-"))).size(), 1);
}

// A field can be run only while the copy in the settings equals the one in the sheet, since
// running works on the saved field.
TEST_F(StatusLineContentTest, RunNowRunsOnlyTheSavedFieldAndShowsTheWorkspacesSentence)
{
    // The id isn't set here; the button name below uses the one the field was created with.
    CustomStatusLineField spend;
    spend.label = QStringLiteral("Spend");
    spend.command = QStringLiteral("echo 1");
    StatusLineConfig config = settings.statusLineConfig();
    config.customFields = {spend};
    // Has to happen before the page is built, so that the field is listed and counts as saved.
    settings.setStatusLineConfig(config);
    make();

    QTest::mouseClick(w<QToolButton>(QStringLiteral("settings-statusline-custom-field-edit-") + spend.id), Qt::LeftButton);
    AddCustomStatusLineFieldSheet* sheet = page->rowsEditor()->customFieldSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->canRunNow());
    sheet->runNow();
    // This appState was given no panes, so the run finds nothing to start in. The workspace's own
    // sentence must come back unchanged, both as the stored result and in the label.
    EXPECT_EQ(sheet->runNowResult(), std::optional<QString>(QStringLiteral("No matching saved panes.")));
    EXPECT_EQ(requireChild<QLabel>(*sheet, QStringLiteral("custom-statusline-run-now-result"))->text(),
              QStringLiteral("No matching saved panes."));

    // The saved copy now differs from the one being edited: it cannot be run.
    config.customFields[0].timeoutSeconds = 99;
    settings.setStatusLineConfig(config);
    EXPECT_FALSE(sheet->canRunNow());
    // Opening the sheet and running the field saved no layout.
    EXPECT_FALSE(exists(SettingsPersistence::statusLineFile));
}

} // namespace
} // namespace zenquil
