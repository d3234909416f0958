#include "Services/StatusMonitor/Codex/CodexHookScript.h"
#include "Services/StatusMonitor/Codex/CodexHookSessionRecord.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/Uuid.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zenquil {
namespace {

class CodexHookScriptTest : public testing::StatusMonitorTestBase {
protected:
    CodexHookScriptTest()
    {
        runtime = home.path(QStringLiteral("runtime")) + QLatin1Char('/');
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }

    std::unique_ptr<StatusLineMonitor> makeMonitor()
    {
        PaneMonitorParameters p;
        p.paneID = paneID;
        p.paneName = QStringLiteral("Pane A");
        p.workingDirectory = root();
        p.harness = Harness::Codex;
        p.processStartTime = Date::now();
        p.tabID = tabID;
        p.tabName = QStringLiteral("Tab A");
        StatusLineMonitor::Dependencies deps;
        // The standard Codex provider writes the script; it is never started here.
        deps.pullRequests = std::make_shared<testing::FakePullRequestTracker>();
        deps.runtimeFolder = runtime;
        return std::make_unique<StatusLineMonitor>(p, std::move(deps));
    }

    struct Run {
        int exitCode = -1;
        QByteArray standardOutput;
    };
    // Runs the script as Codex does: python3 with the payload on standard input.
    Run runScript(const QString& script, const QByteArray& payload, const QMap<QString, QString>& variables)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ZENQUIL_PANE_ID", "ZENQUIL_TAB_ID", "ZENQUIL_CODEX_HOOK_RECORD_PATH"})
            environment.remove(QString::fromLatin1(name));
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/python3"), {script});
        process.write(payload);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
    }

    QMap<QString, QString> paneVariables(const StatusLineMonitor& monitor) const
    {
        return {{QStringLiteral("ZENQUIL_PANE_ID"), Uuid::format(paneID)},
                {QStringLiteral("ZENQUIL_TAB_ID"), Uuid::format(tabID)},
                {QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH"), monitor.runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord)}};
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList runtimeEntries() const { return QDir(runtime).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    QString runtime;
    QUuid paneID = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    QUuid tabID = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
};

TEST_F(CodexHookScriptTest, WritingTheScriptEmptiesTheRecordOfAnEarlierLaunch)
{
    auto monitor = makeMonitor();
    const QString id = Uuid::format(paneID);
    EXPECT_EQ(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript), runtime + QStringLiteral("zenquil-codex-hook-") + id + QStringLiteral(".py"));
    EXPECT_EQ(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord),
              runtime + QStringLiteral("zenquil-codex-session-") + id + QStringLiteral(".json"));
    ASSERT_TRUE(testing::writeFile(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord), R"({"pane_id":"old"})"));

    monitor->prepareLaunch();
    EXPECT_EQ(contents(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript)), CodexHookScript::text());
    EXPECT_TRUE(CodexHookScript::text().startsWith("#!/usr/bin/env python3\nimport json\n"));
    EXPECT_FALSE(CodexHookScript::text().endsWith('\n'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(contents(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord)), QByteArray());
    EXPECT_FALSE(CodexHookSessionRecord::fromJson(QByteArray()));

    // A second launch with a record written in between starts empty again.
    ASSERT_EQ(runScript(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript), R"({"session_id":"s1"})", paneVariables(*monitor)).exitCode, 0);
    EXPECT_NE(contents(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord)), QByteArray());
    monitor->prepareLaunch();
    EXPECT_EQ(contents(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord)), QByteArray());

    // Stopping the monitor removes both.
    monitor->stop();
    EXPECT_FALSE(QFileInfo::exists(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript)));
    EXPECT_FALSE(QFileInfo::exists(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord)));
}

TEST_F(CodexHookScriptTest, TheScriptRecordsThePaneAndTheSessionOfEachPayload)
{
    auto monitor = makeMonitor();
    monitor->prepareLaunch();
    const QString script = monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript);
    const QString recordPath = monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord);

    const Run run = runScript(script,
                              R"({"session_id":"019a-sess","cwd":"/work/caf\u00e9","model":"gpt-5","transcript_path":"/r/x.jsonl",)"
                              R"("hook_event_name":"SessionStart","source":"startup"})",
                              paneVariables(*monitor));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, QByteArray());
    const QByteArray text = contents(recordPath);
    const QByteArray expectedStart = R"({"pane_id":")" + Uuid::format(paneID).toLatin1() + R"(","tab_id":")"
                                     + Uuid::format(tabID).toLatin1()
                                     + R"(","session_id":"019a-sess","cwd":"/work/caf\u00e9","model":"gpt-5",)"
                                       R"("transcript_path":"/r/x.jsonl","hook_event_name":"SessionStart","timestamp":)";
    EXPECT_TRUE(text.startsWith(expectedStart)) << text.toStdString();
    EXPECT_TRUE(text.endsWith('}') && !text.contains('\n') && !text.contains(' '));
    const std::optional<CodexHookSessionRecord> record = CodexHookSessionRecord::fromJson(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->paneID, Uuid::format(paneID));
    EXPECT_EQ(record->cwd, QStringLiteral("/work/caf\u00e9"));
    EXPECT_EQ(record->model, QStringLiteral("gpt-5"));
    EXPECT_EQ(record->transcriptPath, QStringLiteral("/r/x.jsonl"));
    EXPECT_NEAR(record->timestamp, double(QDateTime::currentSecsSinceEpoch()), 60.0);

    struct Case {
        const char* label;
        QByteArray payload;
        bool decodes;
        std::optional<QString> model;
        QString sessionID;
    };
    const Case cases[] = {
        {"null model and transcript", R"({"session_id":"s","model":null,"transcript_path":null})", true, {},
         QStringLiteral("s")},
        {"no members at all", "{}", true, {}, QString()},
        {"model that is a number", R"({"session_id":"s","model":5})", false, {}, {}},
        {"model that is an object", R"({"session_id":"s","model":{"id":"x"}})", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(runScript(script, c.payload, paneVariables(*monitor)).exitCode, 0);
        const std::optional<CodexHookSessionRecord> decoded = CodexHookSessionRecord::fromJson(contents(recordPath));
        ASSERT_EQ(decoded.has_value(), c.decodes) << contents(recordPath).toStdString();
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->model, c.model);
        EXPECT_FALSE(decoded->transcriptPath);
        EXPECT_EQ(decoded->sessionID, c.sessionID);
    }

    // Without the pane variables the record names no pane.
    ASSERT_EQ(runScript(script, R"({"session_id":"s"})",
                        {{QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH"), recordPath}})
                  .exitCode,
              0);
    const std::optional<CodexHookSessionRecord> anonymous = CodexHookSessionRecord::fromJson(contents(recordPath));
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->paneID, QString());
    EXPECT_EQ(anonymous->tabID, QString());
    // Every run renamed its scratch file away.
    EXPECT_EQ(runtimeEntries().size(), 2) << runtimeEntries().join(' ').toStdString();
}

TEST_F(CodexHookScriptTest, AFailedRunLeavesTheRecordAsItWas)
{
    auto monitor = makeMonitor();
    monitor->prepareLaunch();
    const QString recordPath = monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexSessionRecord);
    ASSERT_EQ(runScript(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript), R"({"session_id":"kept"})", paneVariables(*monitor)).exitCode,
              0);
    const QByteArray kept = contents(recordPath);

    QMap<QString, QString> withoutPath = paneVariables(*monitor);
    withoutPath.remove(QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH"));
    // No scratch file can be made where the folder does not exist.
    const QString lockedFolder = home.path(QStringLiteral("missing-folder"));

    struct Case {
        const char* label;
        QByteArray payload;
        QMap<QString, QString> variables;
        QString recordPath;
    };
    QMap<QString, QString> lockedVariables = paneVariables(*monitor);
    lockedVariables.insert(QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH"), lockedFolder + QStringLiteral("/record.json"));
    const Case cases[] = {
        {"payload that is not JSON", "not json", paneVariables(*monitor), recordPath},
        {"no record path", R"({"session_id":"new"})", withoutPath, recordPath},
        {"missing folder", R"({"session_id":"new"})", lockedVariables, lockedFolder + QStringLiteral("/record.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NE(runScript(monitor->runtimeFilePath(PaneRuntimeFiles::Kind::CodexHookScript), c.payload, c.variables).exitCode, 0);
        EXPECT_EQ(contents(recordPath), kept);
    }
    EXPECT_FALSE(QFileInfo::exists(lockedFolder + QStringLiteral("/record.json")));
    EXPECT_EQ(runtimeEntries().size(), 2) << runtimeEntries().join(' ').toStdString();
}

TEST_F(CodexHookScriptTest, RecordsDecodeWithExactlyTheirKeys)
{
    const QByteArray base = R"("pane_id":"P","tab_id":"T","session_id":"S","cwd":"/w","hook_event_name":"Stop","timestamp":1.5)";
    struct Case {
        const char* label;
        QByteArray text;
        bool decodes;
    };
    const Case cases[] = {
        {"minimal", "{" + base + "}", true},
        {"extra keys", "{" + base + R"(,"turn_id":7,"model":null})", true},
        {"integer timestamp", R"({"pane_id":"P","tab_id":"T","session_id":"S","cwd":"/w","hook_event_name":"Stop","timestamp":2})", true},
        {"no timestamp", R"({"pane_id":"P","tab_id":"T","session_id":"S","cwd":"/w","hook_event_name":"Stop"})", false},
        {"no cwd", R"({"pane_id":"P","tab_id":"T","session_id":"S","hook_event_name":"Stop","timestamp":1})", false},
        {"null session", R"({"pane_id":"P","tab_id":"T","session_id":null,"cwd":"/w","hook_event_name":"Stop","timestamp":1})", false},
        {"transcript number", "{" + base + R"(,"transcript_path":3})", false},
        {"array", "[{" + base + "}]", false},
        {"two objects", "{" + base + "}{" + base + "}", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CodexHookSessionRecord::fromJson(c.text).has_value(), c.decodes);
    }
}

} // namespace
} // namespace zenquil
