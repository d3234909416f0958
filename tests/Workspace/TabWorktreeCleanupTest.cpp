/*
 * Runs worktree cleanup against a real repository and checks both the disk and git's own list of
 * worktrees. The fixture gives a pane ownership of one worktree; the tests then change the pane,
 * the folder or the settings, wait for the cleanup coroutine, and look at its outcome. Setup
 * itself uses git, so the tests that expect an empty gitCommands() rely on that list leaving out
 * what the fixture's helper runs.
 */
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitTestSupport.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::awaitVoid;

// A clone with one managed worktree ("wt" on branch "wt") made by real git.
class TabWorktreeCleanupTest : public testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        app = makeRepository();
        tab = Tab::create(Uuid::create(), QStringLiteral("App"), app);
        // This path and the relative one given to git below must name the same folder, or the pane
        // would own a folder that git doesn't list.
        managedFolder = Tab::worktreeDirectoryURL(app, QStringLiteral("wt"));
        QDir().mkpath(app + QStringLiteral("/.zenquil"));
        git(app, {"worktree", "add", "-q", "-b", "wt", ".zenquil/worktrees/wt"});
        pane = testing::addPane(tab, QStringLiteral("wt"), Harness::Claude, managedFolder);
        // The addPane helper leaves this flag alone, and cleanup does nothing for a pane without
        // it.
        pane->setWorktreeIsManaged(true);
    }
    // Matches the path as a substring of the whole listing, so one worktree's path must not be the
    // start of another's in the same test.
    bool listed(const QString& folder) { return git(app, {"worktree", "list", "--porcelain"}).contains(folder); }

    QString app;
    QString managedFolder;
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Pane> pane;
};

// Each case takes a pane that qualifies for cleanup and breaks one condition, so the skip can only
// come from that change. A skip ends without an error, unlike the refusal of a folder outside the
// managed root.
TEST_F(TabWorktreeCleanupTest, OnlyAManagedPaneWithAnExistingFolderRunsGit)
{
    struct Case {
        const char* name;
        std::function<void(Pane&)> change;
    };
    const std::vector<Case> cases{
        {"not managed", [](Pane& p) { p.setWorktreeIsManaged(false); }},
        {"no folder", [](Pane& p) { p.setWorktreeDirectory(std::nullopt); }},
        {"folder gone", [this](Pane& p) { p.setWorktreeDirectory(managedFolder + QStringLiteral("-gone")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pane for each case keeps one case's change out of the next.
        auto other = testing::addPane(tab, QStringLiteral("other"), Harness::Claude, managedFolder);
        other->setWorktreeIsManaged(true);
        c.change(*other);
        const testing::Outcome<bool> outcome = awaitVoid(tab->cleanupWorktree(other, options()));
        EXPECT_FALSE(outcome.error) << outcome.errorText().toStdString();
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(gitCommands().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(managedFolder));
}

TEST_F(TabWorktreeCleanupTest, ACleanWorktreeIsRemovedAndADirtyOneIsReportedToTheCaller)
{
    // A worktree taken over from outside the managed folder and chosen to be managed is the
    // pane's to remove as well.
    const QString external = path(QStringLiteral("taken-over"));
    git(app, {"worktree", "add", "-q", "-b", "taken-over", external});
    auto takenOver = testing::addPane(tab, QStringLiteral("taken-over"), Harness::Claude, external);
    takenOver->setWorktreeIsManaged(true);

    struct Case {
        const char* name;
        std::shared_ptr<Pane> pane;
        QString folder;
    };
    const std::vector<Case> cases{
        {"in the managed folder", pane, managedFolder},
        {"taken over from outside", takenOver, external},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // README is tracked, and git won't remove a worktree with a modified tracked file unless
        // it is forced.
        testing::writeFile(c.folder + QStringLiteral("/README"), "changed\n");
        const testing::Outcome<bool> refused = awaitVoid(tab->cleanupWorktree(c.pane, options()));
        ASSERT_TRUE(refused.errorAs<GitCommandError>()) << refused.errorText().toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.folder));
        EXPECT_TRUE(listed(c.folder));
        bool recorded = false;
        for (const auto& span : writtenSpans()) {
            // The path has to match as well, so that a span about the other case's folder can't
            // satisfy this one.
            if (span.name == QStringLiteral("tab.worktree.remove_failed")
                && span.attributes.value("path").toString() == c.folder) {
                recorded = true;
                EXPECT_FALSE(span.attributes.value("error").toString().isEmpty());
            }
        }
        EXPECT_TRUE(recorded);

        // Dropping the edit makes the worktree clean again, so the same call with the same pane
        // now succeeds.
        git(c.folder, {"checkout", "--", "README"});
        const testing::Outcome<bool> removed = awaitVoid(tab->cleanupWorktree(c.pane, options()));
        EXPECT_FALSE(removed.error) << removed.errorText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.folder));
        EXPECT_FALSE(listed(c.folder));
    }
    // Never forced.
    EXPECT_FALSE(gitCommands().join('\n').contains("--force"));
}

// Passes the folder directly, with no pane to vouch for it. That is the difference from the
// taken-over worktree, which also lies outside but is removed through its managed pane.
TEST_F(TabWorktreeCleanupTest, AFolderOutsideTheManagedRootIsRefusedWithoutGit)
{
    const QString outside = path(QStringLiteral("elsewhere"));
    QDir().mkpath(outside);
    const testing::Outcome<bool> outcome = awaitVoid(tab->cleanupManagedWorktree(outside, options()));
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(gitCommands().isEmpty());
}

TEST_F(TabWorktreeCleanupTest, ClosingATabLeavesEveryManagedWorktreeWhateverTheSetting)
{
    testing::ScopedWorkspaceDoubles doubles;
    AppSettings settings;
    // Delete is the setting under which a removal would be expected, so it is the telling one to
    // close the tab with.
    settings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete);
    pane->setAppSettings(&settings);
    AppState state;
    state.setTabs({tab});
    state.setActiveTabID(tab->id());

    state.closeTab(tab);
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(managedFolder));
    // The folder and git's record are checked separately, since either could go without the other.
    EXPECT_TRUE(listed(managedFolder));
    EXPECT_TRUE(gitCommands().isEmpty());
}

} // namespace
} // namespace zenquil
