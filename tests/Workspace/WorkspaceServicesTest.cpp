#include "Workspace/WorkspaceServices.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(WorkspaceServicesTest, InstallReturnsThePreviousServiceAndNullRestoresTheStandIn)
{
    const auto saver = std::make_shared<testing::RecordingSessionSaver>();
    const std::shared_ptr<WorkspaceSessionSaver> standIn = WorkspaceServices::installSessionSaver(saver);
    ASSERT_TRUE(standIn);
    EXPECT_EQ(WorkspaceServices::sessionSaver(), saver);

    AppState state;
    WorkspaceServices::sessionSaver()->save(state);
    EXPECT_EQ(saver->saves(), 1);

    EXPECT_EQ(WorkspaceServices::installSessionSaver(nullptr), saver);
    const std::shared_ptr<WorkspaceSessionSaver> fallback = WorkspaceServices::sessionSaver();
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback, saver);
    fallback->save(state); // does nothing, and does not reach the removed double
    EXPECT_EQ(saver->saves(), 1);
    WorkspaceServices::installSessionSaver(standIn);
}

TEST(WorkspaceServicesTest, StandInsAreNeverNullAndDoNothing)
{
    const auto previousNotifications = WorkspaceServices::installNotifications(nullptr);
    const auto previousCredentials = WorkspaceServices::installCredentials(nullptr);
    const auto previousPullRequests = WorkspaceServices::installPullRequests(nullptr);
    ASSERT_TRUE(WorkspaceServices::notifications());
    ASSERT_TRUE(WorkspaceServices::credentials());
    ASSERT_TRUE(WorkspaceServices::pullRequests());
    const QUuid pane = QUuid::createUuid();
    WorkspaceServices::notifications()->removeDeliveredNotifications(pane);
    WorkspaceServices::credentials()->revoke(pane, std::nullopt, std::nullopt, std::nullopt);

    const QList<PullRequestTracker::BranchInfo> branches = {
        PullRequestTracker::BranchInfo{pane, "o", "r", "main", "p", QUuid::createUuid(), "t"}};
    EXPECT_TRUE(QCoro::waitFor(WorkspaceServices::pullRequests()->checkBranchesForResolvedPRs(branches, nullptr))
                    .isEmpty());
    EXPECT_FALSE(QCoro::waitFor(WorkspaceServices::pullRequests()->fetchBranch(QStringLiteral("/r"))));

    WorkspaceServices::installNotifications(previousNotifications);
    WorkspaceServices::installCredentials(previousCredentials);
    WorkspaceServices::installPullRequests(previousPullRequests);
}

} // namespace
} // namespace zenquil
