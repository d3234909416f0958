/*
 * Covers how workspace services are swapped and put back. A full install replaces the set and
 * returns the previous one, with null fields turned into defaults that do nothing or read the
 * settings file; a scoped override touches just the fields it names. The tests install recording
 * doubles, drive them directly or through AppState, and compare pointers and counts to see which
 * service was reached. Because the set is shared, they end by restoring what they found.
 */
#include "Workspace/WorkspaceServices.h"

#include "Workspace/AppState.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Follows one field through three states: the original service, the recording double, and the
// default that a null brings.
TEST(WorkspaceServicesTest, InstallReturnsThePreviousServicesAndNullRestoresTheStandIn)
{
    const auto saver = std::make_shared<testing::RecordingSessionSaver>();
    WorkspaceServices::Set services = WorkspaceServices::current();
    services.sessionSaver = saver;
    const WorkspaceServices::Set before = WorkspaceServices::install(services);
    ASSERT_TRUE(before.sessionSaver);
    // If the double were already installed, the checks on the swap below would prove nothing.
    EXPECT_NE(before.sessionSaver, saver);
    EXPECT_EQ(WorkspaceServices::sessionSaver(), saver);

    AppState state;
    WorkspaceServices::sessionSaver()->save(state);
    EXPECT_EQ(saver->saves(), 1);

    services.sessionSaver = nullptr;
    // The returned set still holds the double, which shows that the null took effect only with
    // this call.
    EXPECT_EQ(WorkspaceServices::install(services).sessionSaver, saver);
    const std::shared_ptr<WorkspaceSessionSaver> fallback = WorkspaceServices::sessionSaver();
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback, saver);
    fallback->save(state); // does nothing, and does not reach the removed double
    EXPECT_EQ(saver->saves(), 1);
    WorkspaceServices::install(before);
}

TEST(WorkspaceServicesTest, StandInsAreNeverNullAndDoNothing)
{
    // An empty set has every field null, so each service asked for below must be a default.
    const WorkspaceServices::Set previous = WorkspaceServices::install({});
    ASSERT_TRUE(WorkspaceServices::notifications());
    ASSERT_TRUE(WorkspaceServices::credentials());
    ASSERT_TRUE(WorkspaceServices::pullRequests());
    const QUuid pane = QUuid::createUuid();
    WorkspaceServices::notifications()->removeDeliveredNotifications(pane);
    WorkspaceServices::credentials()->revoke(pane, std::nullopt, std::nullopt, std::nullopt);

    // A filled-in branch is passed so that the empty result comes from the service and not from
    // empty input.
    const QList<PullRequestTracker::BranchInfo> branches = {
        PullRequestTracker::BranchInfo{pane, "o", "r", "main", "p", QUuid::createUuid(), "t"}};
    // waitFor runs an event loop until the coroutine finishes, so the result can be checked in
    // place.
    EXPECT_TRUE(QCoro::waitFor(WorkspaceServices::pullRequests()->checkBranchesForResolvedPRs(branches, nullptr))
                    .isEmpty());
    EXPECT_FALSE(QCoro::waitFor(WorkspaceServices::pullRequests()->fetchBranch(QStringLiteral("/r"))));

    WorkspaceServices::install(previous);
}

// An override swaps only what it names, also inside another one, and every end puts back
// exactly what was there: the real relaunch support and the launch services included.
TEST(WorkspaceServicesTest, AScopedOverrideSwapsWhatItNamesAndRestoresEverything)
{
    const WorkspaceServices::Set before = WorkspaceServices::current();
    // The later comparisons would pass trivially on null pointers, so every field is required to
    // be set first.
    ASSERT_TRUE(before.notifications && before.credentials && before.sessionSaver && before.pullRequests
                && before.notificationSettings && before.monitors && before.agentControl && before.relaunch);
    const auto saver = std::make_shared<testing::RecordingSessionSaver>();
    const auto relaunch = std::make_shared<testing::RecordingPaneRelaunchSupport>();
    {
        // A null field in an override means "leave this service alone". In install the same null
        // means "use the default", so the two must not be mixed up.
        WorkspaceServices::ScopedOverride outer(WorkspaceServices::Set{.sessionSaver = saver});
        EXPECT_EQ(WorkspaceServices::sessionSaver(), saver);
        EXPECT_EQ(WorkspaceServices::notifications(), before.notifications);
        EXPECT_EQ(WorkspaceServices::monitors(), before.monitors);
        {
            // The inner override is built on top of the outer one, so both doubles are in force
            // inside this block.
            WorkspaceServices::ScopedOverride inner(WorkspaceServices::Set{.relaunch = relaunch});
            EXPECT_EQ(PaneRelaunchSupport::shared(), relaunch);
            EXPECT_EQ(WorkspaceServices::sessionSaver(), saver);
            AppState state;
            // This save runs under both overrides and must still reach the outer double; it is the
            // one save counted at the end.
            WorkspaceServices::sessionSaver()->save(state);
        }
        // Ending the inner override undoes its own swap and leaves the outer saver installed.
        EXPECT_EQ(PaneRelaunchSupport::shared(), before.relaunch);
        EXPECT_EQ(WorkspaceServices::sessionSaver(), saver);
    }
    EXPECT_EQ(saver->saves(), 1);
    const WorkspaceServices::Set after = WorkspaceServices::current();
    EXPECT_EQ(after.notifications, before.notifications);
    EXPECT_EQ(after.credentials, before.credentials);
    EXPECT_EQ(after.sessionSaver, before.sessionSaver);
    EXPECT_EQ(after.pullRequests, before.pullRequests);
    EXPECT_EQ(after.notificationSettings, before.notificationSettings);
    EXPECT_EQ(after.monitors, before.monitors);
    EXPECT_EQ(after.agentControl, before.agentControl);
    EXPECT_EQ(after.relaunch, before.relaunch);
}

// Returns whatever the test puts in config and counts the reads, so a test can tell whether a
// decision came from this source or from somewhere else.
class FixedNotificationSettings final : public NotificationSettingsSource {
public:
    // Empty stands for settings that can't be read, which the workspace treats as notifications
    // being on.
    std::optional<NotificationConfig> config;
    int reads = 0;
    std::optional<NotificationConfig> read() override
    {
        ++reads;
        return config;
    }
};

// The workspace asks the installed source at every use; without one it reads the file, and
// nothing readable counts as on.
TEST(WorkspaceServicesTest, PullRequestNotificationsFollowTheInstalledSettingsSource)
{
    // Gives the test a home without a settings file, so that the file-reading default finds
    // nothing later on.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    const QUuid paneID = QUuid::createUuid();
    const QUuid tabID = QUuid::createUuid();

    const auto source = std::make_shared<FixedNotificationSettings>();
    NotificationConfig off;
    off.isPRMergedNotificationsEnabled = false;
    source->config = off;
    WorkspaceServices::Set services = WorkspaceServices::current();
    services.notificationSettings = source;
    const WorkspaceServices::Set before = WorkspaceServices::install(services);
    ASSERT_TRUE(before.notificationSettings);

    AppState state;
    state.addPRMergedNotification(paneID, QStringLiteral("p"), tabID, QStringLiteral("t"), 7, QStringLiteral("x"));
    EXPECT_TRUE(state.notifications().isEmpty());
    // The notification was suppressed, yet the source was asked once, so the answer did come from
    // it.
    EXPECT_EQ(source->reads, 1);

    // The source stays installed but now has nothing to offer, so the same call that was
    // suppressed before adds a notification.
    source->config.reset();
    state.addPRMergedNotification(paneID, QStringLiteral("p"), tabID, QStringLiteral("t"), 7, QStringLiteral("x"));
    EXPECT_EQ(state.notifications().size(), 1);

    services.notificationSettings = nullptr;
    EXPECT_EQ(WorkspaceServices::install(services).notificationSettings, source);
    EXPECT_NE(WorkspaceServices::notificationSettings(), source);
    // The default source finds no file and returns nothing, which again has to count as on.
    EXPECT_FALSE(WorkspaceServices::notificationSettings()->read()) << "no file in the test home";
    // A new pane ID keeps this notification apart from the merged one already in the list.
    state.addPRClosedNotification(QUuid::createUuid(), QStringLiteral("p"), tabID, QStringLiteral("t"), 7, QStringLiteral("x"));
    EXPECT_EQ(state.notifications().size(), 2);
    // One read with the setting off and one with the config empty make two. The closed
    // notification adds none, because the source is no longer installed.
    EXPECT_EQ(source->reads, 2);
    WorkspaceServices::install(before);
}

} // namespace
} // namespace zenquil
