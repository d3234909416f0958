#include "Services/StatusMonitor/Codex/CodexHookScript.h"
#include "Services/StatusMonitor/Codex/CodexStatusProvider.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Platform/Process/FileChangeWitness.h"
#include "Services/StatusMonitor/HostileFileTestSupport.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "Workspace/PaneLaunchCommands.h"
#include "support/QueuedTurns.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::spinEventLoop;
using testing::waitUntil;

// Stands in for the Codex CLI: "--version" prints a version line; any other run appends the
// given lines to its rollout file, then runs the SessionStart hook command of its command
// line, as Codex does, with a payload naming the session.
constexpr const char* kFakeCodex = R"(#!/usr/bin/python3
import json, os, subprocess, sys
args = sys.argv[1:]
if args == ["--version"]:
    print("codex-cli 9.9.9")
    sys.exit(0)
command = None
for arg in args:
    if arg.startswith("hooks.SessionStart="):
        value = arg[len("hooks.SessionStart="):]
        i = value.index('command="') + len('command="')
        out = []
        while value[i] != '"':
            if value[i] == "\\":
                i += 1
            out.append(value[i])
            i += 1
        command = "".join(out)
rollout = os.environ["FAKE_ROLLOUT"]
with open(rollout, "a") as handle:
    handle.write(os.environ.get("FAKE_LINES", ""))
payload = {"session_id": os.environ["FAKE_SESSION"], "cwd": os.getcwd(), "model": os.environ.get("FAKE_MODEL"),
           "transcript_path": rollout, "hook_event_name": "SessionStart"}
subprocess.run(command, shell=True, input=json.dumps(payload).encode(), check=True)
)";

// The share in use is the last call's total against the window: 50000 of 200000 reads as 25
// percent. The input count is a separate figure that surfaces as totalInputTokens. The closing
// newline completes the line, as the rollout holds one JSON object per line.
QByteArray tokenLine(qint64 used, qint64 window, qint64 input)
{
    return QByteArray(R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)")
           + QByteArray::number(input) + R"(,"output_tokens":7},"last_token_usage":{"total_tokens":)"
           + QByteArray::number(used) + R"(},"model_context_window":)" + QByteArray::number(window) + "}}}\n";
}

// Sets up the folders, the fake tool and the search path, and collects what the provider delivers.
// No database and no session record exist at first; a test that needs them creates them, and
// several tests depend on their absence.
class CodexStatusProviderTest : public testing::StatusMonitorTestBase {
protected:
    CodexStatusProviderTest()
    {
        bin = home.path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        fakeCodex = QDir(bin).filePath(QStringLiteral("codex"));
        testing::writeFile(fakeCodex, kFakeCodex);
        QFile(fakeCodex).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The fake's folder goes in front, so a lookup of "codex" finds it before an installed
        // one. The rest of the search path stays, as the baseline and the hook still need the
        // system's tools.
        path.emplace("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
        runtime = home.path(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        project = root() + QStringLiteral("/project");
        QDir().mkpath(project);
        // Both names carry the pane's identifier, so files of different panes can share the
        // runtime folder.
        scriptPath = runtime + QStringLiteral("/zenquil-codex-hook-") + Uuid::format(paneID) + QStringLiteral(".py");
        recordPath = runtime + QStringLiteral("/zenquil-codex-session-") + Uuid::format(paneID) + QStringLiteral(".json");
        databasePath = home.path(QStringLiteral("state_5.sqlite"));
    }

    // The detected version is left unset; a test that needs the fallback version fills it in. The
    // start time is taken anew at each call.
    StatusProviderContext context() const
    {
        StatusProviderContext c;
        c.paneID = paneID;
        c.paneName = QStringLiteral("Pane C");
        c.tabID = tabID;
        c.tabName = QStringLiteral("Tab C");
        c.workingDirectory = project;
        c.harness = Harness::Codex;
        c.processStartTime = Date::now();
        c.codexHookRecordPath = recordPath;
        return c;
    }

    // The provider's deadlines run on this clock, which only the test moves.
    void advanceClock(std::chrono::milliseconds by) const { *clock += by; }

    // The timeout is measured on the test's clock, so 3 seconds never pass unless advanceClock is
    // called, however slow the machine is. The retry interval is real time, which keeps the
    // polling going meanwhile.
    std::unique_ptr<CodexStatusProvider> makeProvider(StatusProviderContext c, std::chrono::milliseconds timeout = 3s)
    {
        CodexStatusProvider::Options options;
        options.startupRetryInterval = 50ms;
        options.startupTimeout = timeout;
        // The init capture copies the shared pointer, not the fixture's address, so a coroutine
        // that outlives the test still reads a valid time.
        options.clock = [clock = clock] { return *clock; };
        options.databasePath = databasePath;
        // The version line reaches the snapshots with the refresh after its probe.
        options.baseline.refreshInterval = 200ms;
        auto provider = std::make_unique<CodexStatusProvider>(std::move(c), options);
        // These two callbacks do capture the fixture, so a provider must not outlive it. They are
        // set before the caller's start(), so the first snapshot is not missed.
        provider->onUpdate = [this](const StatusLineData& data) { snapshots << data; };
        provider->onAttention = [this](const PaneAttentionEvent&) { ++attentions; };
        return provider;
    }

    // The statements have to stay valid only for the duration of the call. The connection is
    // closed at the end, so the provider meets a database without a writer.
    void database(const QList<const char*>& statements) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), SQLITE_OK);
        for (const char* sql : statements)
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }

    // One conversation of the fake Codex, started as the pane starts it.
    void runCodex(const QString& session, const QString& rollout, const QByteArray& lines,
                  const QString& model = QStringLiteral("gpt-5"), const QUuid& pane = {}, const QUuid& tab = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A null identifier means the fixture's own pane or tab. Passing another one makes the
        // hook write a record that this provider must not accept.
        environment.insert(QStringLiteral("ZENQUIL_PANE_ID"), Uuid::format(pane.isNull() ? paneID : pane));
        environment.insert(QStringLiteral("ZENQUIL_TAB_ID"), Uuid::format(tab.isNull() ? tabID : tab));
        environment.insert(QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH"), recordPath);
        environment.insert(QStringLiteral("FAKE_SESSION"), session);
        environment.insert(QStringLiteral("FAKE_ROLLOUT"), rollout);
        environment.insert(QStringLiteral("FAKE_MODEL"), model);
        environment.insert(QStringLiteral("FAKE_LINES"), QString::fromUtf8(lines));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(project);
        // The arguments come from the production builder, so its quoting of the hook command is
        // tested too. Its first element is the program name, which is checked, removed and
        // replaced by the fake's full path.
        QStringList command = PaneLaunchCommands::buildCodexCommand(scriptPath, {});
        ASSERT_EQ(command.takeFirst(), QStringLiteral("codex"));
        process.start(fakeCodex, command);
        // Blocks without running the test's event loop. On return the rollout lines and the hook
        // are done, since the fake waits for its hook and fails if the hook fails.
        ASSERT_TRUE(process.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Looks only at the newest snapshot. A state that a later update replaced between two checks
    // is missed, so predicates should describe a state that lasts.
    bool waitForSnapshot(const std::function<bool(const StatusLineData&)>& predicate, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return !snapshots.isEmpty() && predicate(snapshots.last()); }, timeout);
    }

    // Empty both without a context window and with a window that has no percentage. Comparing the
    // result with a number is then simply false, so predicates need no check of their own.
    static std::optional<qint64> used(const StatusLineData& data)
    {
        return data.contextWindow ? data.contextWindow->usedPercentage : std::nullopt;
    }
    static std::optional<QString> model(const StatusLineData& data)
    {
        return data.model ? data.model->id : std::nullopt;
    }

    // Returns the events in the order they were recorded, which lets tests take [0] as the first
    // binding and [1] as the second.
    QList<TracingService::RecordedEvent> named(const QString& name) const
    {
        QList<TracingService::RecordedEvent> found;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == name)
                found << e;
        }
        return found;
    }

    QString bin, fakeCodex, runtime, project, scriptPath, recordPath, databasePath;
    std::optional<testing::ScopedEnvironmentVariable> path;
    // The identifier contains hex letters, so its upper-case and lower-case forms differ; the test
    // of a foreign record depends on that.
    QUuid paneID = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-4011-b42d-00c04fc964ff}"));
    QUuid tabID = QUuid::fromString(QStringLiteral("{7a2b3c4d-5e6f-4a1b-9c2d-3e4f5a6b7c8d}"));
    QList<StatusLineData> snapshots;
    int attentions = 0;
    // Shared with the provider's coroutines, which may end after the test.
    std::shared_ptr<std::chrono::steady_clock::time_point> clock =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
};

TEST_F(CodexStatusProviderTest, BindsToTheSessionMergesItsSourcesAndRebindsToANewOne)
{
    const QString rolloutA = root() + QStringLiteral("/rollout-a.jsonl");
    const QString rolloutB = root() + QStringLiteral("/rollout-b.jsonl");
    database({"CREATE TABLE threads (id TEXT, cwd TEXT, rollout_path TEXT, model TEXT, cli_version TEXT,"
              " updated_at_ms INTEGER)"});
    // The temporary byte array lives to the end of the full expression, so the pointer from
    // constData() stays valid throughout the call.
    database({QByteArray("INSERT INTO threads VALUES ('019a0000-aaaa-7000-8000-000000000001', '/p', '"
                         + rolloutA.toUtf8() + "', 'gpt-5-thread', 'codex-cli 0.177.3', 1)")
                  .constData()});
    CodexHookScript::install(scriptPath, recordPath);

    StatusProviderContext c = context();
    c.detectedHarnessVersion = QStringLiteral("codex-cli 0.170.0\n");
    // The test's clock stands still: the record binds in time however slowly the fake tool
    // starts; the deadline's passing is the next test's subject.
    auto provider = makeProvider(c);
    provider->start();
    // The baseline alone first: the version line of the tool on the search path.
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) { return d.version == QStringLiteral("codex-cli 9.9.9"); }));
    EXPECT_FALSE(snapshots.last().model || snapshots.last().contextWindow);
    ASSERT_TRUE(snapshots.last().cost);

    // Every source names another model and version: the hook says gpt-5, the rollout gpt-5-rollout
    // and 0.177.9, the thread gpt-5-thread and 0.177.3. The snapshot therefore shows which one
    // won.
    runCodex(QStringLiteral("019a0000-aaaa-7000-8000-000000000001"), rolloutA,
             R"({"type":"session_meta","payload":{"cwd":")" + project.toUtf8()
                 + R"(","model":"gpt-5-rollout","cli_version":"0.177.9"}})" "\n" + tokenLine(50000, 200000, 1200));
    // The rollout is read first, then the thread's model and version are laid over it.
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) {
        return model(d) == QStringLiteral("gpt-5-thread") && used(d) == 25;
    }));
    // A copy, because further snapshots may be appended while the checks below run.
    const StatusLineData bound = snapshots.last();
    EXPECT_EQ(bound.version, QStringLiteral("0.177.3"));
    EXPECT_EQ(bound.contextWindow->totalInputTokens, 1200);
    EXPECT_TRUE(bound.cost) << "the baseline's own fields stay";
    EXPECT_EQ(provider->boundSessionID(), QStringLiteral("019a0000-aaaa-7000-8000-000000000001"));
    ASSERT_EQ(named(QStringLiteral("statusline.codex.hook_bound")).size(), 1);
    const SpanAttributes boundSpan = named(QStringLiteral("statusline.codex.hook_bound"))[0].attributes;
    // The trace carries only the first 12 characters of the session id: eight, the hyphen and
    // three more.
    EXPECT_EQ(boundSpan.value(QStringLiteral("session_id_prefix")), QStringLiteral("019a0000-aaa"));
    EXPECT_EQ(boundSpan.value(QStringLiteral("hook_event_name")), QStringLiteral("SessionStart"));
    EXPECT_EQ(boundSpan.value(QStringLiteral("transcript_available")), QStringLiteral("true"));
    // The clock has not moved since start(), so the binding falls within the deadline.
    EXPECT_EQ(boundSpan.value(QStringLiteral("late_bound")), QStringLiteral("false"));
    EXPECT_EQ(boundSpan.value(QStringLiteral("pane.id")), Uuid::format(paneID));
    EXPECT_EQ(boundSpan.value(QStringLiteral("provider")), QStringLiteral("codex"));
    const auto enrichment = named(QStringLiteral("statusline.codex.sqlite_enrichment"));
    ASSERT_EQ(enrichment.size(), 1) << "a running tailer ends the enrichment";
    EXPECT_EQ(enrichment[0].attributes.value(QStringLiteral("result")), QStringLiteral("matched"));
    EXPECT_EQ(enrichment[0].attributes.value(QStringLiteral("rollout_path_matched")), QStringLiteral("true"));

    // Later lines of the rollout: the context window is replaced whole, the model too.
    testing::writeFile(rolloutA, QByteArray());
    {
        QFile file(rolloutA);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(R"({"type":"event_msg","payload":{"type":"turn_context","model":"o4-turn"}})" "\n"
                   R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":180000},"model_context_window":200000}}})" "\n");
    }
    // 180000 of 200000 tokens is 90 percent.
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) { return model(d) == QStringLiteral("o4-turn") && used(d) == 90; }));
    // The new token line has no total_token_usage. Were the windows merged field by field, the
    // earlier 1200 would still be here.
    EXPECT_FALSE(snapshots.last().contextWindow->totalInputTokens);
    EXPECT_FALSE(named(QStringLiteral("statusline.codex.parsed_update")).isEmpty());

    // A record of another tab changes nothing.
    {
        // The witness is made before the run, so it cannot miss the change. Once the record has
        // changed, the queued work is run to its end; only then does an unchanged session id show
        // that the record was turned down. The pane matches here, so the tab alone decides.
        testing::FileChangeWitness record(recordPath);
        runCodex(QStringLiteral("other-tab-session"), root() + QStringLiteral("/other.jsonl"), tokenLine(1, 100, 1),
                 QStringLiteral("m"), paneID, QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000009}")));
        ASSERT_TRUE(record.waitForChangeAfter(0)) << "the record never changed";
        ASSERT_TRUE(testing::finishQueuedTurns());
    }
    EXPECT_EQ(provider->boundSessionID(), QStringLiteral("019a0000-aaaa-7000-8000-000000000001"));

    // A new conversation in the same pane: its record, its rollout, nothing of the old one.
    runCodex(QStringLiteral("019a0000-bbbb-7000-8000-000000000002"), rolloutB, tokenLine(20000, 200000, 5),
             QStringLiteral("gpt-5-mini"));
    // The database has no row for this session and its rollout names no model, so the model can
    // only come from the hook record. 20000 of 200000 is 10 percent.
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) {
        return model(d) == QStringLiteral("gpt-5-mini") && used(d) == 10;
    }));
    EXPECT_EQ(provider->boundSessionID(), QStringLiteral("019a0000-bbbb-7000-8000-000000000002"));
    // The old thread's 0.177.3 must not survive the new binding. What shows instead is the
    // context's "codex-cli 0.170.0\n" without its prefix and newline.
    EXPECT_EQ(snapshots.last().version, QStringLiteral("0.170.0")) << "the detected version, until the new thread has one";
    ASSERT_TRUE(provider->tailer());
    EXPECT_EQ(provider->tailer()->rolloutPath(), rolloutB);
    const auto rebound = named(QStringLiteral("statusline.codex.hook_bound"));
    ASSERT_EQ(rebound.size(), 2);
    EXPECT_EQ(rebound[1].attributes.value(QStringLiteral("rebound")), QStringLiteral("true"));

    const qsizetype delivered = snapshots.size();
    {
        // The appended line would read as 95 percent if the old file were still followed.
        testing::FileChangeWitness old(rolloutA);
        {
            QFile file(rolloutA);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(tokenLine(190000, 200000, 9));
        }
        ASSERT_TRUE(old.waitForChangeAfter(0));
        ASSERT_TRUE(testing::finishQueuedTurns());
    }
    EXPECT_EQ(used(snapshots.last()), 10) << "the old rollout is no longer followed";
    EXPECT_EQ(attentions, 0);

    provider->stop();
    // Cleared after stop(), so any snapshot found below was delivered by a stopped provider. The
    // new line would have moved the share from 10 to 50 percent, and the baseline's 200 ms refresh
    // has to be silent too.
    snapshots.clear();
    {
        testing::FileChangeWitness current(rolloutB);
        {
            QFile file(rolloutB);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(tokenLine(100000, 200000, 9));
        }
        ASSERT_TRUE(current.waitForChangeAfter(0));
        ASSERT_TRUE(testing::finishQueuedTurns());
    }
    EXPECT_TRUE(snapshots.isEmpty()) << delivered;
}

TEST_F(CodexStatusProviderTest, WaitsForItsOwnRecordAndBindsLate)
{
    CodexHookScript::install(scriptPath, recordPath);
    // The 1500 ms count on the test's clock, so the real waits below do not use them up.
    auto provider = makeProvider(context(), 1500ms);
    provider->start();
    ASSERT_TRUE(waitUntil([&] { return !named(QStringLiteral("statusline.codex.hook_waiting")).isEmpty(); }));

    // Lower-case identifiers are another pane's.
    testing::writeFile(recordPath, R"({"pane_id":")" + Uuid::formatLowercase(paneID).toLatin1() + R"(","tab_id":")"
                                       + Uuid::format(tabID).toLatin1()
                                       + R"(","session_id":"s","cwd":"/p","hook_event_name":"Stop","timestamp":1})");
    // Waits until some event of that name carries the given value. Events with other values are
    // passed over, since repeated polls may record several.
    const auto reported = [&](const QString& name, const QString& key, const QString& value) {
        return waitUntil([&] {
            for (const auto& e : named(name))
                if (e.attributes.value(key) == value)
                    return true;
            return false;
        });
    };
    ASSERT_TRUE(reported(QStringLiteral("statusline.codex.selection_failed"), QStringLiteral("reason"),
                         QStringLiteral("hook_context_mismatch")));
    // Past the deadline the foreign record is still looked at, but no failure is reported any more.
    advanceClock(1600ms);
    // Cleared after the clock has moved past 1500 ms, so whatever is found next was recorded
    // beyond the deadline.
    clearEvents();
    ASSERT_TRUE(reported(QStringLiteral("statusline.codex.hook_record_ignored"), QStringLiteral("late_bound"),
                         QStringLiteral("true")));
    EXPECT_TRUE(named(QStringLiteral("statusline.codex.selection_failed")).isEmpty());
    EXPECT_FALSE(provider->boundSessionID());

    // The pane's own record still binds.
    testing::writeFile(recordPath, R"({"pane_id":")" + Uuid::format(paneID).toLatin1() + R"(","tab_id":")"
                                       + Uuid::format(tabID).toLatin1()
                                       + R"(","session_id":"short","cwd":"/p","model":"gpt-5","hook_event_name":"UserPromptSubmit","timestamp":1})");
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) { return model(d) == QStringLiteral("gpt-5"); }));
    const auto bound = named(QStringLiteral("statusline.codex.hook_bound"));
    ASSERT_EQ(bound.size(), 1);
    // The deadline passed before the pane's own record was written. It ends the failure reports,
    // not the polling, so the binding succeeds and is marked late.
    EXPECT_EQ(bound[0].attributes.value(QStringLiteral("late_bound")), QStringLiteral("true"));
    // An id shorter than the 12 character prefix is reported whole.
    EXPECT_EQ(bound[0].attributes.value(QStringLiteral("session_id_prefix")), QStringLiteral("short"));
    // This record names no transcript, so there is no rollout to follow and the model comes from
    // the record itself.
    EXPECT_EQ(bound[0].attributes.value(QStringLiteral("transcript_available")), QStringLiteral("false"));
    // Without a detected version the baseline's version line stays.
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) { return d.version.has_value(); }));
    EXPECT_EQ(snapshots.last().version, QStringLiteral("codex-cli 9.9.9"));

    // No database: every attempt reports it, until the enrichment deadline.
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("statusline.codex.sqlite_enrichment")).size() >= 2; }));
    for (const auto& e : named(QStringLiteral("statusline.codex.sqlite_enrichment")))
        EXPECT_EQ(e.attributes.value(QStringLiteral("result")), QStringLiteral("open_failed"));
    // The startup deadline had passed before the binding and attempts still went on, so the
    // enrichment has a time limit of its own. Another 1600 ms exceeds that one as well.
    advanceClock(1600ms);
    const qsizetype attempts = named(QStringLiteral("statusline.codex.sqlite_enrichment")).size();
    // The attempt under way sees the deadline gone; several retry intervals bring no other.
    spinEventLoop(5 * 50ms);
    EXPECT_EQ(named(QStringLiteral("statusline.codex.sqlite_enrichment")).size(), attempts);
    provider->stop();
}

TEST_F(CodexStatusProviderTest, CodexDataWaitsForTheBaselineAndStopEndsTheWait)
{
    // A baseline whose probes take a while: the bound record must wait for its snapshot.
    const QString slowShell = testing::writeScript(bin, QStringLiteral("slow-sh"), "sleep 1\nexec /bin/sh \"$@\"");
    testing::writeFile(recordPath, R"({"pane_id":")" + Uuid::format(paneID).toLatin1() + R"(","tab_id":")"
                                       + Uuid::format(tabID).toLatin1()
                                       + R"(","session_id":"s","cwd":"/p","model":"gpt-5","hook_event_name":"SessionStart","timestamp":1})");
    CodexStatusProvider::Options options;
    options.startupRetryInterval = 50ms;
    options.databasePath = databasePath;
    options.baseline.shell = slowShell;
    // Built directly instead of through makeProvider, so no test clock is set and the deadlines
    // keep their default clock and length.
    CodexStatusProvider provider(context(), options);
    provider.onUpdate = [this](const StatusLineData& data) { snapshots << data; };
    provider.start();
    ASSERT_TRUE(waitUntil([&] { return provider.boundSessionID().has_value(); }));
    // Bound, yet nothing is delivered: the session data is held until the baseline has its first
    // snapshot.
    EXPECT_TRUE(snapshots.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !snapshots.isEmpty(); }));
    // The very first snapshot already holds the model, so no bare baseline is shown in between.
    EXPECT_EQ(model(snapshots.first()), QStringLiteral("gpt-5"));
    provider.stop();

    // Without a record path: one failure, then only the baseline.
    clearEvents();
    snapshots.clear();
    StatusProviderContext noPath = context();
    noPath.codexHookRecordPath.reset();
    auto alone = makeProvider(noPath);
    alone->start();
    ASSERT_TRUE(waitForSnapshot([](const StatusLineData& d) { return d.version.has_value(); }));
    const auto failures = named(QStringLiteral("statusline.codex.selection_failed"));
    // Exactly one failure, because without a path there is nothing to poll for again.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].attributes.value(QStringLiteral("reason")), QStringLiteral("missing_hook_path"));
    EXPECT_FALSE(snapshots.last().model);

    // Stopping during a wait ends it without another attempt.
    clearEvents();
    // The record from the first part would bind at once; this part needs a provider that is still
    // waiting.
    QFile::remove(recordPath);
    auto waiting = makeProvider(context());
    waiting->start();
    ASSERT_TRUE(waitUntil([&] { return !named(QStringLiteral("statusline.codex.selection_failed")).isEmpty(); }));
    waiting->stop();
    // Counted right after stop(), with no turn of the event loop in between. The provider without
    // a path is still running, so the count covers its events as well.
    const qsizetype seen = eventNames(QStringLiteral("statusline.codex.")).size();
    // This record fits the pane and the tab, so one more pass would bind to it and show up in the
    // count.
    testing::writeFile(recordPath, R"({"pane_id":")" + Uuid::format(paneID).toLatin1() + R"(","tab_id":")"
                                       + Uuid::format(tabID).toLatin1()
                                       + R"(","session_id":"s","cwd":"/p","hook_event_name":"Stop","timestamp":1})");
    // Six retry intervals of 50 ms, enough for a poll that had not been stopped.
    spinEventLoop(300ms);
    EXPECT_EQ(eventNames(QStringLiteral("statusline.codex.")).size(), seen) << "no pass after stop";
    EXPECT_FALSE(waiting->boundSessionID());
    alone->stop();
}

// Checks the wiring only; the monitor is never started. The pane's harness selects the provider,
// and the record path given to it must be the one the monitor itself uses for this kind of runtime
// file.
TEST_F(CodexStatusProviderTest, TheMonitorOfACodexPaneMakesThisProvider)
{
    PaneMonitorParameters p;
    p.paneID = paneID;
    p.paneName = QStringLiteral("Pane C");
    p.workingDirectory = project;
    p.harness = Harness::Codex;
    p.tabID = tabID;
    StatusLineMonitor::Dependencies deps;
    deps.pullRequests = std::make_shared<testing::FakePullRequestTracker>();
    // The folder is passed with its trailing slash.
    deps.runtimeFolder = runtime + QLatin1Char('/');
    StatusLineMonitor monitor(p, std::move(deps));
    auto* provider = dynamic_cast<CodexStatusProvider*>(monitor.provider());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->context().codexHookRecordPath, monitor.runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord));
    // With no database path given, the store falls back to the default below the test's home.
    EXPECT_EQ(provider->stateStore().databasePath(), home.home() + QStringLiteral("/.codex/state_5.sqlite"));
}

TEST_F(CodexStatusProviderTest, HostileHookRecordsAreRefusedAndTheNextRecordStillBinds)
{
    // Every case ends with this record, and the link and the UTF-8 case also use it as content.
    // What is refused there is thus the kind of file or the leading bytes, not the fields.
    const QByteArray valid = R"({"pane_id":")" + Uuid::format(paneID).toLatin1() + R"(","tab_id":")"
                             + Uuid::format(tabID).toLatin1()
                             + R"(","session_id":"s1","cwd":"/p","model":"gpt-5","hook_event_name":"SessionStart","timestamp":1})";
    const QString elsewhere = home.path(QStringLiteral("record-elsewhere.json"));
    ASSERT_TRUE(testing::writeFile(elsewhere, valid));
    struct Case {
        const char* name;
        // Puts the case's file at the record path, which must be free when it is called.
        std::function<void(const QString& path)> make;
        // The one warning all the polls of the record give; empty: none.
        QString reason;
    };
    // The sparse file has the full length without filling the disk. Invalid UTF-8 is the odd one
    // out: the file itself can be read, so no file warning is given, but its content still fails
    // the selection.
    const QList<Case> cases{
        {"a link to a record elsewhere", [&](const QString& path) { ASSERT_TRUE(QFile::link(elsewhere, path)); },
         QStringLiteral("symlink")},
        {"a FIFO without a writer", [](const QString& path) { testing::makeFifo(path); }, QStringLiteral("not_regular")},
        {"100 MB without a newline",
         [](const QString& path) { testing::makeSparseFile(path, qint64(100) * 1024 * 1024); },
         QStringLiteral("too_large")},
        {"invalid UTF-8", [&](const QString& path) { ASSERT_TRUE(testing::writeFile(path, "\xff\xfe\xc0" + valid)); },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its valid record here, which would bind at once and keep a link
        // or FIFO from being created.
        QFile::remove(recordPath);
        clearEvents();
        c.make(recordPath);
        auto provider = makeProvider(context());
        {
            testing::FifoOpenGuard guard(recordPath);
            provider->start();
            // Three failures mean at least three polls of the same file, so the single warning
            // checked below also shows that repeats are held back.
            ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("statusline.codex.selection_failed")).size() >= 3; }));
        }
        EXPECT_FALSE(provider->boundSessionID());
        const auto warnings = named(QStringLiteral("statusline.codex.file_warning"));
        ASSERT_EQ(warnings.size(), c.reason.isEmpty() ? 0 : 1);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(warnings[0].attributes.value(QStringLiteral("file")), QStringLiteral("hook_record"));
            EXPECT_EQ(warnings[0].attributes.value(QStringLiteral("reason")), c.reason);
        }

        // A record written whole in its place binds.
        ASSERT_TRUE(PrivateFile::write(recordPath, valid));
        // The same provider goes on polling after its failures, and the standing clock keeps it
        // within its deadline.
        ASSERT_TRUE(waitUntil([&] { return provider->boundSessionID() == QStringLiteral("s1"); }));
        // Stopped before the next round removes the record and builds another file at the same
        // path.
        provider->stop();
    }
}

} // namespace
} // namespace zenquil
