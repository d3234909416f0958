/*
 * Drives StatusLineMonitor from both ends: input comes through provider callbacks, the hooks
 * handed to a provider and a fake pull request tracker, and results are read from Qt signals,
 * currentData() and recorded tracing events. The fixture's registry swaps in a FakeProvider for
 * Codex, Cursor and OpenCode panes, and building a monitor stores that provider and its hooks in
 * fixture fields, so those fields describe the latest fake built. Claude and Shell panes run their
 * real providers. Events sent with onEvent arrive on a later turn of the event loop, so tests wait
 * before checking, while onEventNow takes effect within the call. The last test also changes the
 * working directory, the environment and the log sinks, and puts them back at its end.
 */
#include "Workspace/WorkspaceServices.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/Cursor/CursorDataProvider.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Services/StatusMonitor/StatusLineMonitorFactory.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Services/StatusMonitor/Codex/CodexStatusProvider.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "Platform/Tracing/AppLog.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "support/QueuedTurns.h"
#include "support/TestAppLogSink.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;
using testing::FakePullRequestTracker;
using testing::pullRequest;
using testing::waitUntil;

using Kind = PaneRuntimeFiles::Kind;
using Activity = PaneToolEvent::Activity;

// Matches the variable's prefix and ignores its value, since the fake's folder name carries a
// fresh UUID that a caller could not predict.
bool hasCursorHookFolder(const PaneLaunchFiles& files)
{
    for (const QString& entry : files.environment) {
        if (entry.startsWith(QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=")))
            return true;
    }
    return false;
}

// Holds what a test needs to build a monitor and to reach inside it afterwards. Monitors made in
// one test share the pane ID, tab ID, tracker and runtime folder, so two of them for the same pane
// also have the same runtime file paths.
class StatusLineMonitorTest : public testing::StatusMonitorTestBase {
protected:
    StatusLineMonitorTest()
    {
        // The trailing slash matters: file names are appended to this string directly, both in
        // fakeRegistry() and in the expected paths.
        runtime = home.path(QStringLiteral("runtime")) + QLatin1Char('/');
        // The folder has to exist before the mode change that follows, which leaves it open to its
        // owner alone.
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }

    // The defaults describe a pane with a folder, and passing std::nullopt makes a folderless one.
    // The OpenCode port, session and environment are filled in for every harness, so a test can
    // check what reaches the provider context whatever the tool.
    PaneMonitorParameters parameters(Harness harness, std::optional<QString> folder = QStringLiteral("/w/app"))
    {
        PaneMonitorParameters p;
        p.paneID = paneID;
        p.paneName = QStringLiteral("Pane A");
        p.workingDirectory = std::move(folder);
        p.harness = harness;
        p.processStartTime = Date::now();
        p.tabID = tabID;
        p.tabName = QStringLiteral("Tab A");
        p.opencodePort = 4100;
        p.opencodeSessionID = QStringLiteral("ses_1234567890abcdef");
        p.opencodeEnvironment = {{QStringLiteral("OPENCODE_SERVER_USERNAME"), QStringLiteral("me")}};
        return p;
    }

    // A registry whose Codex, Cursor and OpenCode providers are fakes the test can drive.
    StatusProviderRegistry fakeRegistry()
    {
        // Starting from the standard registry keeps the real Claude and Shell providers in place;
        // the loop then overrides three tools. That is why a Claude pane is still served by
        // ClaudeStatusProvider when fakes are on.
        StatusProviderRegistry registry = StatusProviderRegistry::standard();
        for (Harness h : {Harness::Codex, Harness::Cursor, Harness::OpenCode}) {
            // Runs when a monitor is built, not when the registry is. The inner h hides the loop's
            // harness, so the tool has to be read from context.harness.
            registry.add(h, [this](const StatusProviderContext& context, const StatusProviderHooks& h) {
                builtContexts << context;
                hooks = h;
                auto provider = std::make_unique<FakeProvider>();
                // The raw pointer is taken before ownership moves into the returned struct. It is
                // valid for as long as the monitor keeps the provider, which ends at stop().
                fake = provider.get();
                StatusProviderRegistry::Built built;
                built.provider = std::move(provider);
                // A Cursor pane is expected to launch with a hook folder in its environment, so
                // the fake supplies one. The new UUID gives each built provider a different
                // folder, even for the same pane.
                if (context.harness == Harness::Cursor)
                    fake->launchFiles.environment << QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=") + runtime
                                                          + QStringLiteral("zenquil-cursor-") + Uuid::format(Uuid::create());
                return built;
            });
        }
        return registry;
    }

    // With fakes set to false the provider registry in the dependencies is left at its default,
    // which yields the real providers. The tracker and the runtime folder are the test's own in
    // both cases.
    std::unique_ptr<StatusLineMonitor> monitor(const PaneMonitorParameters& p, bool fakes = true)
    {
        StatusLineMonitor::Dependencies deps;
        if (fakes)
            deps.providers = fakeRegistry();
        deps.pullRequests = tracker;
        deps.runtimeFolder = runtime;
        return std::make_unique<StatusLineMonitor>(p, std::move(deps));
    }

    QStringList allPaths(const StatusLineMonitor& m) const { return m.runtimeFilePaths(); }

    // Condenses the watcher events into "role:result" strings in the order they were recorded, for
    // example "hook_log:started". A test can then compare roles, outcomes and order in one step.
    QStringList watcherResults() const
    {
        QStringList out;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == QStringLiteral("statusline.watcher.lifecycle"))
                out << e.attributes.value(QStringLiteral("watcher.role")) + QLatin1Char(':')
                        + e.attributes.value(QStringLiteral("result"));
        }
        return out;
    }

    // Fixed instead of random because tests spell out the text made from it: file names and span
    // attributes use the upper-case form without braces.
    QUuid paneID = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
    QUuid tabID = Uuid::create();
    QString runtime;
    std::shared_ptr<FakePullRequestTracker> tracker = std::make_shared<FakePullRequestTracker>();
    // Grows by one for each fake provider built; monitors with real providers add nothing.
    QList<StatusProviderContext> builtContexts;
    // Overwritten each time a fake is built. A test that sends events after stop() takes a copy
    // first, which stands for a provider calling late.
    StatusProviderHooks hooks;
    // Points into a provider owned by a monitor, so it must not be followed once that monitor has
    // stopped or been destroyed. The constructor of a folderless pane leaves it unchanged, as no
    // provider is built.
    FakeProvider* fake = nullptr;
};

TEST_F(StatusLineMonitorTest, ConstructionFixesNamePathsAndContext)
{
    PaneMonitorParameters p = parameters(Harness::Codex);
    // Without a name the pane is called after the first eight hex digits of its ID in upper case,
    // here 0A1B2C3D. The provider context must carry this fallback too, not the empty string that
    // was passed in.
    p.paneName.clear();
    const auto m = monitor(p);
    EXPECT_EQ(m->paneName(), QStringLiteral("0A1B2C3D"));
    const QString id = QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    // The list is the same whatever the pane's tool: this Codex pane also names the Claude files.
    // Cleanup can therefore remove leftovers of a different tool that ran in the pane before. The
    // order is part of the comparison.
    EXPECT_EQ(allPaths(*m), (QStringList{runtime + "zenquil-status-" + id + ".json",
                                         runtime + "zenquil-settings-" + id + ".json",
                                         runtime + "zenquil-claude-attention-" + id + ".json",
                                         runtime + "zenquil-claude-hooklog-" + id + ".jsonl",
                                         runtime + "zenquil-claude-hooklog-script-" + id + ".py",
                                         runtime + "zenquil-codex-session-" + id + ".json",
                                         runtime + "zenquil-codex-hook-" + id + ".py"}));
    // Nothing is written, started or recorded before start().
    for (const QString& file : allPaths(*m))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // Building a monitor must have no outside effect, so that one which is made and then dropped
    // leaves neither spans nor a subscription behind.
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(tracker->subscriptions.isEmpty());

    ASSERT_TRUE(m->providerContext());
    const StatusProviderContext& c = *m->providerContext();
    EXPECT_EQ(c.paneName, QStringLiteral("0A1B2C3D"));
    EXPECT_EQ(c.workingDirectory, QStringLiteral("/w/app"));
    EXPECT_EQ(c.runtimeFolder, runtime);
    // The Codex provider is told where the pane's hook script records its session.
    const auto real = monitor(parameters(Harness::Codex), false);
    // The cast reaches the context as the real provider holds it. Both monitors share the pane ID
    // and runtime folder, so the record path of one can be compared with that of the other.
    const auto* codex = dynamic_cast<CodexStatusProvider*>(real->provider());
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(codex->context().codexHookRecordPath, m->runtimeFilePath(Kind::CodexSessionRecord));
    EXPECT_EQ(c.opencodePort, 4100);
    EXPECT_EQ(c.opencodeSessionID, QStringLiteral("ses_1234567890abcdef"));
    // The environment given for OpenCode in the parameters does not appear as the context's
    // general environment, which stays empty at this point along with the launch arguments and the
    // detected version.
    EXPECT_TRUE(c.launchArgs.isEmpty() && c.environment.isEmpty() && !c.detectedHarnessVersion);
    // One entry, although two monitors exist by now: the second was built with real providers and
    // so never ran the fixture's factory.
    ASSERT_EQ(builtContexts.size(), 1);
    EXPECT_EQ(builtContexts.first().paneName, QStringLiteral("0A1B2C3D"));

    // The record path is the Codex pane's alone; a folderless pane has no context at all.
    EXPECT_EQ(monitor(parameters(Harness::OpenCode))->providerContext()->codexHookRecordPath, std::nullopt);
    EXPECT_FALSE(monitor(parameters(Harness::Shell, std::nullopt))->providerContext());
    EXPECT_TRUE(monitor(parameters(Harness::Claude))->providerContext());
}

// Goes through a table of tool, folder and registry, and checks the type of the provider that
// results. A missing folder wins over everything else: the last row has a fake available and still
// gets no provider.
TEST_F(StatusLineMonitorTest, ProvidersArePickedPerToolAndMissingOnesAreAbsent)
{
    struct Case {
        Harness harness;
        std::optional<QString> folder;
        bool withFakes;
        const char* expected; // "agnostic", "claude", "codex", "cursor", "opencode", "fake" or "none"
    };
    // The Claude row with fakes expects the real provider, because fakeRegistry() replaces three
    // tools and Claude is not among them.
    const Case cases[] = {
        {Harness::Shell, QStringLiteral("/w/app"), false, "agnostic"},
        {Harness::Codex, QStringLiteral("/w/app"), false, "codex"},
        {Harness::Cursor, QStringLiteral("/w/app"), false, "cursor"},
        {Harness::OpenCode, QStringLiteral("/w/app"), false, "opencode"},
        {Harness::Claude, QStringLiteral("/w/app"), false, "claude"},
        {Harness::Codex, QStringLiteral("/w/app"), true, "fake"},
        {Harness::Cursor, QStringLiteral("/w/app"), true, "fake"},
        {Harness::OpenCode, QStringLiteral("/w/app"), true, "fake"},
        {Harness::Claude, QStringLiteral("/w/app"), true, "claude"},
        {Harness::Shell, std::nullopt, false, "none"},
        {Harness::Codex, std::nullopt, true, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString() + (c.folder ? " with folder" : " without folder")
                     + (c.withFakes ? ", fakes" : ""));
        // Cleared for each row so that the pointer comparison below cannot meet an address left by
        // an earlier row, whose provider is already gone.
        fake = nullptr;
        const auto m = monitor(parameters(c.harness, c.folder), c.withFakes);
        const QString expected = QString::fromLatin1(c.expected);
        if (expected == QStringLiteral("none")) {
            EXPECT_EQ(m->provider(), nullptr);
        } else if (expected == QStringLiteral("fake")) {
            EXPECT_EQ(m->provider(), fake);
        } else if (expected == QStringLiteral("claude")) {
            const auto* claude = dynamic_cast<ClaudeStatusProvider*>(m->provider());
            ASSERT_NE(claude, nullptr);
            // Claude is handed its settings through a file, so the launch must name the very path
            // the provider writes to. A different path would start the tool without the monitor's
            // hooks.
            EXPECT_EQ(m->prepareLaunch().commandFile, claude->files().settingsFilePath());
        } else if (expected == QStringLiteral("codex")) {
            EXPECT_NE(dynamic_cast<CodexStatusProvider*>(m->provider()), nullptr);
        } else if (expected == QStringLiteral("opencode")) {
            const auto* opencode = dynamic_cast<OpenCodeStatusProvider*>(m->provider());
            ASSERT_NE(opencode, nullptr);
            EXPECT_EQ(opencode->appDirectory(), QStringLiteral("/w/app"));
            // The pane hears of its session, activity, stops, replies and a lost port race.
            EXPECT_TRUE(opencode->onSessionBound && opencode->onActivityChanged && opencode->onOpencodeStopped
                        && opencode->onPermissionReplied && opencode->onPortRaceLost);
            // A stop tells the pane whether its turn failed.
            QList<bool> turnsFailed;
            // Collects the flag of each ended turn. The two calls below pass true and then false,
            // and the list must come out as {true, false}, which shows that both the value and the
            // order survive the trip to the pane.
            QObject::connect(m.get(), &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) {
                if (e.kind == PaneToolEvent::Kind::TurnEnded)
                    turnsFailed << e.turnFailed;
            });
            opencode->onOpencodeStopped(true);
            opencode->onOpencodeStopped(false);
            // The callbacks return before the pane hears of them, so the list is still to be
            // filled when they have run.
            ASSERT_TRUE(waitUntil([&] { return turnsFailed.size() == 2; }));
            EXPECT_EQ(turnsFailed, (QList<bool>{true, false}));
        } else if (expected == QStringLiteral("cursor")) {
            const auto* cursor = dynamic_cast<CursorDataProvider*>(m->provider());
            ASSERT_NE(cursor, nullptr);
            // Compares the whole environment: a Cursor launch gets this single variable, and it
            // names the folder the provider itself watches.
            EXPECT_EQ(m->prepareLaunch().environment,
                      QStringList{QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=") + cursor->hookDirectoryPath()});
        } else {
            const auto* agnostic = dynamic_cast<ToolAgnosticDataProvider*>(m->provider());
            ASSERT_NE(agnostic, nullptr);
            // The command is the literal text "$SHELL"; it has not been expanded to the user's
            // shell at this stage.
            EXPECT_EQ(agnostic->toolCommand(), QStringLiteral("$SHELL"));
            EXPECT_EQ(agnostic->workingDirectory(), QStringLiteral("/w/app"));
        }
        // The monitor's handlers are on the provider before anything can call it.
        if (m->provider()) {
            EXPECT_TRUE(m->provider()->onUpdate && m->provider()->onAttention);
        }
        // Applies to real and fake Cursor providers alike, and checks the other way round too: a
        // pane of another tool must not be launched with a Cursor hook folder.
        const bool cursor = c.harness == Harness::Cursor && c.folder;
        EXPECT_EQ(hasCursorHookFolder(m->prepareLaunch()), cursor);
    }
}

// Follows a pane with a separate provider through start and stop. Start launches the provider,
// records one span and subscribes to pull requests; stop reverses this, deletes the pane's files
// and cuts off late events.
TEST_F(StatusLineMonitorTest, AProviderPaneStartsAndStopsInOrder)
{
    auto m = monitor(parameters(Harness::Codex));
    // Listening begins before start(), so the empty list at the end covers the monitor's whole
    // life and not just the time after stop().
    QStringList heard;
    QObject::connect(m.get(), &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) {
        if (e.kind == PaneToolEvent::Kind::TurnEnded)
            heard << QStringLiteral("stopped");
        else if (e.kind == PaneToolEvent::Kind::PermissionReplied)
            heard << QStringLiteral("replied");
    });
    m->start();
    EXPECT_EQ(fake->starts, 1);
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("statusline.provider.started")});
    // The map is compared as a whole, so an attribute that is added, dropped or renamed breaks
    // this test. The pane ID must have the same upper-case form as in the file names.
    const SpanAttributes attributes = events().first().attributes;
    EXPECT_EQ(attributes, (SpanAttributes{{"provider", "codex"},
                                          {"pane.name", "Pane A"},
                                          {"pane.id", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"},
                                          {"tab.id", Uuid::format(tabID)},
                                          {"tab.name", "Tab A"}}));
    // The subscription has to repeat the pane's identity in full, since the tracker finds the pane
    // by its ID when it delivers.
    ASSERT_EQ(tracker->subscriptions.size(), 1);
    const PullRequestTracker::Subscription& s = tracker->subscriptions.first();
    EXPECT_EQ(s.paneID, paneID);
    EXPECT_EQ(s.workingDirectory, QStringLiteral("/w/app"));
    EXPECT_TRUE(s.isActive);
    EXPECT_EQ(s.paneName, QStringLiteral("Pane A"));
    EXPECT_EQ(s.tabID, tabID);
    EXPECT_EQ(s.tabName, QStringLiteral("Tab A"));

    // A leftover file of an earlier monitor of the pane goes with the stop.
    testing::writeFile(m->runtimeFilePath(Kind::CodexSessionRecord), "{}");
    // Drops the spans of start(), leaving those of stop() as the sole content of the next
    // comparison.
    clearEvents();
    // The monitor drops the provider on stop: its count outlives it.
    const std::shared_ptr<int> stops = fake->stops;
    // The copy keeps the callbacks usable after the monitor has let go of the provider, which is
    // how a late call from a background task would look.
    const StatusProviderHooks late = hooks;
    m->stop();
    EXPECT_EQ(*stops, 1);
    // The monitor's own stop is recorded before that of its provider. Code that pairs up spans can
    // rely on this order.
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("statusline.monitor.stopped"),
                                         QStringLiteral("statusline.provider.stopped")}));
    EXPECT_EQ(m->provider(), nullptr);
    EXPECT_EQ(tracker->unsubscribed, QList<QUuid>{paneID});
    EXPECT_FALSE(QFileInfo::exists(m->runtimeFilePath(Kind::CodexSessionRecord)));
    // A stop or reply the provider still sends reaches nobody once the monitor stopped.
    late.onEvent(PaneToolEvent::turnEnded(Harness::OpenCode));
    late.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PermissionReplied));
    // Lets the event loop turn so that anything queued by the two calls would have been delivered.
    // Without it the list would be empty simply because nothing had run yet.
    ASSERT_TRUE(testing::finishQueuedTurns(2));
    EXPECT_TRUE(heard.isEmpty()) << heard.join(", ").toStdString();
}

// Claude reports through files instead of a provider process, so this test covers what differs:
// settings written first, three watched files created, git data gathered in the background, and
// the files removed on stop.
TEST_F(StatusLineMonitorTest, AClaudePaneCreatesWatchesAndDeletesItsFiles)
{
    const QString repo = makeRepository();
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
               QStringLiteral("git@github.com:octo/widgets.git")});
    testing::writeFile(QDir(repo).filePath(QStringLiteral("notes.txt")), "one\n");
    auto m = monitor(parameters(Harness::Claude, repo));
    auto* claude = dynamic_cast<ClaudeStatusProvider*>(m->provider());
    ASSERT_NE(claude, nullptr);
    // A link planted at a pane's path is replaced, never written through.
    const QString target = path(QStringLiteral("target"));
    // The content serves as a marker. If start() opened the link and truncated or wrote to it, the
    // text "keep" checked further down would be gone.
    testing::writeFile(target, "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(claude->files().statusFilePath()).constData()),
              0);

    m->start();
    // Settings must be on disk before the monitor counts as started. The comparison stops after
    // two names because the watcher events that also come from start() are checked separately
    // below.
    EXPECT_EQ(eventNames().mid(0, 2), (QStringList{QStringLiteral("statusline.settings_file.written"),
                                                   QStringLiteral("statusline.monitor.started")}));
    // A Claude pane records the monitor's start in place of a provider's start, so exactly one of
    // the two names appears for a given pane.
    EXPECT_FALSE(eventNames().contains(QStringLiteral("statusline.provider.started")));
    EXPECT_EQ(watcherResults(), (QStringList{"status_payload:started", "hook_log:started", "attention:started"}));
    for (const QString& file :
         {claude->files().statusFilePath(), claude->files().hookLogFilePath(), claude->files().attentionFilePath()}) {
        // isFile() follows symbolic links and would accept the planted one, hence the separate
        // isSymLink() check. The size of zero shows that nothing of an older file was kept.
        const QFileInfo info(file);
        EXPECT_TRUE(info.isFile() && !info.isSymLink() && info.size() == 0) << file.toStdString();
        EXPECT_EQ(testing::fileMode(file), 0600);
    }
    EXPECT_EQ(testing::readFile(target), QByteArray("keep"));
    EXPECT_TRUE(claude->isGitRefreshScheduled());
    EXPECT_EQ(tracker->subscriptions.size(), 1);

    // The folder's line counts and its origin's identity arrive without blocking.
    ASSERT_TRUE(waitUntil([&] { return m->cachedRepoIdentity().has_value() && claude->cachedGitStats().second > 0; }, 15s));
    // The host, owner and name are taken from the origin URL set at the top of the test. They were
    // fetched in the background, which is why the wait above asks for both results before anything
    // is compared.
    EXPECT_EQ(m->cachedRepoIdentity(), (StatusLineData::Repo{"github.com", "octo", "widgets"}));
    EXPECT_EQ(claude->cachedGitStats(), (ClaudeStatusProvider::GitLineCounts{0, 2}));

    clearEvents();
    m->stop();
    // Read together with the next check, this fixes the place of each watcher: the status payload
    // and the hook log stop before the monitor's own stop is recorded, and the attention watcher
    // stops after it.
    EXPECT_EQ(eventNames(), (QStringList{"statusline.watcher.lifecycle", "statusline.watcher.lifecycle",
                                         "statusline.monitor.stopped", "statusline.watcher.lifecycle"}));
    EXPECT_EQ(watcherResults(), (QStringList{"status_payload:stopped", "hook_log:stopped", "attention:stopped"}));
    // The provider goes with its timers.
    EXPECT_EQ(m->provider(), nullptr);
    for (const QString& file : allPaths(*m))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // stop() keeps what the pane has seen.
    EXPECT_TRUE(m->cachedRepoIdentity());
}

// stop() must not depend on start() having run. Files can be left over from an earlier monitor of
// the same pane, so deletion and unsubscribing take place regardless.
TEST_F(StatusLineMonitorTest, StopWithoutStartStillRunsEveryStep)
{
    auto m = monitor(parameters(Harness::Shell, std::nullopt));
    // Stands in for a leftover. It is a Claude file in a shell pane, so its removal also shows
    // that cleanup is not limited to the files of the pane's own tool.
    testing::writeFile(m->runtimeFilePath(Kind::ClaudeSettings), "{}");
    m->stop();
    // The same two spans in the same order as for a started pane with a provider, although there
    // is no provider here to stop.
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("statusline.monitor.stopped"),
                                         QStringLiteral("statusline.provider.stopped")}));
    EXPECT_EQ(tracker->unsubscribed, QList<QUuid>{paneID});
    EXPECT_FALSE(QFileInfo::exists(m->runtimeFilePath(Kind::ClaudeSettings)));

    // A pane without a folder and provider still records its provider spans, and no subscription.
    auto other = monitor(parameters(Harness::Shell, std::nullopt));
    clearEvents();
    other->start();
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("statusline.provider.started")});
    // Neither monitor has subscribed: the first was never started, and the second has no folder
    // whose branch could be looked up.
    EXPECT_EQ(tracker->subscriptions.size(), 0);
}

// The monitor's record has two sources, the provider's snapshots and the tracker's deliveries,
// which arrive in no fixed order. These steps check who wins for each member, whichever source
// speaks first.
TEST_F(StatusLineMonitorTest, SnapshotsMergeWithThePullRequestAndCustomFields)
{
    auto m = monitor(parameters(Harness::Codex));
    m->start();
    // Borrowed from the monitor and valid until m->stop() at the end of the test.
    StatusLineDataProvider* provider = m->provider();

    // A pull request before any snapshot makes a record holding only it.
    ASSERT_TRUE(tracker->deliver(paneID, pullRequest(7, "OPEN")));
    // Comparing complete records proves that every other member is still at its default, not
    // merely that the pull request is right.
    StatusLineData onlyPR;
    onlyPR.pr = pullRequest(7, "OPEN");
    EXPECT_EQ(m->currentData(), onlyPR);

    // Carries two members that must not get through: the repository is dropped, and pull request
    // 99 loses to number 7, which the tracker has already delivered.
    StatusLineData first;
    first.model = StatusLineData::Model{QStringLiteral("gpt"), QStringLiteral("GPT")};
    first.version = QStringLiteral("0.9");
    first.repo = StatusLineData::Repo{"h", "o", "n"}; // never the provider's to give
    first.pr = pullRequest(99, "MERGED");
    clearEvents();
    provider->onUpdate(first);
    ASSERT_TRUE(m->currentData());
    EXPECT_EQ(m->currentData()->pr, pullRequest(7, "OPEN"));
    EXPECT_EQ(m->currentData()->repo, std::nullopt);
    EXPECT_EQ(m->currentData()->customFields, (QMap<QString, CustomFieldRenderValue>{}));
    EXPECT_EQ(m->currentData()->model, first.model);
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("statusline.provider.update_applied")});
    EXPECT_EQ(events().first().attributes.value(QStringLiteral("provider")), QStringLiteral("codex"));

    // The next snapshot replaces every member of the last, absent ones included.
    StatusLineData second;
    // Sets the session name alone. Model and version from the first snapshot must disappear, since
    // a merge of old and new would go on showing values the tool no longer reports, while pull
    // request 7 survives because it comes from the tracker.
    second.sessionName = QStringLiteral("s");
    provider->onUpdate(second);
    EXPECT_EQ(m->currentData()->model, std::nullopt);
    EXPECT_EQ(m->currentData()->version, std::nullopt);
    EXPECT_EQ(m->currentData()->sessionName, QStringLiteral("s"));
    EXPECT_EQ(m->currentData()->pr, pullRequest(7, "OPEN"));

    // A delivery without a pull request clears that member only.
    ASSERT_TRUE(tracker->deliver(paneID, std::nullopt));
    EXPECT_EQ(m->currentData()->pr, std::nullopt);
    EXPECT_EQ(m->currentData()->sessionName, QStringLiteral("s"));
    // With no pull request held, the snapshot's own member stays.
    StatusLineData third;
    // The tracker now holds nothing, so there is no value to lay over number 3. This is the
    // reverse of the first snapshot, where number 99 was overridden.
    third.pr = pullRequest(3, "OPEN");
    provider->onUpdate(third);
    EXPECT_EQ(m->currentData()->pr, pullRequest(3, "OPEN"));

    // An absence delivered to an empty monitor still makes an empty record.
    auto fresh = monitor(parameters(Harness::Shell));
    fresh->start();
    ASSERT_TRUE(tracker->deliver(paneID, std::nullopt));
    // currentData() is now a default record and no longer absent, so code that reads it must treat
    // "no record yet" and "an empty record" as different states.
    EXPECT_EQ(fresh->currentData(), StatusLineData());
    fresh->stop();
    m->stop();
}

// Every kind of provider event is sent at once, then checked for three things: none is handled
// inside the provider's call, each reaches the pane with its data intact, and the right spans are
// recorded.
TEST_F(StatusLineMonitorTest, ProviderEventsReachThePaneOnTheGuiThread)
{
    auto m = monitor(parameters(Harness::OpenCode));
    QList<PaneAttentionEvent> attention;
    QList<bool> activity;
    QStringList bound;
    int stopped = 0, replied = 0, raceLost = 0;
    QObject::connect(m.get(), &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) {
        EXPECT_EQ(e.tool, Harness::OpenCode);
        switch (e.kind) {
        case PaneToolEvent::Kind::Attention:
            attention << *e.attention;
            break;
        case PaneToolEvent::Kind::ActivityChanged:
            // The monitor updates its own state before it emits the signal. A listener may
            // therefore ask isOpenCodeWorking() from within the handler and get the new answer.
            EXPECT_EQ(m->isOpenCodeWorking(), e.activity == Activity::Working);
            activity << (e.activity == Activity::Working);
            break;
        case PaneToolEvent::Kind::SessionBound:
            bound << e.sessionID;
            break;
        case PaneToolEvent::Kind::TurnEnded:
            ++stopped;
            break;
        case PaneToolEvent::Kind::PermissionReplied:
            ++replied;
            break;
        case PaneToolEvent::Kind::PortRaceLost:
            ++raceLost;
            break;
        }
    });
    m->start();
    // The spans recorded by start() would otherwise make the check for an empty list below fail.
    clearEvents();

    // Attention goes through the provider's own callback, while the other events use the hooks.
    // Both routes have to end in the same toolEvent signal.
    m->provider()->onAttention(
        PaneAttentionEvent(PaneAttentionEvent::Source::OpenCodePermissionRequest, QStringLiteral("Permission needed")));
    hooks.onEvent(PaneToolEvent::activityChanged(Harness::OpenCode, Activity::Working));
    hooks.onEvent(PaneToolEvent::sessionBound(Harness::OpenCode, QStringLiteral("ses_1234567890abcdef")));
    hooks.onEvent(PaneToolEvent::turnEnded(Harness::OpenCode));
    hooks.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PermissionReplied));
    hooks.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PortRaceLost));
    // Nothing happens inside the provider's call.
    EXPECT_TRUE(attention.isEmpty() && activity.isEmpty() && eventNames().isEmpty());

    // The lost port race was sent last and events keep their order, so once it arrives the five
    // before it have been handled and can be checked without further waiting.
    ASSERT_TRUE(waitUntil([&] { return raceLost == 1; }));
    ASSERT_EQ(attention.size(), 1);
    EXPECT_EQ(attention.first().source(), PaneAttentionEvent::Source::OpenCodePermissionRequest);
    EXPECT_EQ(activity, QList<bool>{true});
    EXPECT_TRUE(m->isOpenCodeWorking());
    EXPECT_EQ(bound, QStringList{QStringLiteral("ses_1234567890abcdef")});
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(replied, 1);
    // Six events give three spans. The activity change, the permission reply and the lost port
    // race leave no trace of their own here.
    EXPECT_EQ(eventNames(), (QStringList{"statusline.attention.received", "statusline.opencode.session.bound.received",
                                         "statusline.opencode.stop.received"}));
    EXPECT_EQ(events().at(0).attributes.value(QStringLiteral("source")), QStringLiteral("opencode_permission_request"));
    // Spans carry the first 12 characters of a session ID: "ses_1234567890abcdef" is cut to
    // "ses_12345678". The pane itself received the full ID, as checked above.
    EXPECT_EQ(events().at(1).attributes.value(QStringLiteral("session_id_prefix")), QStringLiteral("ses_12345678"));

    // Events of a monitor that is gone do nothing.
    const StatusProviderHooks orphaned = hooks;
    // Stopping and then destroying the monitor leaves the copied hooks with no target. Both forms
    // are tried below, the queued one and the immediate one, and each must notice this by itself.
    m->stop();
    m.reset();
    orphaned.onEvent(PaneToolEvent::turnEnded(Harness::OpenCode));
    orphaned.onEventNow(PaneToolEvent::activityChanged(Harness::Cursor, Activity::Working));
    ASSERT_TRUE(testing::finishQueuedTurns(2));
    // Still 1 from the event sent while the monitor was running; a late delivery would have made
    // it 2.
    EXPECT_EQ(stopped, 1);
}

// Covers the three lifecycle values of a Cursor pane: Working and Stopped follow the provider, and
// Unknown returns once the monitor has stopped.
TEST_F(StatusLineMonitorTest, CursorActivitySetsTheLifecycleUntilStop)
{
    auto m = monitor(parameters(Harness::Cursor));
    m->start();
    // The immediate form of the hook changes the state before it returns, so the next line can
    // check it without turning the event loop.
    hooks.onEventNow(PaneToolEvent::activityChanged(Harness::Cursor, Activity::Working));
    EXPECT_EQ(m->cursorLifecycle(), PaneStatusMonitor::CursorLifecycle::Working);
    hooks.onEventNow(PaneToolEvent::activityChanged(Harness::Cursor, Activity::Stopped));
    EXPECT_EQ(m->cursorLifecycle(), PaneStatusMonitor::CursorLifecycle::Stopped);
    m->stop();
    // Unknown and not Stopped: "stopped" is something the tool has reported, and after stop()
    // there is no longer a source for such a statement.
    EXPECT_EQ(m->cursorLifecycle(), PaneStatusMonitor::CursorLifecycle::Unknown);
    EXPECT_EQ(m->provider(), nullptr);

    // Every monitor gets a hook folder of its own, even for the same pane.
    const auto a = monitor(parameters(Harness::Cursor));
    const auto b = monitor(parameters(Harness::Cursor));
    // The two monitors were built from equal parameters, so the difference comes from the
    // providers alone. A shared folder would let one monitor pick up hook files meant for the
    // other.
    EXPECT_NE(a->prepareLaunch().environment, b->prepareLaunch().environment);
}

// A stopped monitor's pane no longer shows the turn its provider last reported, for any tool.
TEST_F(StatusLineMonitorTest, StopForgetsTheActivityTheProviderReported)
{
    // The tools keep their activity in different places, a lifecycle value for Cursor and a flag
    // for OpenCode, so each row brings its own way to ask whether the pane is working.
    struct Case {
        Harness harness;
        std::function<bool(const StatusLineMonitor&)> working;
    };
    const Case cases[] = {
        {Harness::Cursor,
         [](const StatusLineMonitor& m) { return m.cursorLifecycle() == PaneStatusMonitor::CursorLifecycle::Working; }},
        {Harness::OpenCode, [](const StatusLineMonitor& m) { return m.isOpenCodeWorking(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        auto m = monitor(parameters(c.harness));
        QList<PaneToolEvent::Kind> heard;
        QObject::connect(m.get(), &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) { heard << e.kind; });
        m->start();
        // Puts the pane into the working state first. Without this, the check after stop() would
        // also pass for a monitor that forgets nothing.
        hooks.onEventNow(PaneToolEvent::activityChanged(c.harness, Activity::Working));
        EXPECT_TRUE(c.working(*m));
        EXPECT_EQ(heard, QList<PaneToolEvent::Kind>{PaneToolEvent::Kind::ActivityChanged});
        m->stop();
        EXPECT_FALSE(c.working(*m));
        // Forgetting is no event the pane acts on.
        EXPECT_EQ(heard.size(), 1);
    }
}

// Feeds series of deliveries to a shell pane and compares the signals and the transition spans
// they cause. The monitor remembers the last known number and state, and a signal depends on how a
// delivery differs from that memory.
TEST_F(StatusLineMonitorTest, PullRequestTransitionsBecomeCallbacks)
{
    struct Delivery {
        std::optional<qint64> number; // absent: no pull request
        const char* state;
    };
    struct Case {
        const char* label;
        QList<Delivery> deliveries;
        QStringList expectedCalls;
        // Kept apart from the signals because the two do not match one to one: a reopening gives a
        // signal and no span, so the row "closed, reopened, closed" expects three calls but two
        // spans.
        QStringList expectedSpans; // "old>new"
    };
    // In the first row, OPEN is the first sighting and just sets the starting point, MERGED gives
    // "merged 7" with the span "open>merged", and the repeated MERGED changes nothing. A pull
    // request first seen as closed or merged is likewise silent, so opening a pane on an old
    // branch does not announce old news.
    const QList<Case> cases = {
        {"open then merged, merged again", {{7, "OPEN"}, {7, "MERGED"}, {7, "MERGED"}}, {"merged 7"}, {"open>merged"}},
        {"first seen closed", {{7, "CLOSED"}}, {}, {}},
        {"closed, reopened, closed", {{7, "OPEN"}, {7, "CLOSED"}, {7, "OPEN"}, {7, "CLOSED"}},
         {"closed 7", "reopened", "closed 7"}, {"open>closed", "open>closed"}},
        {"a gap keeps the known state", {{7, "OPEN"}, {std::nullopt, ""}, {7, "MERGED"}}, {"merged 7"}, {"open>merged"}},
        {"merged to closed", {{7, "OPEN"}, {7, "MERGED"}, {7, "CLOSED"}}, {"merged 7", "closed 7"},
         {"open>merged", "merged>closed"}},
        // Another number on the branch is a fresh pull request, not the old one reopened.
        {"a new pull request after a merge", {{7, "OPEN"}, {7, "MERGED"}, {8, "OPEN"}, {8, "MERGED"}},
         {"merged 7", "merged 8"}, {"open>merged", "open>merged"}},
        {"a new pull request already merged", {{7, "OPEN"}, {8, "MERGED"}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new monitor for each row, because the remembered state would otherwise leak from one
        // series into the next.
        auto m = monitor(parameters(Harness::Shell));
        QStringList calls;
        // The title is the one the pullRequest() helper gives, so a changed text there has to be
        // changed here as well.
        QObject::connect(m.get(), &PaneStatusMonitor::prMerged, [&](qint64 n, const QString& title) {
            EXPECT_EQ(title, QStringLiteral("Add it"));
            calls << QStringLiteral("merged %1").arg(n);
        });
        QObject::connect(m.get(), &PaneStatusMonitor::prClosed,
                         [&](qint64 n, const QString&) { calls << QStringLiteral("closed %1").arg(n); });
        QObject::connect(m.get(), &PaneStatusMonitor::prReopened, [&] { calls << QStringLiteral("reopened"); });
        m->start();
        clearEvents();
        for (const Delivery& d : c.deliveries) {
            std::optional<PullRequest> pr;
            if (d.number)
                pr = pullRequest(*d.number, QString::fromLatin1(d.state));
            ASSERT_TRUE(tracker->deliver(paneID, pr));
            // The record follows each delivery at once, including one without a pull request,
            // whereas the remembered state does not. In the gap row the record goes empty in the
            // middle, yet OPEN is still remembered and the later MERGED reads as "open>merged".
            EXPECT_EQ(m->currentData()->pr, pr);
        }
        EXPECT_EQ(calls, c.expectedCalls);
        QStringList spans;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == QStringLiteral("statusline.pr_transition"))
                spans << e.attributes.value("old_state") + ">" + e.attributes.value("new_state");
        }
        EXPECT_EQ(spans, c.expectedSpans);
        // stop() forgets the state with the subscription.
        m->stop();
        // If the state outlived the subscription, a monitor started again could report a change
        // that took place while nobody was watching.
        EXPECT_EQ(m->lastKnownPRState(), std::nullopt);
        EXPECT_FALSE(m->hasFiredResolutionNotification());
        // The tracker reports false as it has no subscription left for the pane. The same call
        // returned true while the monitor was running.
        EXPECT_FALSE(tracker->deliver(paneID, pullRequest(7, "OPEN")));
    }
}

TEST_F(StatusLineMonitorTest, TheApplicationsFactoryMakesRealMonitors)
{
    const auto installed = StatusLineMonitorFactory::forApplication();
    // Must stay in scope for the rest of the test, since the monitor below is requested through
    // WorkspaceServices and not from the factory directly.
    WorkspaceServices::ScopedOverride services(WorkspaceServices::Set{.monitors = installed});
    EXPECT_EQ(WorkspaceServices::monitors(), installed);
    const std::unique_ptr<PaneLaunchMonitor> made = WorkspaceServices::monitors()->makeMonitor(parameters(Harness::Shell));
    // The factory returns the PaneLaunchMonitor interface, so a cast is needed to see that a
    // StatusLineMonitor with a real provider is behind it.
    const auto* real = dynamic_cast<StatusLineMonitor*>(made.get());
    ASSERT_NE(real, nullptr);
    EXPECT_NE(dynamic_cast<ToolAgnosticDataProvider*>(real->provider()), nullptr);
    // No runtime folder was passed in here, so the factory's own choice shows: the application's
    // private runtime folder.
    EXPECT_TRUE(real->runtimeFilePath(Kind::ClaudeSettings).startsWith(PrivateRuntimeFolder::path()));
}


// Writes all kinds of event into a single list, so their order relative to one another is checked
// as well, which separate counters for each kind cannot show.
TEST_F(StatusLineMonitorTest, EveryEventAlsoReachesListenersBesideThePane)
{
    auto m = monitor(parameters(Harness::OpenCode));
    QStringList order;
    QObject::connect(m.get(), &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) {
        switch (e.kind) {
        case PaneToolEvent::Kind::Attention:
            order << "attention " + e.attention->reason();
            break;
        case PaneToolEvent::Kind::ActivityChanged:
            // The comparison is a bool and is formatted as a number, so a working pane gives
            // "activity 1".
            order << QStringLiteral("activity %1").arg(e.activity == Activity::Working);
            break;
        case PaneToolEvent::Kind::SessionBound:
            order << "bound " + e.sessionID;
            break;
        case PaneToolEvent::Kind::TurnEnded:
            order << QStringLiteral("stopped");
            break;
        case PaneToolEvent::Kind::PermissionReplied:
            order << QStringLiteral("replied");
            break;
        case PaneToolEvent::Kind::PortRaceLost:
            order << QStringLiteral("race lost");
            break;
        }
    });
    m->start();

    m->provider()->onAttention(
        PaneAttentionEvent(PaneAttentionEvent::Source::OpenCodePermissionRequest, QStringLiteral("Permission needed")));
    hooks.onEvent(PaneToolEvent::activityChanged(Harness::OpenCode, Activity::Working));
    hooks.onEvent(PaneToolEvent::sessionBound(Harness::OpenCode, QStringLiteral("ses_1")));
    hooks.onEvent(PaneToolEvent::turnEnded(Harness::OpenCode));
    hooks.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PermissionReplied));
    hooks.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PortRaceLost));
    // The event sent last serves as the end marker; when it is in the list, the comparison that
    // follows sees the complete sequence.
    ASSERT_TRUE(waitUntil([&] { return order.contains(QStringLiteral("race lost")); }));
    EXPECT_EQ(order, (QStringList{"attention Permission needed", "activity 1", "bound ses_1", "stopped",
                                  "replied", "race lost"}));

    // After stop() the OpenCode stop and reply reach nobody.
    order.clear();
    // Taken before stop() so that the two calls after it still have something to go through.
    const StatusProviderHooks late = hooks;
    m->stop();
    late.onEvent(PaneToolEvent::turnEnded(Harness::OpenCode));
    late.onEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PermissionReplied));
    ASSERT_TRUE(testing::finishQueuedTurns(2));
    EXPECT_TRUE(order.isEmpty()) << order.join(", ").toStdString();

    auto shell = monitor(parameters(Harness::Shell));
    QStringList pullRequests;
    QObject::connect(shell.get(), &PaneStatusMonitor::prMerged,
                     [&](qint64 n, const QString& title) { pullRequests << QStringLiteral("merged %1 %2").arg(n).arg(title); });
    QObject::connect(shell.get(), &PaneStatusMonitor::prClosed,
                     [&](qint64 n, const QString&) { pullRequests << QStringLiteral("closed %1").arg(n); });
    QObject::connect(shell.get(), &PaneStatusMonitor::prReopened, [&] { pullRequests << QStringLiteral("reopened"); });
    shell->start();
    // The first OPEN sets the starting point and is silent. CLOSED gives "closed 7", the second
    // OPEN gives "reopened", and MERGED gives "merged 7 Add it", so four deliveries make three
    // entries.
    for (const char* state : {"OPEN", "CLOSED", "OPEN", "MERGED"})
        ASSERT_TRUE(tracker->deliver(paneID, pullRequest(7, QString::fromLatin1(state))));
    EXPECT_EQ(pullRequests, (QStringList{"closed 7", "reopened", "merged 7 Add it"}));
    shell->stop();
}

} // namespace
} // namespace zenquil

namespace zenquil {
namespace {

// Checks where a pane's files go when the usual runtime folder cannot be used. They belong in a
// private fallback folder, or else nowhere; a relative path would drop them into whatever folder
// the application was started from.
TEST_F(StatusLineMonitorTest, PerPaneFilesGoToAPrivateFolderOrNowhereNeverWhereTheApplicationRuns)
{
    // The application may be started in any folder (a repository, the user's home).
    const QString cwd = home.path(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(cwd));
    // Working directory, environment and log sinks belong to the whole process, so what is changed
    // here has to be put back for the tests that follow.
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    // Exists and is restricted to its owner, which leaves the quote in its name as the one thing
    // that can rule it out.
    const QString quoted = home.path(QStringLiteral("run'time"));
    ASSERT_TRUE(QDir().mkpath(quoted));
    ::chmod(QFile::encodeName(quoted).constData(), 0700);
    // The fallback is expected under the test's own temporary folder, so nothing is created
    // outside the test home.
    const QString fallbackPrefix = home.path(QStringLiteral("tmp")) + QStringLiteral("/zenquil-");
    QStringList logged;
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    // Keeps just the lines on the missing folder, as other log output during the run has no
    // bearing on the count checked below.
    AppLog::setStderrSinkForTesting([&](const QByteArray& line) {
        if (line.contains("No private runtime folder"))
            logged << QString::fromUtf8(line);
    });

    struct Case {
        // Each case arranges the process environment itself, and hasFolder states whether a usable
        // private folder is left after that.
        const char* name;
        std::function<void()> arrange;
        bool hasFolder;
    };
    const std::vector<Case> cases{
        {"the runtime folder has a quote in its path",
         [&] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(quoted)); }, true},
        {"no private folder at all",
         [] {
             // A run keeps the folder it found: once the fallback is gone there is none.
             qunsetenv("XDG_RUNTIME_DIR");
             PrivateRuntimeFolder::path();
             PrivateRuntimeFolder::removeFallback();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the folder found earlier. It has to come before arrange(), which sets the
        // environment for a new search and in the second case already runs that search.
        PrivateRuntimeFolder::resetForTesting();
        logged.clear();
        c.arrange();
        // The runtime folder is deliberately left unset here, unlike in monitor(), so that the
        // factory has to find one itself.
        StatusLineMonitor::Dependencies deps;
        deps.providers = fakeRegistry();
        deps.pullRequests = tracker;
        StatusLineMonitorFactory factory(deps);
        for (Harness harness : {Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode}) {
            SCOPED_TRACE(harnessRawValue(harness).toStdString());
            std::unique_ptr<PaneLaunchMonitor> made = factory.makeMonitor(parameters(harness));
            // Without a folder the outcome depends on the tool: one that needs runtime files gets
            // no monitor at all, and the others get a monitor that works without files.
            if (!c.hasFolder && StatusLineMonitor::needsRuntimeFiles(harness)) {
                EXPECT_EQ(made, nullptr) << "a pane without its files runs without a monitor";
                continue;
            }
            auto* m = dynamic_cast<StatusLineMonitor*>(made.get());
            ASSERT_NE(m, nullptr);
            for (const QString& file : allPaths(*m)) {
                if (c.hasFolder) {
                    EXPECT_TRUE(file.startsWith(fallbackPrefix)) << file.toStdString();
                    EXPECT_FALSE(file.contains(QLatin1Char('\''))) << file.toStdString();
                } else {
                    // The path must be empty and not a bare file name. A name without a folder
                    // would be resolved against the working directory, the very place this test
                    // guards.
                    EXPECT_TRUE(file.isEmpty()) << file.toStdString();
                }
            }
            // These calls go through the steps that write files, so a misplaced write has its
            // chance to happen before the folders are examined.
            m->start();
            m->prepareLaunch();
            m->refreshLaunchFiles();
            // Guards against an empty success: the checks for clean folders would also pass if
            // nothing were written at all, so here the Claude files must really exist in the
            // fallback.
            if (c.hasFolder && harness == Harness::Claude) {
                EXPECT_TRUE(QFileInfo::exists(m->runtimeFilePath(Kind::ClaudeSettings)));
                EXPECT_TRUE(QFileInfo::exists(m->runtimeFilePath(Kind::ClaudeHookLogScript)));
            }
            m->stop();
        }
        // One line for the whole case, though four monitors are requested: the missing folder is
        // reported once and not again for each pane.
        EXPECT_EQ(logged.size(), c.hasFolder ? 0 : 1) << logged.join('\n').toStdString();
        // Hidden entries are included because a stray file could start with a dot and go unnoticed
        // in a plain listing.
        EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_TRUE(QDir(quoted).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // Removes the fallback this case may have created, so the next one does not find it.
        PrivateRuntimeFolder::removeFallback();
    }
    // The sink set above refers to the local list of lines, so it has to be replaced before this
    // function returns and the list is destroyed.
    AppLog::setStderrSinkForTesting(testing::heldAppLogSink());
    AppLog::setJournalSocketPathForTesting({});
    QDir::setCurrent(savedCwd);
    // The variable is restored before the reset that follows, so that the next search for a folder
    // already sees the normal value.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.runtimeDir()));
    PrivateRuntimeFolder::resetForTesting();
}

} // namespace
} // namespace zenquil
