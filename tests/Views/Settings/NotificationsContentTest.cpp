/*
 * Exercises the notifications settings page against a real AppSettings and a settings writer,
 * inside a temporary home folder. A change travels from a click on the page, or from a direct
 * setter call, into the settings; the writer then stores it, and the test reads the raw bytes
 * back. Writing is deferred, so a test must call waitForWrites() before it looks at the file. The
 * cursor hook setting has one more step, a signal on the shared AppEvents object, which is checked
 * for its count and for its place after the write.
 */
#include "Views/Settings/NotificationsContent.h"

#include "Models/AppSettings.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/Settings/SegmentedPicker.h"
#include "Views/Settings/SettingRow.h"
#include "ReadOnlyAppFolder.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using testing::ScopedTestHome;

// Worked out on each call instead of being kept in a constant, so the path is asked for while the
// fixture's temporary home is in place.
QString notificationFile() { return SettingsPersistence::filePath(QString::fromLatin1(SettingsPersistence::notificationFile)); }

// The file as written: all nine keys, in their order.
QByteArray expectedFile(const AppSettings& s)
{
    // JSON needs the words true and false, and the arg() overload that takes several values
    // accepts strings only.
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // All nine markers are replaced in a single arg() call, in argument order, so the arguments
    // must stay in step with %1 to %9. The values are read at the moment of the call: call this
    // after the change under test, not before.
    return QStringLiteral("{\"sidebarSide\":\"%1\",\"isPriorityEnabled\":%2,\"isMacOSBannerEnabled\":%3,"
                          "\"isCursorHookAttentionEnabled\":%4,\"isPRMergedNotificationsEnabled\":%5,"
                          "\"isPRClosedNotificationsEnabled\":%6,\"alwaysShowNotificationsSidebar\":%7,"
                          "\"isClaudeStopNotificationEnabled\":%8,\"isOpencodeStopNotificationEnabled\":%9}")
        .arg(sidebarSideRawValue(s.notificationSidebarSide()), b(s.isPriorityNotificationsEnabled()),
             b(s.isMacOSBannerNotificationsEnabled()), b(s.isCursorNotificationHookAttentionEnabled()),
             b(s.isPRMergedNotificationsEnabled()), b(s.isPRClosedNotificationsEnabled()),
             b(s.alwaysShowNotificationsSidebar()), b(s.isClaudeStopNotificationEnabled()),
             b(s.isOpencodeStopNotificationEnabled()))
        .toUtf8();
}

// Members are destroyed in reverse order of declaration, so the home folder outlives the settings
// and the settings outlive the writer that follows them. Keep that order when adding members.
class NotificationsContentTest : public ::testing::Test {
public:
    // The page goes first, while the settings it refers to still exist. Events still queued are
    // then delivered before the members and the temporary home go away.
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents();
    }
    NotificationsContent& make()
    {
        // The callback captures the fixture and only counts its calls, so a test can tell that the
        // button asked for the system settings exactly once.
        page = std::make_unique<NotificationsContent>(settings, [this] { ++opened; });
        page->show();
        return *page;
    }
    QCheckBox* toggle(const char* name)
    {
        // EXPECT is used because ASSERT returns without a value and cannot compile in a function
        // that returns a pointer. A wrong name therefore records a failure and still hands null to
        // the caller.
        auto* found = page->findChild<QCheckBox*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QByteArray file() const { return testing::readFile(notificationFile()); }

    ScopedTestHome home;
    AppSettings settings;
    testing::ScopedSettingsWriter writer{settings};
    std::unique_ptr<NotificationsContent> page;
    int opened = 0;
};

// Eight of the nine settings are checkboxes. The ninth, the sidebar side, is a segmented picker
// and is tested separately.
const char* const kToggles[] = {
    "settings-macos-banner-notifications-toggle",    "settings-claude-stop-notification-toggle",
    "settings-cursor-notification-hook-toggle",      "settings-opencode-stop-notification-toggle",
    "settings-always-show-notifications-bar-toggle", "settings-priority-notifications-toggle",
    "settings-pr-merged-notifications-toggle",       "settings-pr-closed-notifications-toggle",
};

TEST_F(NotificationsContentTest, OpensOnTheDefaultsAndWritesNothing)
{
    make();
    // Runs whatever opening the page has queued, so that the check for a missing file comes after
    // that work.
    QCoreApplication::sendPostedEvents();
    for (const char* name : kToggles) {
        ASSERT_NE(toggle(name), nullptr);
        EXPECT_TRUE(toggle(name)->isChecked()) << name;
        EXPECT_TRUE(toggle(name)->text().isEmpty()) << name;
    }
    auto* side = page->findChild<SegmentedPicker*>(QStringLiteral("settings-sidebar-side"));
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->currentTag(), QStringLiteral("left"));
    EXPECT_EQ(side->width(), 120);
    EXPECT_FALSE(QFile::exists(notificationFile()));
    // No row shows a default.
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("Default:"))) << label->text().toStdString();
    // The banner row is the only one that is not a settings row on the card.
    EXPECT_EQ(qobject_cast<SettingRow*>(page->bannerRow()), nullptr);
    // Nine settings less the banner one leaves eight rows: seven toggles and the sidebar side.
    EXPECT_EQ(page->findChildren<SettingRow*>().size(), 8);
}

// Whatever changes one of the nine settings, this page or anything else, the whole file is written.
TEST_F(NotificationsContentTest, EveryChangeWritesAllNineKeysInOrder)
{
    make();
    // The spy has to exist before the first click, since it records only signals sent after its
    // creation.
    QSignalSpy cursorAnnounced(&AppEvents::shared(), &AppEvents::zenquilCursorNotificationSettingChanged);
    for (const char* name : kToggles) {
        SCOPED_TRACE(name);
        // Without this the file of the previous round would still be there, and a missing write
        // could go unnoticed.
        QFile::remove(notificationFile());
        toggle(name)->click();
        writer.waitForWrites();
        EXPECT_FALSE(toggle(name)->isChecked());
        // Clicks add up over the loop. After the third round the banner, Claude and cursor values
        // are all false, and the expected bytes follow because they are built from the live
        // settings.
        EXPECT_EQ(file(), expectedFile(settings));
    }
    EXPECT_FALSE(settings.isPRClosedNotificationsEnabled());
    EXPECT_FALSE(settings.isMacOSBannerNotificationsEnabled());
    // Eight toggles were clicked but only the cursor one announces itself, hence one signal.
    EXPECT_EQ(cursorAnnounced.count(), 1);

    page->findChild<SegmentedPicker*>(QStringLiteral("settings-sidebar-side"))->segment(QStringLiteral("right"))->click();
    EXPECT_EQ(settings.notificationSidebarSide(), SidebarSide::Right);
    writer.waitForWrites();
    EXPECT_TRUE(file().startsWith("{\"sidebarSide\":\"right\""));

    // At this point every toggle is off and the side is Right, so each setter below is a real
    // change and must cause a write. The cursor setting is left out, which keeps the signal count
    // at one.
    const struct {
        const char* name;
        std::function<void(AppSettings&)> change;
    } elsewhere[] = {
        {"side", [](AppSettings& s) { s.setNotificationSidebarSide(SidebarSide::Left); }},
        {"banner", [](AppSettings& s) { s.setIsMacOSBannerNotificationsEnabled(true); }},
        {"claude", [](AppSettings& s) { s.setIsClaudeStopNotificationEnabled(true); }},
        {"opencode", [](AppSettings& s) { s.setIsOpencodeStopNotificationEnabled(true); }},
        {"always", [](AppSettings& s) { s.setAlwaysShowNotificationsSidebar(true); }},
        {"priority", [](AppSettings& s) { s.setIsPriorityNotificationsEnabled(true); }},
        {"merged", [](AppSettings& s) { s.setIsPRMergedNotificationsEnabled(true); }},
        {"closed", [](AppSettings& s) { s.setIsPRClosedNotificationsEnabled(true); }},
    };
    for (const auto& c : elsewhere) {
        SCOPED_TRACE(c.name);
        QFile::remove(notificationFile());
        c.change(settings);
        writer.waitForWrites();
        EXPECT_EQ(file(), expectedFile(settings));
    }
    // The setters bypassed the page, so these two checks show that its controls follow the
    // settings.
    EXPECT_TRUE(toggle("settings-macos-banner-notifications-toggle")->isChecked());
    EXPECT_EQ(page->findChild<SegmentedPicker*>(QStringLiteral("settings-sidebar-side"))->currentTag(), QStringLiteral("left"));
    EXPECT_EQ(cursorAnnounced.count(), 1);

    // Twice in one turn: one write, of the first value.
    QSignalSpy written(&writer.writer(), &SettingsWriter::written);
    // Priority is on again after the table above, so the clicks take it to false and back to true
    // before any event is handled. The file was not removed this time, so the spy is what proves
    // that one write took place.
    toggle("settings-priority-notifications-toggle")->click();
    toggle("settings-priority-notifications-toggle")->click();
    writer.waitForWrites();
    EXPECT_EQ(written.count(), 1);
    EXPECT_TRUE(settings.isPriorityNotificationsEnabled());
    EXPECT_EQ(file(), expectedFile(settings));
}

// Observers of the signal may read the file, so it must already hold the new value when they are
// called. A failed write must not swallow the signal.
TEST_F(NotificationsContentTest, TheCursorAnnouncementFollowsTheWriteEvenWhenItFails)
{
    make();
    // The optional separates a signal that never came from one that came while the file was empty
    // or absent.
    std::optional<QByteArray> seenByObserver;
    // The lambda reads the file during the signal itself, which captures what an observer would
    // find at that moment. It holds references to locals, so the connection is kept in order to be
    // cut at the end.
    const QMetaObject::Connection observer =
        QObject::connect(&AppEvents::shared(), &AppEvents::zenquilCursorNotificationSettingChanged,
                         [&] { seenByObserver = testing::readFile(notificationFile()); });
    toggle("settings-cursor-notification-hook-toggle")->click();
    writer.waitForWrites();
    ASSERT_TRUE(seenByObserver.has_value());
    EXPECT_TRUE(seenByObserver->contains("\"isCursorHookAttentionEnabled\":false"));
    EXPECT_EQ(*seenByObserver, expectedFile(settings));

    seenByObserver.reset();
    {
        // The folder is read-only until the closing brace. The wait belongs inside this block, or
        // the write could run after the folder has become writable again.
        testing::ReadOnlyAppFolder readOnly;
        ASSERT_TRUE(readOnly.ok());
        settings.setIsCursorNotificationHookAttentionEnabled(true);
        writer.waitForWrites();
    }
    EXPECT_TRUE(seenByObserver.has_value());
    // The failed write does not roll the setting back: the checkbox stays on.
    EXPECT_TRUE(toggle("settings-cursor-notification-hook-toggle")->isChecked());
    // The sender is shared and outlives this test, so a connection left behind would write into a
    // dead local at the next signal.
    QObject::disconnect(observer);
}

TEST_F(NotificationsContentTest, OpenNotificationSettingsChangesNothing)
{
    make();
    auto* open = page->findChild<QPushButton*>(QStringLiteral("settings-open-notification-settings-button"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(QFile::exists(notificationFile()));
    QStringList texts;
    // Collects the label texts of the banner row only, so the instruction must be found there and
    // not elsewhere on the page.
    for (QLabel* label : page->bannerRow()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("2. Find Zenquil in the list.")));
}

} // namespace
} // namespace zenquil
