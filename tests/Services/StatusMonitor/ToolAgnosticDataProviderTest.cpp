/*
 * Checks how a folder, a tool name and a start time become status line data, mostly by letting the
 * provider run real child processes. The fixture sets the update callback, starts the provider and
 * waits until a first snapshot lands in a list that later snapshots also join. Tests about process
 * lifetime swap git or the shell for scripts that log their pid, so the processes can be followed
 * past a time-out, a stop or the provider's destruction. The time arithmetic is tested without any
 * process, through the static snapshot function.
 */
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "support/QueuedTurns.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnvironmentVariable;
using testing::waitUntil;
using testing::writeFile;
using testing::writeScript;

class ToolAgnosticDataProviderTest : public testing::StatusMonitorTestBase {
protected:
    // Starts a provider and returns its first snapshot; the provider stays for further ones.
    std::optional<StatusLineData> firstSnapshot(ToolAgnosticDataProvider& provider,
                                                std::chrono::milliseconds timeout = 15s)
    {
        // A test may call this for several providers in turn; a snapshot left from the previous
        // one would satisfy the wait at once and be returned as the new result.
        snapshots.clear();
        // Set before the start so that no snapshot is missed. It writes to the fixture's list, not
        // to a local, because the provider keeps calling it after this helper has returned.
        provider.onUpdate = [this](const StatusLineData& data) { snapshots << data; };
        provider.start();
        if (!waitUntil([this] { return !snapshots.isEmpty(); }, timeout))
            return std::nullopt;
        return snapshots.first();
    }

    QList<StatusLineData> snapshots;
};

TEST_F(ToolAgnosticDataProviderTest, ABranchWithChangesInARealRepository)
{
    const QString repo = makeRepository();
    git(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature/status")});
    // One line changed, one added: two insertions, one deletion against HEAD.
    writeFile(QDir(repo).filePath(QStringLiteral("notes.txt")), "one\nTWO\nthree\nfour\n");

    // Backdating the start by three seconds gives a lower bound of 3000 ms without waiting; the
    // time the probes take can only add to it.
    const Date started = Date::now().addingSeconds(-3);
    ToolAgnosticDataProvider provider(repo, QStringLiteral("git"), started);
    const std::optional<StatusLineData> first = firstSnapshot(provider);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->worktree && first->cost && first->workspace);
    EXPECT_EQ(first->worktree->branch, QStringLiteral("feature/status"));
    EXPECT_EQ(first->worktree->name, QStringLiteral("repo"));
    EXPECT_EQ(first->workspace->gitWorktree, repo);
    EXPECT_EQ(first->cost->totalLinesAdded, 2);
    EXPECT_EQ(first->cost->totalLinesRemoved, 1);
    EXPECT_GE(first->cost->totalDurationMs.value_or(0), 3000.0);
    // One value present is enough to fail this, as the values are joined with "or" before the
    // negation.
    EXPECT_FALSE(first->cost->totalCostUsd || first->cost->totalApiDurationMs);
    EXPECT_FALSE(first->model || first->pr || first->repo || first->customFields || first->contextWindow);

    // The version line of the tool ("git version ...") reaches the snapshots once probed.
    ASSERT_TRUE(waitUntil([&] { return provider.versionFetchedVersion().has_value(); }, 15s));
    EXPECT_TRUE(provider.versionFetchedVersion()->startsWith(QStringLiteral("git version ")));
    provider.stop();
}

TEST_F(ToolAgnosticDataProviderTest, FoldersWithoutABranchKeepTheirFolderFacts)
{
    const QString detached = makeRepository(QStringLiteral("detached"));
    // HEAD now points at the commit itself, so there is no branch name, yet the files can still be
    // compared with HEAD.
    git(detached, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const QString plain = path(QStringLiteral("plain"));
    QDir().mkpath(plain);

    struct Case {
        const char* label;
        QString folder;
        // Tells a count of zero from no count: the clean detached repository reports 0, the other
        // two folders report nothing.
        bool hasLineCounts;
    };
    const Case cases[] = {
        {"detached HEAD", detached, true},
        {"not a repository", plain, false},
        {"missing folder", path(QStringLiteral("gone")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ToolAgnosticDataProvider provider(c.folder, QStringLiteral("git"), Date::now());
        const std::optional<StatusLineData> data = firstSnapshot(provider);
        // Stopped before the assertions, since a failing ASSERT leaves the test at once. The data
        // is a copy and stays readable.
        provider.stop();
        ASSERT_TRUE(data && data->worktree && data->cost && data->workspace);
        EXPECT_EQ(data->worktree->branch, std::nullopt);
        EXPECT_EQ(data->worktree->name, QFileInfo(c.folder).fileName());
        EXPECT_EQ(data->workspace->gitWorktree, c.folder);
        EXPECT_TRUE(data->cost->totalDurationMs.has_value());
        EXPECT_EQ(data->cost->totalLinesAdded.has_value(), c.hasLineCounts);
        EXPECT_EQ(data->cost->totalLinesRemoved.has_value(), c.hasLineCounts);
        if (c.hasLineCounts) {
            EXPECT_EQ(data->cost->totalLinesAdded, 0);
        }
    }
}

TEST_F(ToolAgnosticDataProviderTest, AStartInTheFutureCountsAsNoTime)
{
    // One instant serves both as the reference and as the base of the start times, which makes
    // exact results possible: 60 s ahead would be -60000 ms and is reported as 0, 1.5 s back gives
    // 1500 ms.
    const Date now = Date::now();
    const StatusLineData later = ToolAgnosticDataProvider::snapshot(QStringLiteral("/w/app"), std::nullopt,
                                                                    std::nullopt, std::nullopt, now.addingSeconds(60), now);
    EXPECT_EQ(later.cost->totalDurationMs, 0.0);
    const StatusLineData earlier = ToolAgnosticDataProvider::snapshot(
        QStringLiteral("/w/app"), QStringLiteral("main"), std::pair<qint64, qint64>{4, 2}, QStringLiteral("1.0"),
        now.addingSeconds(-1.5), now);
    EXPECT_DOUBLE_EQ(*earlier.cost->totalDurationMs, 1500.0);
    EXPECT_EQ(earlier.worktree->name, QStringLiteral("app"));
    EXPECT_EQ(earlier.version, QStringLiteral("1.0"));
}

TEST_F(ToolAgnosticDataProviderTest, AHangingProbeIsCutOffAndKilled)
{
    // Built before the search path changes; the fixture's own git calls use an absolute path in
    // any case.
    const QString repo = makeRepository();
    // A git that never answers, first on the search path of every probe.
    const QString bin = path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString pids = path(QStringLiteral("pids"));
    // The exec keeps the shell's pid, so the logged number is that of the sleeping process itself.
    writeScript(bin, QStringLiteral("git"), "echo $$ >> '" + pids.toUtf8() + "'\nexec sleep 60");
    ScopedEnvironmentVariable searchPath("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));

    ToolAgnosticDataProvider::Options options;
    options.probeTimeout = 300ms;
    options.killGrace = 200ms;
    ToolAgnosticDataProvider provider(repo, QStringLiteral("git"), Date::now(), options);
    QElapsedTimer clock;
    clock.start();
    const std::optional<StatusLineData> data = firstSnapshot(provider, 10s);
    provider.stop();
    ASSERT_TRUE(data);
    // Ten seconds, before scaling, is far less than the script's sleep of sixty, so the snapshot
    // came from the cut-off and not from a git that finished.
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(10000));
    EXPECT_EQ(data->worktree->branch, std::nullopt);
    EXPECT_EQ(data->cost->totalLinesAdded, std::nullopt);

    // Every hung git was ended, not left behind.
    const QList<QByteArray> lines = testing::readFile(pids).split('\n');
    // Counted so that an empty log cannot let the loop pass without checking anything.
    int seen = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        ++seen;
        EXPECT_TRUE(waitUntil([pid = line.toInt()] { return testing::processEnded(pid); }, 5s)) << line.toStdString();
    }
    EXPECT_GE(seen, 2); // the branch probe and the line count
}

// A provider that goes ends the probes it started instead of leaving them to their time-out.
TEST_F(ToolAgnosticDataProviderTest, DestroyingTheProviderEndsItsProbes)
{
    const QString repo = makeRepository();
    // Every probe hangs in this shell, which logs its pid first.
    const QString pids = path(QStringLiteral("pids"));
    ToolAgnosticDataProvider::Options options;
    options.shell = writeScript(root(), QStringLiteral("hanging-sh"),
                                "echo $$ >>'" + QFile::encodeName(pids) + "'\nexec sleep 3600");
    // So long that the time-out cannot be what ends the probes within the five-second waits below.
    options.probeTimeout = std::chrono::hours(1);
    options.killGrace = 200ms;
    // Held by pointer so that the test decides when the provider is destroyed; stop() is
    // deliberately not called first.
    auto provider = std::make_unique<ToolAgnosticDataProvider>(repo, QStringLiteral("git"), Date::now(), options);
    provider->onUpdate = [this](const StatusLineData& data) { snapshots << data; };
    provider->start();
    const auto logged = [&] {
        QList<pid_t> found;
        for (const QByteArray& line : testing::readFile(pids).split('\n'))
            if (!line.isEmpty())
                found << pid_t(line.toInt());
        return found;
    };
    // The version probe and the branch probe.
    ASSERT_TRUE(waitUntil([&] { return logged().size() == 2; }, 15s));

    provider.reset();
    for (const pid_t pid : logged())
        EXPECT_TRUE(waitUntil([pid] { return testing::processEnded(pid); }, 5s)) << pid;
    EXPECT_TRUE(waitUntil([] { return testing::childProcesses().isEmpty(); }, 5s));
    // Lets callbacks already queued by the ended processes run, so that a late snapshot would show
    // up in the next check.
    ASSERT_TRUE(testing::finishQueuedTurns(3));
    EXPECT_TRUE(snapshots.isEmpty());
}

TEST_F(ToolAgnosticDataProviderTest, StopEndsThePeriodicRefresh)
{
    const QString repo = makeRepository();
    // Each refresh runs its branch probe through this shell once, which logs its pid first.
    const QString log = path(QStringLiteral("refreshes.log"));
    ToolAgnosticDataProvider::Options options;
    // The second argument is the command text after the shell's option. Only commands beginning
    // with "git branch" are logged, which gives one line per refresh; everything else passes
    // through to the real shell, under the same pid.
    options.shell = writeScript(root(), QStringLiteral("logging-sh"),
                                "case \"$2\" in git\\ branch*) echo $$ >>'" + QFile::encodeName(log)
                                    + "' ;; esac\nexec /bin/sh \"$@\"");
    options.refreshInterval = 100ms;
    options.probeTimeout = 5000ms;
    options.killGrace = 200ms;
    const auto refreshes = [&] {
        QSet<QByteArray> pids;
        for (const QByteArray& line : testing::readFile(log).split('\n'))
            if (!line.isEmpty())
                pids.insert(line);
        return pids;
    };
    ToolAgnosticDataProvider provider(repo, QStringLiteral("git"), Date::now(), options);
    ASSERT_TRUE(firstSnapshot(provider));
    EXPECT_TRUE(provider.isRefreshScheduled());
    // More than the first snapshot is needed to show that the refresh really repeats before it is
    // stopped.
    ASSERT_TRUE(waitUntil([this] { return snapshots.size() >= 3; }, 15s));

    provider.stop();
    // A refresh started before the stop has logged already, or its shell is running now.
    const QSet<QByteArray> startedBefore = refreshes() + testing::childProcesses();
    EXPECT_FALSE(provider.isRefreshScheduled());
    // Refreshes that were running still deliver, one snapshot each.
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == refreshes().size(); }, 15s))
        << snapshots.size() << " snapshots of " << refreshes().size() << " refreshes";
    // Three of the old intervals bring no refresh that started after the stop.
    testing::spinEventLoop(3 * options.refreshInterval);
    EXPECT_TRUE(waitUntil([&] { return snapshots.size() == refreshes().size(); }, 15s));
    const QSet<QByteArray> all = refreshes();
    // Pids are compared instead of counts because a refresh under way at the stop may log late.
    // With 101, 102 and 103 started before, a late line from 103 leaves nothing over, while a new
    // 104 would remain and fail the test.
    EXPECT_TRUE((all - startedBefore).isEmpty()) << (all - startedBefore).values().join(' ').toStdString();
}

} // namespace
} // namespace zenquil
