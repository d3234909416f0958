/*
 * Drives CursorDataProvider from the outside, by placing payload files in its hook folder or by
 * running the installed shell scripts, and checks what it reports through callbacks and recorded
 * events. The fixture's startProvider() wires the callbacks to the lists snapshots, attention and
 * activity, then waits until the hooks are installed in the background; a test then changes a file
 * and waits on those lists. To show that something does not happen, a test first waits until the
 * change must have been handled. The hook registration and the private runtime folder are shared
 * through static calls, so teardown ends the provider, drains the background work and resets the
 * folder, in that order.
 */
#include "Services/StatusMonitor/Cursor/CursorDataProvider.h"
#include "Services/StatusMonitor/Cursor/CursorHookPayload.h"
#include "Services/StatusMonitor/Cursor/CursorHookSetup.h"
#include "Services/StatusMonitor/Cursor/CursorLifecyclePayload.h"
#include "Services/StatusMonitor/HostileFileTestSupport.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Services/StatusMonitor/StatusProviderRegistry.h"
#include "Support/PrivateFile.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Platform/Process/FileChangeWitness.h"
#include "support/QueuedTurns.h"
#include "support/TestDeadline.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <variant>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::ScopedEnvironmentVariable;
using testing::spinEventLoop;
using testing::waitUntil;
using testing::writeFile;
using testing::writeScript;

// The hook payload is all or nothing: a model that is absent, empty or not a string gives nullopt,
// as does input that is no JSON object. The lifecycle payload insists only on a non-empty
// hook_event_name; each identifier may be absent on its own.
TEST(CursorPayloadTest, ReadsOnlyUsableMembers)
{
    // The unknown member x does not spoil the payload.
    EXPECT_EQ(CursorHookPayload::parse(R"({"model":"gpt-5","x":1})"), CursorHookPayload{QStringLiteral("gpt-5")});
    for (const QByteArray& bad : {QByteArray(R"({"model":""})"), QByteArray(R"({"model":5})"), QByteArray("[]"),
                                  QByteArray(""), QByteArray(R"({"other":"x"})")})
        EXPECT_EQ(CursorHookPayload::parse(bad), std::nullopt) << bad.constData();

    const std::optional<CursorLifecyclePayload> stop =
        CursorLifecyclePayload::parse(R"({"hook_event_name":"stop","conversation_id":"","generation_id":7})");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->hookEventName, QStringLiteral("stop"));
    EXPECT_EQ(stop->conversationID, QString(""));  // empty is kept
    EXPECT_EQ(stop->generationID, std::nullopt);   // a number is no identifier
    EXPECT_EQ(CursorLifecyclePayload::parse(R"({"hook_event_name":""})"), std::nullopt);
    EXPECT_EQ(CursorLifecyclePayload::parse(R"({"conversation_id":"c"})"), std::nullopt);
}

// Holds one provider at a time and records what it reports, so that tests can wait on plain lists
// instead of on callbacks.
class CursorDataProviderTest : public testing::StatusMonitorTestBase {
protected:
    // Reset here and in the destructor, so that neither this test nor the next one builds on
    // another test's private folder.
    CursorDataProviderTest() { PrivateRuntimeFolder::resetForTesting(); }
    ~CursorDataProviderTest() override
    {
        // The provider goes first, because ending it can still queue hook work; that queue is
        // drained next, and only then is the folder the provider used reset.
        provider.reset();
        CursorHookSetup::waitForBackgroundWork();
        PrivateRuntimeFolder::resetForTesting();
    }

    StatusProviderContext context() const
    {
        // The pane identifier is the fixture's and stays the same over calls, while the tab gets a
        // new one each time. Two providers built from two calls therefore belong to the same pane.
        StatusProviderContext c;
        c.paneID = paneID;
        c.paneName = QStringLiteral("agent pane");
        c.tabID = Uuid::create();
        c.tabName = QStringLiteral("tab");
        c.workingDirectory = root();
        c.harness = Harness::Cursor;
        // Two seconds in the past, so a snapshot's total duration must come to at least 2000 ms;
        // the snapshot test checks exactly that.
        c.processStartTime = Date::now().addingSeconds(-2);
        return c;
    }

    // A provider whose attention switch reads `attentionSetting`, started, with its hooks in place.
    CursorDataProvider& startProvider()
    {
        CursorDataProvider::Options options;
        // Looks at attentionSetting through this whenever the provider asks, so a test sets the
        // value before it calls startProvider().
        options.readNotificationConfig = [this]() -> std::optional<NotificationConfig> {
            if (!attentionSetting)
                return std::nullopt;
            NotificationConfig config;
            config.isCursorHookAttentionEnabled = *attentionSetting;
            return config;
        };
        // On a second call the new provider is built before the old one is destroyed, so for a
        // moment both exist. The new one gets its callbacks only after the old one has gone.
        provider = std::make_unique<CursorDataProvider>(context(), options);
        provider->onUpdate = [this](const StatusLineData& data) { snapshots << data; };
        provider->onAttention = [this](const PaneAttentionEvent& event) { attention << event; };
        provider->onActivityChanged = [this](bool working) { activity << working; };
        // The callbacks are in place before this, so nothing reported during the start is lost.
        provider->start();
        // The scripts are written on a background thread; without this wait a test could run one
        // that is not there yet.
        CursorHookSetup::waitForBackgroundWork();
        return *provider;
    }

    // Runs one of the installed scripts as Cursor would: the payload on standard input.
    int runScript(const char* name, const QByteArray& payload, std::optional<QString> hookDir = {})
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The script learns its target folder from this variable. A given hookDir replaces the
        // provider's folder, but value_or() has its argument evaluated in either case, so provider
        // must not be null even then.
        environment.insert(QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR"), hookDir.value_or(provider->hookDirectoryPath()));
        script.setProcessEnvironment(environment);
        const QString program = CursorHookSetup::scriptsDirectoryPath() + QLatin1Char('/') + QString::fromLatin1(name);
        // The scripts were written a moment ago on a background thread, while the provider's
        // probes were being forked: a child between its fork and its exec still holds the
        // written file open, and exec refuses the script (ETXTBSY) until that child has gone on.
        // Cursor runs a hook turns later; here it runs at once, so a refused start is tried again.
        zenquil::testing::waitForCondition([&] {
            script.start(program, {});
            // Only FailedToStart leads to another try. Any other error ends the wait as well, and
            // the state check below reports it.
            return script.waitForStarted(zenquil::testing::scaledDeadlineMs(10000))
                   || script.error() != QProcess::FailedToStart;
        }, 10000);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method returns the exit code.
        EXPECT_EQ(script.state(), QProcess::Running) << script.errorString().toStdString();
        script.write(payload);
        // Gives the script its end of input. The stop script reads with cat, which would otherwise
        // go on waiting for more, and waitForFinished() would run out.
        script.closeWriteChannel();
        EXPECT_TRUE(script.waitForFinished(zenquil::testing::scaledDeadlineMs(10000))) << script.errorString().toStdString();
        return script.exitCode();
    }

    // Once the provider has heard of a change of its attention file (the witness heard of it
    // after the provider did), its debounce runs out and the file is read.
    void waitForAttentionRead(const testing::FileChangeWitness& witness, int seen)
    {
        // The caller takes seen before it writes the file. Taken afterwards, the count could
        // already include the change, and this would wait for one more that never comes.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return witness.changes() > seen; }, 5000)) << "the change never came";
        waitForDebounce();
    }
    void waitForDebounce()
    {
        // A change notification may still be queued, and handling it is what starts the timer.
        // Looking at the timer before that could find it idle because it had not started yet.
        ASSERT_TRUE(testing::finishQueuedTurns());
        // The timer is found by type alone, as a QTimer directly under the provider. A second
        // QTimer child there would leave open which of the two is returned, so it would need a
        // name to look for.
        const QTimer* debounce = provider->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(debounce, nullptr);
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !debounce->isActive(); }, 5000)) << "the debounce never ran out";
    }

    QList<TracingService::RecordedEvent> namedEvents(const QString& name) const
    {
        // Matches the whole name and keeps the order of events(), so last() is the latest event of
        // that name.
        QList<TracingService::RecordedEvent> found;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == name)
                found << e;
        }
        return found;
    }

    // What the provider did so far, for a wait that runs out: its callbacks and its spans.
    std::string story() const
    {
        // For example, activity {true, false} and one attention event give "working, stopped,
        // attention x1", followed by the names of the provider's spans.
        QStringList told;
        for (bool working : activity)
            told << (working ? QStringLiteral("working") : QStringLiteral("stopped"));
        told << QStringLiteral("attention x%1").arg(attention.size());
        told << eventNames(QStringLiteral("statusline.cursor."));
        return told.join(QStringLiteral(", ")).toStdString();
    }

    // Kept for the whole test, because recorded events carry it as pane.id and are compared with
    // it.
    QUuid paneID = Uuid::create();
    // Three states: unset means there is no notification config at all, which leaves attention on;
    // true or false is the switch in a config that exists.
    std::optional<bool> attentionSetting;
    std::unique_ptr<CursorDataProvider> provider;
    // Grows with each onUpdate. Early entries can lack a model, so tests look at the content of
    // the last entry or at growth, not at a fixed count.
    QList<StatusLineData> snapshots;
    QList<PaneAttentionEvent> attention;
    // True for working, false for stopped, in the order reported. Equal values in a row are kept:
    // two stops give two entries.
    QList<bool> activity;
};

// One turn from end to end. The prompt script leads to activity true, the response script to a
// snapshot with the model, and the stop script, which copies its input for two readers, to
// activity false and an attention event. After that the provider is stopped and everything it
// placed has to be gone.
TEST_F(CursorDataProviderTest, ATurnThroughTheRealScripts)
{
    CursorDataProvider& p = startProvider();
    const QString folder = p.hookDirectoryPath();
    EXPECT_TRUE(folder.startsWith(PrivateRuntimeFolder::path() + QStringLiteral("zenquil-cursor-")));
    EXPECT_EQ(testing::fileMode(folder), 0700);
    // No script has run yet, so the lifecycle file is there from the provider's own start, with
    // access for the owner only.
    EXPECT_EQ(testing::fileMode(p.lifecycleFilePath()), 0600);
    EXPECT_TRUE(p.isWatchingAttention()); // no settings file: on
    EXPECT_EQ(CursorHookSetup::ownerCount(), 1);

    EXPECT_EQ(runScript("zenquil-cursor-lifecycle-hook.sh",
                        R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"conversation-0123456789","generation_id":"g1"})"),
              0);
    ASSERT_TRUE(waitUntil([&] { return activity == QList<bool>{true}; }));
    EXPECT_EQ(p.activeConversationID(), QStringLiteral("conversation-0123456789"));

    EXPECT_EQ(runScript("zenquil-cursor-hook.sh", R"({"model":"claude-4.5-sonnet"})"), 0);
    // Snapshots without a model may come first, so this waits for a model in the last one instead
    // of for the first snapshot.
    ASSERT_TRUE(waitUntil([&] { return !snapshots.isEmpty() && snapshots.last().model; }, 15s));
    EXPECT_EQ(snapshots.last().model->displayName, QStringLiteral("claude-4.5-sonnet"));
    EXPECT_EQ(snapshots.last().workspace->gitWorktree, root());

    EXPECT_EQ(runScript("zenquil-cursor-stop-hook.sh",
                        R"({"hook_event_name":"stop","conversation_id":"conversation-0123456789","generation_id":"g1"})"),
              0);
    // The stop arrives by two files that are read independently, and only the attention one is
    // debounced. Either result may come first, so one wait covers both.
    ASSERT_TRUE(waitUntil([&] { return activity.size() == 2 && attention.size() == 1; }));
    EXPECT_EQ(activity.last(), false);
    EXPECT_EQ(attention.first(), CursorDataProvider::attentionEvent());
    EXPECT_EQ(attention.first().source(), PaneAttentionEvent::Source::CursorStop);
    EXPECT_EQ(attention.first().reason(), QStringLiteral("Agent turn completed"));
    const auto received = namedEvents(QStringLiteral("statusline.cursor.lifecycle.received"));
    // One event for the prompt and one for the stop; the response script's payload is not a
    // lifecycle event.
    ASSERT_EQ(received.size(), 2);
    // Events carry only the start of an identifier: of conversation-0123456789 the 12 characters
    // "conversation" are left, while g1 is short enough to stay whole.
    EXPECT_EQ(received.last().attributes.value(QStringLiteral("conversation_id_prefix")), QStringLiteral("conversation"));
    EXPECT_EQ(received.last().attributes.value(QStringLiteral("generation_id_prefix")), QStringLiteral("g1"));
    EXPECT_EQ(received.last().attributes.value(QStringLiteral("pane.id")), Uuid::format(paneID));
    // Only the three files are left behind by the scripts.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // After stop the folder and our share of the hooks are gone; a late script changes nothing.
    p.stop();
    // The release of the hooks runs in the background, so the owner count and hooks.json are
    // settled only after this.
    CursorHookSetup::waitForBackgroundWork();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
    EXPECT_FALSE(readFile(CursorHookSetup::hooksConfigPath()).contains("zenquil-cursor-hook.sh"));
    const QString scripts = CursorHookSetup::scriptsDirectoryPath();
    // Removing the last owner also removed the installed scripts. The same text is therefore
    // written again under another name, to act as a script that Cursor started just before the
    // pane closed.
    ASSERT_TRUE(writeFile(scripts + QStringLiteral("/late.sh"), CursorHookSetup::stopScript()));
    QFile::setPermissions(scripts + QStringLiteral("/late.sh"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Gets the folder path saved before the stop. The script has to end with 0 and must not create
    // the folder again.
    EXPECT_EQ(runScript("late.sh", R"({"hook_event_name":"stop"})", folder), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A stop ends the turn unless one of its identifiers contradicts the active turn. An identifier
// absent on either side matches: after a prompt with only c1, a stop with only g9 counts. After a
// new prompt with c2, the late stop of c1 is ignored.
TEST_F(CursorDataProviderTest, LifecycleFollowsTheActiveTurn)
{
    using Outcome = std::variant<bool, const char*>; // working / stopped, or the reason it was ignored
    struct Step {
        // Written to the lifecycle file as it stands, one payload for each step.
        const char* payload;
        Outcome outcome;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"another conversation",
         {{R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c1","generation_id":"g1"})", true},
          {R"({"hook_event_name":"stop","conversation_id":"c2","generation_id":"g1"})", "conversation_mismatch"}}},
        {"another generation",
         {{R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c1","generation_id":"g1"})", true},
          {R"({"hook_event_name":"stop","conversation_id":"c1","generation_id":"g2"})", "generation_mismatch"}}},
        {"absent identifiers match anything",
         {{R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c1"})", true},
          {R"({"hook_event_name":"stop","generation_id":"g9"})", false},
          {R"({"hook_event_name":"beforeSubmitPrompt"})", true},
          {R"({"hook_event_name":"stop","conversation_id":"c5","generation_id":"g5"})", false}}},
        {"repeated stop, then a new turn",
         {{R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c1","generation_id":"g1"})", true},
          {R"({"hook_event_name":"stop","conversation_id":"c1","generation_id":"g1"})", false},
          {R"({"hook_event_name":"stop","conversation_id":"c1","generation_id":"g1"})", false},
          {R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c2","generation_id":"g2"})", true},
          {R"({"hook_event_name":"stop","conversation_id":"c1","generation_id":"g1"})", "conversation_mismatch"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The steps are counted from zero for each case, so what the previous case left in the
        // activity list and the events has to go.
        activity.clear();
        clearEvents();
        attentionSetting = false;
        CursorDataProvider& p = startProvider();
        int decided = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.payload);
            // The scripts replace the file by renaming; so does this.
            ASSERT_TRUE(PrivateFile::write(p.lifecycleFilePath(), step.payload));
            ++decided;
            // Each step adds either one activity entry or one ignored event, so their sum equals
            // the steps taken: in the first case 1 + 0 after the prompt and 1 + 1 after the
            // foreign stop. Waiting here also keeps the next write from replacing a payload that
            // has not been read.
            ASSERT_TRUE(waitUntil([&] {
                return activity.size() + namedEvents(QStringLiteral("statusline.cursor.lifecycle.ignored")).size() == decided;
            }));
            // get_if() gives null when the step holds a reason instead of a bool.
            if (const bool* working = std::get_if<bool>(&step.outcome)) {
                EXPECT_EQ(activity.last(), *working);
            } else {
                const auto ignored = namedEvents(QStringLiteral("statusline.cursor.lifecycle.ignored"));
                EXPECT_EQ(ignored.last().attributes.value(QStringLiteral("reason")),
                          QString::fromLatin1(std::get<const char*>(step.outcome)));
            }
        }
        p.stop();
    }
}

TEST_F(CursorDataProviderTest, AttentionIsDebouncedAndDeduplicated)
{
    CursorDataProvider& p = startProvider();
    const QString file = p.attentionFilePath();
    // Created after startProvider(), because waitForAttentionRead() counts on the witness hearing
    // of a change later than the provider does.
    testing::FileChangeWitness witness(file);
    ASSERT_TRUE(PrivateFile::write(file, R"({"hook_event_name":"stop","n":1})"));
    ASSERT_TRUE(waitUntil([&] { return attention.size() == 1; }));
    // The same payload again raises nothing.
    int seen = witness.changes();
    ASSERT_TRUE(PrivateFile::write(file, R"({"hook_event_name":"stop","n":1})"));
    // That nothing was raised means something only once the file has been read, so this waits for
    // the change and then for the debounce.
    waitForAttentionRead(witness, seen);
    EXPECT_EQ(attention.size(), 1);
    // A burst of different payloads is read once.
    seen = witness.changes();
    // Four payloads, n = 2 to 5, all different, so dropping repeats cannot explain a single event.
    // Together with the first stop that makes 1 + 1 = 2.
    for (int n = 2; n <= 5; ++n)
        ASSERT_TRUE(PrivateFile::write(file, QByteArray(R"({"hook_event_name":"stop","n":)") + QByteArray::number(n) + "}"));
    ASSERT_TRUE(waitUntil([&] { return attention.size() == 2; }));
    // The second event is already there. This lets a read that is still pending finish, so that a
    // third event would be seen by the check below.
    waitForAttentionRead(witness, seen);
    EXPECT_EQ(attention.size(), 2);
    EXPECT_EQ(namedEvents(QStringLiteral("statusline.cursor.attention.received")).size(), 2);
}

TEST_F(CursorDataProviderTest, AttentionFollowsTheSetting)
{
    attentionSetting = false;
    CursorDataProvider& p = startProvider();
    EXPECT_FALSE(p.isWatchingAttention());
    EXPECT_EQ(runScript("zenquil-cursor-stop-hook.sh", R"({"hook_event_name":"stop"})"), 0);
    // The stop script feeds the lifecycle file too, and a stop without a turn before it still
    // reports false. Its arrival proves that the script's output was delivered before the missing
    // attention event is checked.
    ASSERT_TRUE(waitUntil([&] { return activity == QList<bool>{false}; })) << story();
    waitForDebounce(); // nothing watches the attention file, so nothing reads it
    EXPECT_TRUE(attention.isEmpty()) << story();

    // Switched on later: the stop from before is forgotten, the next one counts.
    p.configureAttentionWatcher(true);
    // The stop script had put its payload into this file. Switching the watcher on empties it, so
    // the old stop cannot be taken for a new one.
    EXPECT_TRUE(readFile(p.attentionFilePath()).isEmpty());
    waitForDebounce();
    EXPECT_TRUE(attention.isEmpty()) << story();
    EXPECT_EQ(runScript("zenquil-cursor-stop-hook.sh", R"({"hook_event_name":"stop","generation_id":"g2"})"), 0);
    ASSERT_TRUE(waitUntil([&] { return attention.size() == 1; })) << story();

    p.configureAttentionWatcher(false);
    EXPECT_FALSE(p.isWatchingAttention());
    p.stop();
    p.configureAttentionWatcher(true); // a stopped provider starts nothing
    EXPECT_FALSE(p.isWatchingAttention());
}

TEST_F(CursorDataProviderTest, SnapshotsCarryTheModelAndTheToolVersion)
{
    const QString bin = path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // The answer to --version has leading spaces and a second line; the version reported is the
    // first line without the spaces. The script is in place before the provider starts, so that
    // the provider's probe finds it.
    writeScript(bin, QStringLiteral("agent"), "[ \"$1\" = --version ] && printf '  2025.11.25-abc\\nsecond line\\n'");
    // Put in front of the existing PATH: this agent is found before an installed one, and the
    // other programs stay reachable.
    ScopedEnvironmentVariable searchPath("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));

    CursorDataProvider& p = startProvider();
    ASSERT_TRUE(waitUntil([&] { return !snapshots.isEmpty(); }, 15s));
    // No hook payload has been written yet, so the first snapshot cannot name a model.
    EXPECT_FALSE(snapshots.first().model);
    EXPECT_EQ(snapshots.first().worktree->name, QStringLiteral("work"));
    EXPECT_GE(snapshots.first().cost->totalDurationMs.value_or(0), 2000.0);
    ASSERT_TRUE(waitUntil([&] { return p.versionFetchedVersion().has_value(); }, 15s));
    EXPECT_EQ(p.versionFetchedVersion(), QStringLiteral("2025.11.25-abc"));

    // A payload without a model starts no refresh; one with a model does.
    spinEventLoop(300ms);
    // The pause before this lets snapshots already under way arrive, so that later growth can be
    // put down to the payload.
    const qsizetype before = snapshots.size();
    ASSERT_TRUE(PrivateFile::write(p.hookOutputFilePath(), R"({"model":""})"));
    spinEventLoop(500ms);
    EXPECT_EQ(snapshots.size(), before);
    ASSERT_TRUE(PrivateFile::write(p.hookOutputFilePath(), R"({"model":"gpt-5"})"));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() > before; }, 15s));
    // The payload has a single name for the model, which serves as identifier and as display name.
    EXPECT_EQ(snapshots.last().model, (StatusLineData::Model{QStringLiteral("gpt-5"), QStringLiteral("gpt-5")}));
    EXPECT_EQ(snapshots.last().version, QStringLiteral("2025.11.25-abc"));
}

TEST_F(CursorDataProviderTest, HookSetupFailuresDegradeQuietly)
{
    // A hooks.json we may not rewrite: the provider runs on without hooks of its own.
    QDir().mkpath(QFileInfo(CursorHookSetup::hooksConfigPath()).path());
    // Written before startProvider(), which is where the installation is tried.
    ASSERT_TRUE(writeFile(CursorHookSetup::hooksConfigPath(), "{ not json"));
    CursorDataProvider& p = startProvider();
    // The failure is reported back through the event loop, so it may be recorded only after
    // startProvider() has returned.
    ASSERT_TRUE(waitUntil([&] { return !namedEvents(QStringLiteral("statusline.cursor.hook_setup_failed")).isEmpty(); }));
    const auto failed = namedEvents(QStringLiteral("statusline.cursor.hook_setup_failed")).first();
    EXPECT_EQ(failed.attributes.value(QStringLiteral("result")), QStringLiteral("degraded"));
    EXPECT_EQ(failed.attributes.value(QStringLiteral("error")), QStringLiteral("Cursor hooks configuration is not valid JSON"));
    EXPECT_EQ(failed.attributes.value(QStringLiteral("pane.id")), Uuid::format(paneID));
    EXPECT_EQ(readFile(CursorHookSetup::hooksConfigPath()), QByteArray("{ not json"));
    EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
    // Files still work: hooks another copy installed would serve this pane.
    ASSERT_TRUE(PrivateFile::write(p.lifecycleFilePath(), R"({"hook_event_name":"beforeSubmitPrompt"})"));
    ASSERT_TRUE(waitUntil([&] { return activity == QList<bool>{true}; }));
}

TEST_F(CursorDataProviderTest, CursorPanesGetTheProviderFromTheRegistry)
{
    StatusProviderHooks hooks;
    // Declared before the providers that write to it through a reference, so it is destroyed after
    // them.
    QList<bool> reported;
    hooks.onEventNow = [&](const PaneToolEvent& event) {
        EXPECT_EQ(event.tool, Harness::Cursor);
        if (event.kind == PaneToolEvent::Kind::ActivityChanged)
            reported << (event.activity == PaneToolEvent::Activity::Working);
    };
    std::optional<StatusProviderRegistry::Built> built = StatusProviderRegistry::standard().make(context(), hooks);
    ASSERT_TRUE(built);
    auto* cursor = dynamic_cast<CursorDataProvider*>(built->provider.get());
    ASSERT_NE(cursor, nullptr);
    // The launch hands the hook folder to the agent.
    const PaneLaunchFiles files = cursor->prepareLaunch();
    // The whole environment list is compared: the hook folder is the one variable handed over.
    EXPECT_EQ(files.environment, QStringList{QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=") + cursor->hookDirectoryPath()});
    EXPECT_TRUE(files.commandFile.isEmpty());
    // A new folder for every provider, never the pane's identifier.
    std::optional<StatusProviderRegistry::Built> again = StatusProviderRegistry::standard().make(context(), hooks);
    EXPECT_NE(again->provider->prepareLaunch().environment, files.environment);
    EXPECT_FALSE(cursor->hookDirectoryPath().contains(Uuid::format(paneID)));

    // This provider belongs to built and not to the fixture, so the test itself starts it, waits
    // for the hooks and stops it.
    cursor->start();
    CursorHookSetup::waitForBackgroundWork();
    ASSERT_TRUE(PrivateFile::write(cursor->lifecycleFilePath(), R"({"hook_event_name":"stop"})"));
    ASSERT_TRUE(waitUntil([&] { return reported == QList<bool>{false}; }));
    cursor->stop();
}

// Each round moves an unusable file into the place of the hook file, checks that the last good
// model stays and that the expected warning comes, then writes a good payload to show that the
// file is still being watched and read.
TEST_F(CursorDataProviderTest, HostileHookFilesAreRefusedAndTheNextPayloadIsStillRead)
{
    CursorDataProvider& p = startProvider();
    const QString file = p.hookOutputFilePath();
    const QString elsewhere = path(QStringLiteral("payload-elsewhere.json"));
    // A usable payload on purpose: if the link were followed when reading, the model "linked"
    // would show up.
    ASSERT_TRUE(writeFile(elsewhere, R"({"model":"linked"})"));
    struct Case {
        const char* name;
        // Creates the file at the path it is given. That is a spare name next to the real one, so
        // the file is finished before it is moved into place.
        std::function<void(const QString& path)> make;
        // The one warning the file gives; empty: none.
        QString reason;
    };
    // The link comes last: the watcher follows it to its target, so a file moved over the
    // link later goes unseen (the watcher's way with links, not the reader's).
    const QList<Case> cases{
        {"a FIFO without a writer", [](const QString& at) { testing::makeFifo(at); }, QStringLiteral("not_regular")},
        {"100 MB without a newline", [](const QString& at) { testing::makeSparseFile(at, qint64(100) * 1024 * 1024); },
         QStringLiteral("too_large")},
        {"invalid UTF-8", [](const QString& at) { ASSERT_TRUE(writeFile(at, "\xff\xfe{\"model\":\"\xc0\"}")); }, QString()},
        {"a link to a payload elsewhere", [&](const QString& at) { ASSERT_TRUE(QFile::link(elsewhere, at)); },
         QStringLiteral("symlink")},
    };
    // Attached after the provider's watcher: once it has heard of a change, so has the provider.
    testing::FileChangeWitness witness(file);
    // Counts the good payloads read so far; it is also the number in the last good model's name.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        const QString spare = file + QStringLiteral(".hostile");
        c.make(spare);
        // Taken before the rename, so that the wait below cannot miss the change it causes.
        const int seen = witness.changes();
        {
            // The block keeps the guard alive from before the rename until the witness has heard
            // of the change.
            testing::FifoOpenGuard guard(file);
            ASSERT_EQ(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(file).constData()), 0);
            ASSERT_TRUE(witness.waitForChangeAfter(seen));
        }
        // An unusable file leaves the last good model in place: none in the first round, m1 in the
        // second, m2 in the third.
        const QString before = round == 0 ? QString() : QStringLiteral("m%1").arg(round);
        EXPECT_EQ(p.lastHookModel() ? p.lastHookModel()->id : QString(), before);
        const auto warnings = namedEvents(QStringLiteral("statusline.cursor.file_warning"));
        // The events were cleared at the start of the round, so this counts its own warnings only.
        // The file with invalid UTF-8 is a small regular file and gives none; it just yields no
        // model.
        ASSERT_EQ(warnings.size(), c.reason.isEmpty() ? 0 : 1);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(warnings[0].attributes.value(QStringLiteral("file")), QStringLiteral("hook"));
            EXPECT_EQ(warnings[0].attributes.value(QStringLiteral("reason")), c.reason);
        }

        // c refers into cases, so comparing addresses finds the last entry.
        if (&c == &cases.last())
            break;
        // The next payload written whole is read.
        const QString model = QStringLiteral("m%1").arg(++round);
        ASSERT_TRUE(PrivateFile::write(file, R"({"model":")" + model.toLatin1() + R"("})"));
        // Compares the name and not just its presence, since the previous model stays until the
        // new payload has been read.
        ASSERT_TRUE(waitUntil([&] { return p.lastHookModel() && p.lastHookModel()->id == model; }));
    }
}

} // namespace
} // namespace zenquil
