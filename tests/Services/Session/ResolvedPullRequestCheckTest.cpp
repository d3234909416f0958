#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/Git/GitTestSupport.h"
#include "Services/Session/ResolvedPullRequestCheck.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/PrivateFile.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Check = ResolvedPullRequestCheck;

// Answers every query with the pull requests set per branch name; records the queries.
class FakeTracker final : public PullRequestTracker {
public:
    QList<QList<BranchInfo>> queries;
    QMap<QString, PullRequest> byBranch;

    void subscribe(const Subscription&, PRDataHandler) override {}
    void unsubscribe(const QUuid&) override {}
    QCoro::Task<std::optional<QString>> fetchBranch(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(
        QList<BranchInfo> branches, std::shared_ptr<SpanHandle>) override
    {
        queries << branches;
        QList<std::pair<QUuid, PullRequest>> out;
        for (const BranchInfo& b : branches) {
            if (byBranch.contains(b.branch))
                out << std::pair{b.paneID, byBranch.value(b.branch)};
        }
        // An answer for a pane that is not among the candidates is ignored.
        out << std::pair{Uuid::create(), pullRequest("MERGED", 99)};
        co_return out;
    }

    static PullRequest pullRequest(const QString& state, qint64 number)
    {
        PullRequest pr;
        pr.number = number;
        pr.title = QStringLiteral("PR ") + QString::number(number);
        pr.state = state;
        return pr;
    }
};

class ResolvedPullRequestCheckTest : public testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        app = makeRepository();
        // A token in the remote URL must never reach a span.
        git(app, {"remote", "set-url", "origin", "https://user:s3cret-token@github.com/acme/widgets.git"});
        tab = Tab::create(Uuid::create(), QStringLiteral("App"), app);
        state.setTabs({tab});
    }
    // A worktree of the clone on a new branch, with a pane in it.
    std::shared_ptr<Pane> paneOnBranch(const QString& branch)
    {
        const QString folder = Tab::worktreeDirectoryURL(app, branch);
        QDir().mkpath(app + QStringLiteral("/.zenquil"));
        git(app, {"worktree", "add", "-q", "-b", branch, ".zenquil/worktrees/" + branch});
        return testing::addPane(tab, branch, Harness::Claude, folder);
    }
    Check::Options options()
    {
        Check::Options o;
        o.tracker = tracker;
        o.tracing = &tracing;
        return o;
    }
    void run() { ASSERT_TRUE(testing::awaitVoid(Check::run(state, options())).value); }
    void writeSetting(const char* file, const QByteArray& json)
    {
        ASSERT_TRUE(PrivateFile::write(SettingsPersistence::appSupportDir() + "/" + file, json));
    }
    std::optional<testing::WrittenSpan> checkSpan()
    {
        for (const auto& span : writtenSpans())
            if (span.name == QStringLiteral("session.pr_check"))
                return span;
        return std::nullopt;
    }

    testing::ScopedWorkspaceDoubles doubles;
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>();
    QString app;
    std::shared_ptr<Tab> tab;
    AppState state;
};

TEST_F(ResolvedPullRequestCheckTest, MergedAndClosedPullRequestsBecomeNotificationsAndFlags)
{
    const auto merged = paneOnBranch("merged");
    const auto closed = paneOnBranch("closed");
    const auto open = paneOnBranch("open");
    const auto already = paneOnBranch("already");
    already->setIsMerged(true);
    testing::addPane(tab, "in-tab-folder", Harness::Claude); // runs in the tab's folder: never checked
    const auto detached = paneOnBranch("detached");
    git(detached->worktreeDirectory().value(), {"checkout", "-q", "--detach"});
    tracker->byBranch = {{"merged", FakeTracker::pullRequest("MERGED", 1)},
                         {"closed", FakeTracker::pullRequest("closed", 2)},
                         {"open", FakeTracker::pullRequest("OPEN", 3)}};
    merged->setName("renamed"); // the current name is used

    run();

    ASSERT_EQ(tracker->queries.size(), 1);
    QStringList branches;
    for (const auto& b : tracker->queries[0]) {
        branches << b.branch;
        EXPECT_EQ(b.owner, QStringLiteral("acme"));
        EXPECT_EQ(b.repo, QStringLiteral("widgets"));
        EXPECT_EQ(b.tabID, tab->id());
    }
    EXPECT_EQ(branches, (QStringList{"merged", "closed", "open"}));
    EXPECT_TRUE(merged->isMerged());
    EXPECT_TRUE(closed->isClosed());
    EXPECT_FALSE(open->isMerged() || open->isClosed());
    ASSERT_EQ(state.notifications().size(), 2);
    EXPECT_EQ(state.notifications()[0].paneName, QStringLiteral("renamed"));
    EXPECT_EQ(state.notifications()[0].prNumber, 1);
    EXPECT_EQ(state.notifications()[1].kind, NotificationKind::PRClosed);

    const std::optional<testing::WrittenSpan> span = checkSpan();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->attributes.value("panes_checked").toString(), QStringLiteral("4")); // detached counts
    EXPECT_EQ(span->attributes.value("merged_count").toString(), QStringLiteral("1"));
    EXPECT_EQ(span->attributes.value("closed_count").toString(), QStringLiteral("1"));
    for (const auto& written : writtenSpans())
        EXPECT_FALSE(QJsonDocument(written.attributes).toJson().contains("s3cret-token")) << written.name.toStdString();
}

TEST_F(ResolvedPullRequestCheckTest, TheSettingsFilesGateTheCheck)
{
    struct Case {
        const char* name;
        QByteArray tracking;      // empty: no file
        QByteArray notifications; // empty: no file
        bool runs;
        int notificationsAdded;
    };
    const std::vector<Case> cases{
        {"tracking off", "false", "", false, 0},
        {"both notification kinds off", "true",
         R"({"isPRMergedNotificationsEnabled":false,"isPRClosedNotificationsEnabled":false})", false, 0},
        {"only closed off: runs, adds nothing", "", R"({"isPRClosedNotificationsEnabled":false})", true, 0},
        {"unreadable files count as on", "not json", "[1,2", true, 1},
    };
    const auto pane = paneOnBranch("feature");
    tracker->byBranch = {{"feature", FakeTracker::pullRequest("CLOSED", 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsPersistence::appSupportDir() + "/pr-tracking-settings.json");
        QFile::remove(SettingsPersistence::appSupportDir() + "/notification-settings.json");
        if (!c.tracking.isEmpty())
            writeSetting("pr-tracking-settings.json", c.tracking);
        if (!c.notifications.isEmpty())
            writeSetting("notification-settings.json", c.notifications);
        tracker->queries.clear();
        state.setNotifications({});
        pane->setIsClosed(false);
        const qsizetype gitRuns = gitCommands().size();

        run();
        EXPECT_EQ(tracker->queries.size(), c.runs ? 1 : 0);
        EXPECT_EQ(gitCommands().size() > gitRuns, c.runs);
        EXPECT_EQ(state.notifications().size(), c.notificationsAdded);
    }
}

TEST_F(ResolvedPullRequestCheckTest, NoCandidateOrNoBranchFactsMeansNoQueryAndNoSpan)
{
    testing::addPane(tab, "in-tab-folder", Harness::Claude);
    run();
    EXPECT_TRUE(gitCommands().isEmpty());

    git(app, {"remote", "remove", "origin"});
    paneOnBranch("no-origin");
    run();
    EXPECT_TRUE(tracker->queries.isEmpty());
    EXPECT_FALSE(checkSpan());
}

TEST_F(ResolvedPullRequestCheckTest, ARepositoryOnAnotherHostIsNeverAskedAbout)
{
    git(app, {"remote", "set-url", "origin", "https://gitlab.example/acme/widgets.git"});
    paneOnBranch("elsewhere");
    run();
    EXPECT_TRUE(tracker->queries.isEmpty());

    // The host is compared without regard to case.
    git(app, {"remote", "set-url", "origin", "git@GitHub.COM:acme/widgets.git"});
    run();
    EXPECT_EQ(tracker->queries.size(), 1);
}

TEST_F(ResolvedPullRequestCheckTest, EachGitLookupIsBoundedByItsTimeout)
{
    paneOnBranch("slow");
    const QString stub = path("slow-git");
    ASSERT_TRUE(testing::writeFile(stub, "#!/bin/sh\nexec sleep 120\n"));
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Check::Options o = options();
    o.gitPath = stub;
    o.probeTimeout = std::chrono::milliseconds(200);
    o.tracing = &tracing;

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(testing::awaitVoid(Check::run(state, o)).value);
    EXPECT_LT(timer.elapsed(), zenquil::testing::scaledDeadlineMs(10000));
    EXPECT_TRUE(tracker->queries.isEmpty());
}

TEST(ResolvedPullRequestRepoIdentityTest, ParsesHttpsAndScpRemotes)
{
    struct Case {
        const char* url;
        std::optional<Check::RepoIdentity> expected;
    };
    const std::vector<Case> cases{
        {"https://github.com/acme/widgets.git", Check::RepoIdentity{"github.com", "acme", "widgets"}},
        {"https://github.com/acme/widgets", Check::RepoIdentity{"github.com", "acme", "widgets"}},
        {"https://user:token@github.com/acme/widgets.git", Check::RepoIdentity{"github.com", "acme", "widgets"}},
        {"http://host/group/sub/widgets", Check::RepoIdentity{"host", "sub", "widgets"}},
        {"git@github.com:acme/widgets.git", Check::RepoIdentity{"github.com", "acme", "widgets"}},
        {"https://github.com/widgets", std::nullopt},
        {"https:///acme/widgets", std::nullopt}, // no host
        {"ssh://git@github.com/acme/widgets.git", Check::RepoIdentity{"github.com", "acme", "widgets"}},
        {"git@github.com:acme:x/widgets", Check::RepoIdentity{"github.com", "acme:x", "widgets"}},
        {"/srv/git/widgets.git", std::nullopt},
        {"git@github.com:widgets", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Check::parseRepoIdentity(QString::fromLatin1(c.url)), c.expected);
    }
}

} // namespace
} // namespace zenquil
