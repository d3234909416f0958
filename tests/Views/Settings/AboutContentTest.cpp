/*
 * Feeds the about page from three sides and reads back what it shows and starts. A build
 * dictionary supplies the version and provenance, the fake detector sends update states, and the
 * app settings hold the reminder switch. Results are read from widgets found by object name, from
 * the log of calls made on the fake updates, and from the update-check file. Tests that need a
 * channel start the coordinator before they build the page, and the fake's clock stands in for the
 * real time so that relative ages come out exact.
 */
#include "Models/AppSettings.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "SettingsTestDoubles.h"
#include "Views/Settings/AboutContent.h"
#include "Views/Settings/DefaultValueLabel.h"
#include "Views/Settings/SettingRow.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::FakeUpdates;
using testing::ScopedTestHome;

// Forty digits, the length of a full commit id; the page cuts it to the first seven, 0123456.
const QString kCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// A complete build description apart from the commit date, so the date line stays hidden unless a
// test adds that key. Tests remove or replace single entries to get the incomplete variants.
QVariantMap buildDictionary(const QString& commit = kCommit)
{
    return {
        {QString::fromLatin1(BuildInfo::kShortVersionKey), QStringLiteral("1.4.2")},
        {QString::fromLatin1(BuildInfo::kSourceCommitKey), commit},
        {QString::fromLatin1(BuildInfo::kSourceBranchKey), QStringLiteral("main")},
    };
}

class AboutContentTest : public ::testing::Test {
protected:
    // The settings writer follows the settings from here on, as once the launch has read the files.
    void makePage(QVariantMap info = buildDictionary())
    {
        // Created with the first page only, so a test that builds several pages keeps one writer.
        // A setting changed before that first call is changed before the writer exists.
        if (!writer)
            writer = std::make_unique<testing::ScopedSettingsWriter>(appSettings);
        // The page reads the time through this callback, so ages are measured from the fake's
        // `now` and do not depend on how long the test takes.
        page = std::make_unique<AboutContent>(appSettings, *updates.coordinator, std::move(info),
                                              [this] { return updates.now; });
    }

    // Clicks need a laid-out page on screen.
    void showPage()
    {
        // Clicks are aimed at a widget's centre, which means something only once the layout has
        // given it a place.
        page->resize(676, 552);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // Whether the named widget is part of what the page shows.
    bool shown(const char* name) const
    {
        // Works on a page that was never shown, since isVisibleTo looks only at the widgets
        // between the two. A widget that does not exist counts as not shown, so the name must be
        // exact for a negative check to mean anything.
        QWidget* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(page.get());
    }
    QString text(const char* name) const
    {
        // Reads the label even when it is hidden, so visibility has to be checked separately with
        // shown().
        auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QCheckBox* reminder() const { return page->findChild<QCheckBox*>("settings-update-reminder-toggle"); }

    QString updateCheckPath() const { return SettingsPersistence::filePath(SettingsPersistence::updateCheckFile); }

    // Delivers the state of a finished check that brought an answer: no check running and no
    // failure set. The check time is 300 seconds before the fixed clock, which the page words as
    // "5 minutes ago".
    void found(const QString& version, bool available = true)
    {
        UpdateDetectorState state;
        state.updateAvailable = available;
        state.latestVersion = version;
        state.lastCheckedAt = updates.now.addingSeconds(-300);
        updates.detector->send(state);
    }

    // The members are destroyed in reverse order: the page goes first, then the writer, and only
    // then the updates and settings they were given. The test home outlives them all.
    ScopedTestHome home;
    AppSettings appSettings;
    FakeUpdates updates;
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    std::unique_ptr<AboutContent> page;
};

TEST_F(AboutContentTest, WithoutAChannelOnlyTheVersionShows)
{
    struct Case {
        const char* name;
        QVariant version;
        const char* line;
    };
    // An invalid variant stands for an absent key. The number 3 shows that a value of the wrong
    // type is treated like a missing one rather than printed.
    const Case cases[] = {
        {"text", QStringLiteral("1.4.2"), "Version 1.4.2"},
        {"missing", QVariant(), "Version unknown"},
        {"a number", 3, "Version unknown"},
    };
    for (const Case& c : cases) {
        QVariantMap info = buildDictionary();
        // Removed first and put back only if the case has a value, so "missing" really lacks the
        // key instead of holding an empty entry.
        info.remove(QString::fromLatin1(BuildInfo::kShortVersionKey));
        if (c.version.isValid())
            info.insert(QString::fromLatin1(BuildInfo::kShortVersionKey), c.version);
        // No channel was started, which is why the plain version section appears in place of the
        // build and updates sections.
        makePage(info);
        EXPECT_TRUE(shown("settings-about-version-section")) << c.name;
        EXPECT_EQ(text("settings-about-version"), c.line) << c.name;
        EXPECT_FALSE(shown("settings-about-build-section")) << c.name;
        EXPECT_FALSE(shown("settings-about-updates-section")) << c.name;
    }
    // The page itself starts nothing.
    EXPECT_TRUE(updates.log.isEmpty());
}

TEST_F(AboutContentTest, TheBuildSectionByChannelAndProvenance)
{
    struct Case {
        const char* name;
        const char* channel;
        QVariantMap info;
        const char* line;
        bool updates;
    };
    // Five characters, fewer than the seven a commit is cut to, so it has to appear whole.
    QVariantMap shortCommit = buildDictionary(QStringLiteral("abc12"));
    QVariantMap noProvenance = buildDictionary();
    // The commit stays in the dictionary: losing the branch alone is enough to fall back to the
    // version line.
    noProvenance.remove(QString::fromLatin1(BuildInfo::kSourceBranchKey));
    // The channel decides first: a release shows its version even when provenance keys are
    // present. An unknown channel still gets the build section, but no updates section.
    const Case cases[] = {
        {"source, long commit", "sourceMain", buildDictionary(), "Built from main @ 0123456", true},
        {"source, short commit", "sourceMain", shortCommit, "Built from main @ abc12", true},
        {"source without provenance", "sourceMain", noProvenance, "Version 1.4.2", true},
        {"release with provenance keys", "dmg", buildDictionary(), "Version 1.4.2", true},
        {"unknown", "unknown", buildDictionary(), "Version 1.4.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.startOn(c.channel);
        makePage(c.info);
        EXPECT_FALSE(shown("settings-about-version-section"));
        EXPECT_TRUE(shown("settings-about-build-section"));
        EXPECT_EQ(text("settings-about-build-line"), c.line);
        EXPECT_FALSE(shown("settings-about-commit-date"));
        EXPECT_EQ(shown("settings-about-updates-section"), c.updates);
        // Ends the channel so that the next case starts from a stopped coordinator.
        updates.coordinator->stop();
    }
}

TEST_F(AboutContentTest, TheCommitDateShowsAsARelativePhrase)
{
    QVariantMap info = buildDictionary();
    // 7260 seconds back, or two hours and one minute. The spare minute keeps the age clear of the
    // two-hour boundary, and the phrase drops it.
    info.insert(QString::fromLatin1(BuildInfo::kSourceCommitDateKey),
                updates.now.addingSeconds(-2 * 3600 - 60).toQDateTime().toString(Qt::ISODate));
    updates.startOn("sourceMain");
    makePage(info);
    EXPECT_TRUE(shown("settings-about-commit-date"));
    EXPECT_EQ(text("settings-about-commit-date"), "2 hours ago");
}

TEST_F(AboutContentTest, BeforeTheFirstCheckOnlyTheButtonAndTheReminderShow)
{
    updates.startOn("sourceMain");
    makePage();
    EXPECT_FALSE(shown("settings-about-latest"));
    EXPECT_FALSE(shown("settings-about-update-available-banner"));
    EXPECT_TRUE(shown("settings-check-for-updates-button"));
    EXPECT_FALSE(shown("settings-install-update-button"));
    EXPECT_TRUE(shown("settings-update-reminder-toggle"));
    auto* row = page->findChild<SettingRow*>("settings-about-reminder-row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), "Update Reminder");
    // The description depends on the channel; a release build has its own text, checked further
    // down.
    EXPECT_EQ(row->descriptionLabel()->text(), AboutContent::kSourceReminderDescription);
    ASSERT_NE(row->defaultValueLabel(), nullptr);
    EXPECT_EQ(row->defaultValueLabel()->text(), "Default: On");
    EXPECT_TRUE(reminder()->isChecked());
    EXPECT_EQ(reminder()->accessibleName(), "Update Reminder");
}

TEST_F(AboutContentTest, ASourceBuildShowsTheLatestCommitCutAndTheGitHint)
{
    updates.startOn("sourceMain");
    makePage();
    showPage();
    // The last digit 7 becomes f, giving a different commit with the same first seven digits. The
    // label looks just like the running build, so the banner has to follow the detector's flag and
    // not the shortened text.
    found(kCommit.chopped(1) + QLatin1Char('f'));
    EXPECT_TRUE(shown("settings-about-latest"));
    EXPECT_EQ(text("settings-about-latest-version"), "Latest main: 0123456");
    EXPECT_EQ(text("settings-about-last-checked"), "Checked 5 minutes ago");
    EXPECT_TRUE(shown("settings-about-update-available-banner"));
    EXPECT_EQ(text("settings-about-update-hint"), "Run git pull && make run to update.");
    // A source build is updated through git, so even with an update available there is nothing to
    // install from here.
    EXPECT_FALSE(shown("settings-install-update-button"));

    // The same commit as the build: still the latest block, no banner.
    found(kCommit, false);
    EXPECT_TRUE(shown("settings-about-latest"));
    EXPECT_FALSE(shown("settings-about-update-available-banner"));

    // Drops whatever the setup logged, so the comparison below sees only the click.
    updates.log.clear();
    QTest::mouseClick(button("settings-check-for-updates-button"), Qt::LeftButton);
    EXPECT_EQ(updates.log, QStringList({"check"}));
}

TEST_F(AboutContentTest, AReleaseBuildShowsTheWholeVersionAndOffersTheInstall)
{
    updates.startOn("dmg");
    makePage();
    showPage();
    EXPECT_EQ(page->findChild<SettingRow*>("settings-about-reminder-row")->descriptionLabel()->text(),
              AboutContent::kReleaseReminderDescription);
    EXPECT_FALSE(shown("settings-install-update-button"));

    // Longer than seven characters and with spaces, to show that the cut for commits is not
    // applied to release versions.
    found(QStringLiteral("2.0.1 (beta 3)"));
    EXPECT_EQ(text("settings-about-latest-version"), "Latest release: 2.0.1 (beta 3)");
    EXPECT_TRUE(shown("settings-about-update-available-banner"));
    EXPECT_EQ(text("settings-about-update-hint"), "Download and install the latest release.");
    // Stops the test if the button is hidden, since the click below relies on it being on screen.
    ASSERT_TRUE(shown("settings-install-update-button"));

    updates.log.clear();
    QTest::mouseClick(button("settings-install-update-button"), Qt::LeftButton);
    QTest::mouseClick(button("settings-check-for-updates-button"), Qt::LeftButton);
    EXPECT_EQ(updates.log, QStringList({"performUpdate", "check"}));

    // A check that finds nothing clears the version: no block, no banner, no install.
    UpdateDetectorState none;
    // Only the check time is set, so the version is empty. The latest block disappears although a
    // check did take place: it depends on the version, not on the time.
    none.lastCheckedAt = updates.now;
    updates.detector->send(none);
    EXPECT_FALSE(shown("settings-about-latest"));
    EXPECT_FALSE(shown("settings-about-update-available-banner"));
    EXPECT_FALSE(shown("settings-install-update-button"));
}

TEST_F(AboutContentTest, TheCheckButtonWaitsWhileACheckRuns)
{
    updates.startOn("sourceMain");
    makePage();
    UpdateDetectorState checking;
    checking.isChecking = true;
    updates.detector->send(checking);
    // Kept across both states, so the page has to update this button in place rather than build a
    // new one.
    QPushButton* check = button("settings-check-for-updates-button");
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(shown("settings-check-for-updates-progress"));
    // The label is emptied while the progress indicator shows, and comes back when the check ends.
    EXPECT_EQ(check->text(), QString());

    // A default state has no check running, which is all it takes to free the button.
    updates.detector->send(UpdateDetectorState{});
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(shown("settings-check-for-updates-progress"));
    EXPECT_EQ(check->text(), "Check for Updates");
}

TEST_F(AboutContentTest, AFailedCheckSaysWhyUntilACheckAnswers)
{
    updates.startOn("sourceMain");
    makePage();
    EXPECT_FALSE(shown("settings-about-check-failure"));
    UpdateDetectorState failed;
    // The detector supplies only the reason; the page puts "Update check failed: " in front of it.
    failed.lastCheckFailure = QStringLiteral("GitHub could not be reached: no route to host");
    updates.detector->send(failed);
    EXPECT_TRUE(shown("settings-about-check-failure"));
    EXPECT_EQ(text("settings-about-check-failure"), "Update check failed: GitHub could not be reached: no route to host");

    // A new check hides the old reason while it runs; one that answers clears it.
    failed.isChecking = true;
    // The state still carries the old reason, so it is the running check that hides the line, not
    // a cleared text.
    updates.detector->send(failed);
    EXPECT_FALSE(shown("settings-about-check-failure"));
    found(kCommit, false);
    EXPECT_FALSE(shown("settings-about-check-failure"));
}

// The main-branch detector skips its checks while the reminder is off: the button says so
// instead of doing nothing.
TEST_F(AboutContentTest, WithTheReminderOffASourceBuildOffersNoCheckAndSaysWhy)
{
    // Only the combination of a source build and a reminder that is off blocks the check; a
    // release build can check either way.
    const struct {
        const char* channel;
        bool reminder;
        bool canCheck;
    } cases[] = {
        {"sourceMain", true, true},
        {"sourceMain", false, false},
        {"dmg", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + (c.reminder ? ", reminder on" : ", reminder off"));
        // Set before the coordinator and the page start, so this tests the state a page opens in
        // and not its reaction to a change.
        appSettings.setUpdateReminderEnabled(c.reminder);
        updates.startOn(c.channel);
        makePage();
        EXPECT_EQ(button("settings-check-for-updates-button")->isEnabled(), c.canCheck);
        // The hint and a usable button exclude each other, so a disabled button never stands there
        // without a reason.
        EXPECT_EQ(shown("settings-about-check-hint"), !c.canCheck);
    }
}

TEST_F(AboutContentTest, TurningTheReminderOffWritesTheFileAndStopsTheCoordinator)
{
    updates.startOn("sourceMain");
    makePage();
    showPage();
    // Showing the switch writes nothing.
    EXPECT_FALSE(QFile::exists(updateCheckPath()));

    QTest::mouseClick(reminder(), Qt::LeftButton);
    // The write may still be pending after the click, so the file is read only once the writer has
    // finished.
    writer->waitForWrites();
    EXPECT_FALSE(appSettings.updateReminderEnabled());
    EXPECT_EQ(testing::readFile(updateCheckPath()), R"({"enabled":false})");
    // Readable and writable by the owner alone.
    EXPECT_EQ(testing::fileMode(updateCheckPath()), 0600);
    EXPECT_EQ(updates.coordinator->channel(), std::nullopt);
    EXPECT_EQ(updates.log.last(), "stop");
    // With the coordinator stopped there is no channel, and the page falls back to the same plain
    // version view as a build that never had one.
    EXPECT_TRUE(shown("settings-about-version-section"));
    EXPECT_FALSE(shown("settings-about-updates-section"));
}

TEST_F(AboutContentTest, TurningTheReminderOnWritesTheFileAndStartsACheck)
{
    appSettings.setUpdateReminderEnabled(false);
    updates.startOn("sourceMain");
    makePage();
    showPage();
    EXPECT_FALSE(reminder()->isChecked());
    // Starting the coordinator may have logged calls of its own, and the exact list below must
    // hold only those caused by the switch.
    updates.log.clear();

    QTest::mouseClick(reminder(), Qt::LeftButton);
    writer->waitForWrites();
    EXPECT_TRUE(appSettings.updateReminderEnabled());
    EXPECT_EQ(testing::readFile(updateCheckPath()), R"({"enabled":true})");
    // A fresh detector, started and checked at once.
    EXPECT_EQ(updates.log, QStringList({"stop", "create", "start", "check"}));
}

TEST_F(AboutContentTest, AChangeFromElsewhereIsSavedAndFollowedToo)
{
    updates.startOn("dmg");
    makePage();
    // Changed on the settings object and not through the switch, so the page, the writer and the
    // coordinator all have to pick it up from there.
    appSettings.setUpdateReminderEnabled(false);
    writer->waitForWrites();
    EXPECT_FALSE(reminder()->isChecked());
    EXPECT_EQ(testing::readFile(updateCheckPath()), R"({"enabled":false})");
    EXPECT_EQ(updates.coordinator->channel(), std::nullopt);

    // Without the switch on the page the settings writer still writes the change; the page
    // starts nothing.
    QFile::remove(updateCheckPath());
    updates.log.clear();
    appSettings.setUpdateReminderEnabled(true);
    writer->waitForWrites();
    // The earlier file was removed above, so this content can only come from the second change.
    EXPECT_EQ(testing::readFile(updateCheckPath()), R"({"enabled":true})");
    // Unlike a click on the switch, which logs stop, create, start and check, turning the setting
    // on from elsewhere leaves the coordinator stopped.
    EXPECT_TRUE(updates.log.isEmpty());
}

TEST_F(AboutContentTest, AFailedSaveStillStopsTheCoordinator)
{
    updates.startOn("sourceMain");
    makePage();
    showPage();
    // A folder where the file should be makes the write fail.
    ASSERT_TRUE(QDir().mkpath(updateCheckPath()));
    // No wait for the writer here, because neither check below depends on the file: the setting
    // changes in memory and the coordinator stops whether or not the save succeeds.
    QTest::mouseClick(reminder(), Qt::LeftButton);
    EXPECT_FALSE(appSettings.updateReminderEnabled());
    EXPECT_EQ(updates.coordinator->channel(), std::nullopt);
}

} // namespace
} // namespace zenquil
