/*
 * Checks the files that a pane's monitor writes for Claude Code, mostly by using them as Claude
 * Code would. Starting the monitor puts a settings document and a Python hook script into the
 * runtime folder. The tests read the document back, take its command lines, run them through
 * /bin/sh with a payload on standard input, and compare what lands in the status, attention and
 * hook log files. The runtime folder's name holds a single quote, so the paths also put the shell,
 * JSON and Python quoting to the test. A second fixture starts the monitor up front and exercises
 * the script itself, including several runs at once.
 */
#include "Platform/Process/ShellCommandLine.h"
#include "Models/AppSettings.h"
#include "Services/StatusMonitor/Claude/ClaudeHookLogScript.h"
#include "Services/StatusMonitor/Claude/ClaudeMonitorTestSupport.h"
#include "Services/StatusMonitor/Claude/ClaudeSettingsDocument.h"
#include "Services/StatusMonitor/StatusLineMonitorFactory.h"
#include "support/TestDeadline.h"

#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::fileMode;
using testing::readFile;

// The helpers that return a value report problems with EXPECT, because gtest's ASSERT macros work
// only in functions returning void. A failed helper therefore marks the test as failed and the
// test carries on with what it got.
class ClaudeFilesTest : public testing::ClaudeMonitorTestBase {
protected:
    // Runs a command line the way Claude Code runs hook and status commands.
    struct Run {
        // Starts at -1 so that a result nobody filled in cannot pass for the success code 0.
        int exitCode = -1;
        QByteArray stderrText;
    };
    // The hooks' "#!/usr/bin/env python3" finds the interpreter the app's own hook commands
    // name first: a version manager's python3 on PATH starts dozens of shells on each call,
    // which on a loaded machine outlasts the deadline.
    static QProcessEnvironment hookEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The old PATH stays behind the new entry, so "/opt/x:/bin" becomes "/usr/bin:/opt/x:/bin"
        // and other tools are still found.
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:") + environment.value(QStringLiteral("PATH")));
        return environment;
    }

    static Run runShell(const QString& command, const QByteArray& input)
    {
        QProcess p;
        p.setProcessEnvironment(hookEnvironment());
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(p.waitForStarted(zenquil::testing::scaledDeadlineMs(10000)));
        p.write(input);
        // cat reads until its input ends, so without this close the command would sit there until
        // the deadline. Qt closes the channel once the buffered input is written, and
        // waitForFinished() below pushes that input out without an event loop.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
        return {p.exitCode(), p.readAllStandardError()};
    }

    // Malformed text fails the test and yields an empty object. Valid JSON that is not an object,
    // such as an array, also yields an empty object but raises no failure here, so callers have to
    // check the members they need.
    static QJsonObject parseObject(const QByteArray& bytes)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
        return doc.object();
    }
};

// Every hook and the status line, per pane, with the pane's own paths.
TEST_F(ClaudeFilesTest, TheSettingsFileHoldsTheStatusCommandAndTheEightHooks)
{
    StatusLineMonitor& m = claudeMonitor();
    // The file is read below with no event loop run in between, so the settings must be on disk by
    // the time start() returns.
    m.start();
    // The quote inside the runtime folder's name, shell-escaped, in JSON text.
    const QString q = QStringLiteral("'\\\\''");
    // STATUS, SCRIPT and ATTENTION are placeholders for the pane's paths. They are in capitals
    // because replace() is case-sensitive: "statusLine" and "showPRStatus" are left alone.
    QString expected = QStringLiteral(R"({
      "statusLine": {"type": "command", "command": "cat > 'STATUS'"},
      "showPRStatus": false,
      "prStatusFooterEnabled": false,
      "hooks": {
        "UserPromptSubmit": [{"hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "Stop": [{"hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "StopFailure": [{"hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "SubagentStop": [{"hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "PreToolUse": [
          {"matcher": "AskUserQuestion|ExitPlanMode", "hooks": [{"type": "command", "command": "cat > 'ATTENTION'"}]},
          {"matcher": "Task|Agent", "hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "PermissionRequest": [{"hooks": [{"type": "command", "command": "cat > 'ATTENTION'"}]}],
        "Notification": [
          {"matcher": "permission_prompt|elicitation_dialog|idle_prompt|agent_needs_input",
           "hooks": [{"type": "command", "command": "cat > 'ATTENTION'"}]},
          {"hooks": [{"type": "command", "command": "'SCRIPT'"}]}],
        "Elicitation": [{"hooks": [{"type": "command", "command": "cat > 'ATTENTION'"}]}]
      }
    })");
    // Two layers of escaping: a folder a'b is written a'\\''b in the JSON text, which decodes to
    // a'\''b, and inside the command's single quotes the shell reads that as a'b again. The path
    // is copied first because replace() changes the string in place.
    const auto quoted = [&](const QString& path) { return QString(path).replace(QLatin1Char('\''), q); };
    expected.replace(QStringLiteral("STATUS"), quoted(claude(m).files().statusFilePath()))
        .replace(QStringLiteral("SCRIPT"), quoted(claude(m).files().hookLogScriptFilePath()))
        .replace(QStringLiteral("ATTENTION"), quoted(claude(m).files().attentionFilePath()));
    // Kept as raw bytes, since the span checked below reports the size of the file and not that of
    // the parsed document.
    const QByteArray written = readFile(claude(m).files().settingsFilePath());
    // Both sides are parsed and written out again, so spacing and the order of object keys do not
    // count. The order of the groups inside an event's array still does.
    EXPECT_EQ(QJsonDocument(parseObject(written)).toJson().toStdString(),
              QJsonDocument(parseObject(expected.toUtf8())).toJson().toStdString());
    EXPECT_EQ(fileMode(claude(m).files().settingsFilePath()), 0600);
    // this-> is needed because the local variable of the same name hides the fixture's method.
    const QList<SpanAttributes> spans = this->spans(QStringLiteral("statusline.settings_file.written"));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].value(QStringLiteral("path")), claude(m).files().settingsFilePath());
    EXPECT_EQ(spans[0].value(QStringLiteral("bytes")), QString::number(written.size()));
}

// The setting as the application holds it, through the factory that makes the pane's monitor.
TEST_F(ClaudeFilesTest, ThePullRequestTrackingSettingDecidesWhetherClaudeHidesItsOwnStatus)
{
    AppSettings settings;
    StatusLineMonitor::Dependencies deps;
    deps.pullRequests = tracker;
    deps.runtimeFolder = runtime;
    StatusLineMonitorFactory factory(std::move(deps));
    // The factory follows the settings object, not a copied flag: the changes made in the loop
    // below must reach a monitor that was made before them.
    factory.followSettings(settings);
    PaneMonitorParameters p;
    p.paneID = Uuid::create();
    p.workingDirectory = QStringLiteral("/w/main");
    p.harness = Harness::Claude;
    std::unique_ptr<PaneLaunchMonitor> made = factory.makeMonitor(p);
    // claude() takes the concrete monitor type, while the factory returns its base. The pointer
    // only borrows; made keeps the ownership.
    auto* m = dynamic_cast<StatusLineMonitor*>(made.get());
    ASSERT_NE(m, nullptr);
    m->start();
    // Going back to true at the end shows that the two keys return after a rewrite has dropped
    // them.
    for (const bool tracking : {true, false, true}) {
        SCOPED_TRACE(tracking);
        settings.setGithubPRTrackingEnabled(tracking);
        // The check reads the file right after this call, so the refresh has to rewrite it before
        // returning.
        m->refreshLaunchFiles();
        const QJsonObject written = parseObject(readFile(claude(*m).files().settingsFilePath()));
        // With tracking on, both keys are present and switch Claude's own display off. With
        // tracking off they must be absent altogether, not merely set to true.
        EXPECT_EQ(written.contains(QStringLiteral("showPRStatus")), tracking);
        EXPECT_EQ(written.contains(QStringLiteral("prStatusFooterEnabled")), tracking);
        if (tracking) {
            EXPECT_EQ(written.value(QStringLiteral("showPRStatus")), QJsonValue(false));
        }
        // The rest of the document stays whole on every rewrite.
        EXPECT_EQ(written.value(QStringLiteral("hooks")).toObject().size(), 8);
        EXPECT_EQ(fileMode(claude(*m).files().settingsFilePath()), 0600);
    }
    m->stop();
}

// The runtime folder's name holds a quote: every command must still name exactly our files.
TEST_F(ClaudeFilesTest, CommandsReachThePanesFilesThroughAQuotedFolder)
{
    // A precondition of the test: with a plain folder name, unquoted commands would pass as well
    // and nothing would be proved.
    ASSERT_TRUE(runtime.contains(QLatin1Char('\'')));
    StatusLineMonitor& m = claudeMonitor();
    m.start();
    const QJsonObject settings = parseObject(readFile(claude(m).files().settingsFilePath()));
    const QJsonObject hooks = settings.value(QStringLiteral("hooks")).toObject();
    // Picks the first command of the given matcher group of an event. A missing event or group
    // gives an empty string, because Qt's JSON lookups fall back to empty values. The shell runs
    // an empty command with exit code 0, so the file contents checked below are what catches it.
    const auto commandOf = [&](const char* event, int group) {
        return hooks.value(QLatin1String(event))
            .toArray()
            .at(group)
            .toObject()
            .value(QStringLiteral("hooks"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("command"))
            .toString();
    };

    const QString status = settings.value(QStringLiteral("statusLine")).toObject().value(QStringLiteral("command")).toString();
    EXPECT_EQ(runShell(status, R"({"model":{"id":"m"}})").exitCode, 0);
    // This command is a plain cat, so the file must equal the payload byte for byte.
    EXPECT_EQ(readFile(claude(m).files().statusFilePath()), QByteArray(R"({"model":{"id":"m"}})"));

    EXPECT_EQ(runShell(commandOf("PermissionRequest", 0), R"({"hook_event_name":"PermissionRequest"})").exitCode, 0);
    EXPECT_EQ(readFile(claude(m).files().attentionFilePath()), QByteArray(R"({"hook_event_name":"PermissionRequest"})"));

    const Run hook = runShell(commandOf("Stop", 0), R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(hook.exitCode, 0) << hook.stderrText.toStdString();
    // Stop goes through the script, which writes its own form of the payload. The comma at the end
    // of the prefix shows that further members follow the event name.
    EXPECT_TRUE(readFile(claude(m).files().hookLogFilePath()).startsWith(R"({"hook_event_name":"Stop",)"));
}

TEST_F(ClaudeFilesTest, PythonLiteralsKeepEveryCharacter)
{
    // The texts cover a single quote with a backslash, double quotes with control characters, and
    // characters outside ASCII. The last one lies beyond U+FFFF, so a QString holds it as two
    // UTF-16 units that must come back as one character.
    const QStringList texts{QStringLiteral("/a/b'c\\d"), QStringLiteral("/tmp/\"x\"\n\ty"),
                            QStringLiteral("/tmp/caf\u00e9/\U0001F600")};
    // One interpreter for the whole table (a loaded machine starts each slowly): every
    // literal's value is written NUL-terminated, so one that ran into the next shows as well.
    QStringList literals;
    for (const QString& text : texts)
        literals << QStringLiteral("(%1)").arg(ClaudeHookLogScript::pythonLiteral(text));
    QProcess p;
    // The interpreter is started without a shell, so no second layer of quoting can alter the
    // literals. Writing encoded bytes to the buffer keeps the output independent of the locale.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nfor value in [%1]:\n    sys.stdout.buffer.write(value.encode('utf-8') + b'\\0')\n")
                 .arg(literals.join(QStringLiteral(", ")))});
    ASSERT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QList<QByteArray> values = p.readAllStandardOutput().split('\0');
    ASSERT_FALSE(values.isEmpty());
    // Three values, each followed by a NUL, split into four parts of which the last is empty.
    // Taking it off leaves one part per text.
    EXPECT_EQ(values.takeLast(), QByteArray()) << "the last value must end in a NUL";
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(values.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(values[i]), texts[i]) << texts[i].toStdString();
}

// Starts the monitor in the constructor, so that the script is on disk before a test body runs.
class ClaudeHookLogScriptTest : public ClaudeFilesTest {
protected:
    ClaudeHookLogScriptTest()
    {
        m = &claudeMonitor();
        m->start();
    }
    // The path passes through /bin/sh, and the quote in the folder's name would break the command
    // if it were not escaped.
    Run runScript(const QByteArray& payload) { return runShell(ShellCommandLine::posixQuoted(claude(*m).files().hookLogScriptFilePath()), payload); }
    QList<QByteArray> lines() const
    {
        // "a\nb\n" splits into "a", "b" and an empty part, which is then dropped. An empty log
        // splits into a single empty part and so gives no lines, which also means removeLast() has
        // something to remove.
        QList<QByteArray> out = readFile(claude(*m).files().hookLogFilePath()).split('\n');
        EXPECT_TRUE(out.isEmpty() || out.last().isEmpty()) << "the last line must end in a line feed";
        out.removeLast();
        return out;
    }
    StatusLineMonitor* m = nullptr;
};

TEST_F(ClaudeHookLogScriptTest, TheScriptIsAPrivateExecutablePythonFile)
{
    // The owner needs the execute bit because the hook command is the bare path of the script,
    // with no interpreter in front.
    EXPECT_EQ(fileMode(claude(*m).files().hookLogScriptFilePath()), 0700);
    EXPECT_TRUE(readFile(claude(*m).files().hookLogScriptFilePath()).startsWith("#!/usr/bin/env python3\n"));
    // A hook log the script has to create is private too.
    QFile::remove(claude(*m).files().hookLogFilePath());
    EXPECT_EQ(runScript(R"({"hook_event_name":"Stop"})").exitCode, 0);
    EXPECT_EQ(fileMode(claude(*m).files().hookLogFilePath()), 0600);
}

TEST_F(ClaudeHookLogScriptTest, EachPayloadBecomesOneCompactLine)
{
    const QString nulls = QStringLiteral(R"("type":null,"message":null,"agent_id":null,"agent_type":null,)");
    // The expected lines have a fixed member order. A value missing from the payload becomes null,
    // except the event name, which becomes an empty string. subagent_type is lifted out of
    // tool_input, and unknown members such as "extra" are dropped.
    const struct {
        const char* name;
        QByteArray payload;
        QString expectedWithoutTimestamp; // the line up to its "timestamp" member
    } cases[] = {
        {"a subagent start", R"({"hook_event_name":"PreToolUse","tool_name":"Task","tool_input":{"subagent_type":"x"}})",
         R"({"hook_event_name":"PreToolUse",)" + nulls + R"("tool_name":"Task","subagent_type":"x","transcript_path":null,"session_id":null,)"},
        {"tool input that is not an object", R"({"hook_event_name":"PreToolUse","tool_name":"Agent","tool_input":"x"})",
         R"({"hook_event_name":"PreToolUse",)" + nulls + R"("tool_name":"Agent","subagent_type":null,"transcript_path":null,"session_id":null,)"},
        {"no event name", R"({"message":"hi"})",
         R"({"hook_event_name":"","type":null,"message":"hi","agent_id":null,"agent_type":null,"tool_name":null,"subagent_type":null,"transcript_path":null,"session_id":null,)"},
        {"values kept as they are, text escaped to ASCII",
         R"({"hook_event_name":"Notification","type":"idle_prompt","message":"Caf\u00e9 \u2713","agent_id":7,"agent_type":["a"],"session_id":"s1","transcript_path":"/t/x.jsonl","extra":true})",
         QStringLiteral(R"({"hook_event_name":"Notification","type":"idle_prompt","message":"Caf\u00e9 \u2713","agent_id":7,"agent_type":["a"],"tool_name":null,"subagent_type":null,"transcript_path":"/t/x.jsonl","session_id":"s1",)")},
    };
    for (const auto& c : cases) {
        // Empties the log so that a case finds its own line and not those of earlier cases.
        ASSERT_TRUE(testing::writeFile(claude(*m).files().hookLogFilePath(), {}));
        // The stamp is the time of the run: between the moments before and after it, however
        // long a loaded machine takes to start the interpreter (milliseconds, rounded down).
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const Run run = runScript(c.payload);
        // The clock is cut to whole milliseconds: a run that ends at 5.0004 s reads as 5.000, and
        // a stamp of 5.0003 would seem to lie after it. The added millisecond moves the bound to
        // 5.001.
        const double after = double(QDateTime::currentMSecsSinceEpoch() + 1) / 1000.0;
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.stderrText.toStdString();
        const QList<QByteArray> written = lines();
        ASSERT_EQ(written.size(), 1) << c.name;
        const QByteArray& line = written[0];
        const qsizetype stamp = line.indexOf("\"timestamp\":");
        ASSERT_GT(stamp, 0) << c.name;
        // Compared as text and not as parsed JSON, so member order and the lack of spaces count
        // too.
        EXPECT_EQ(QString::fromLatin1(line.left(stamp)), c.expectedWithoutTimestamp) << c.name;
        const QJsonObject object = parseObject(line);
        const double stampedAt = object.value(QStringLiteral("timestamp")).toDouble();
        EXPECT_GE(stampedAt, before) << c.name;
        EXPECT_LE(stampedAt, after) << c.name;
        EXPECT_TRUE(line.endsWith('}')) << c.name;
        for (const char ch : line)
            EXPECT_LT(uchar(ch), 0x80) << c.name;
    }
}

TEST_F(ClaudeHookLogScriptTest, APayloadThatIsNotAnObjectFailsTheHookAndAppendsNothing)
{
    // The first two payloads are valid JSON of the wrong type, the third does not parse. The log
    // is not reset between them, because none may add anything.
    for (const QByteArray& payload : {QByteArray("[1,2]"), QByteArray("\"Stop\""), QByteArray("{not json")}) {
        const Run run = runScript(payload);
        EXPECT_NE(run.exitCode, 0) << payload.toStdString();
        EXPECT_EQ(readFile(claude(*m).files().hookLogFilePath()), QByteArray()) << payload.toStdString();
    }
}

TEST_F(ClaudeHookLogScriptTest, ConcurrentRunsLeaveWholeLines)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(hookEnvironment());
        // Started directly and not through a shell, so the path needs no quoting. All eight
        // processes are launched before the first is waited for, which lets their appends overlap.
        p->start(claude(*m).files().hookLogScriptFilePath(), QStringList{});
        p->write(QStringLiteral(R"({"hook_event_name":"SubagentStop","agent_id":"a%1","message":"%2"})")
                     .arg(i)
                     .arg(QString(2000, QLatin1Char('x')))
                     .toUtf8());
        p->closeWriteChannel();
        // The vector keeps the processes alive; destroying a QProcess that still runs would kill
        // it.
        runs.push_back(std::move(p));
    }
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
        EXPECT_EQ(p->exitCode(), 0);
    }
    const QList<QByteArray> written = lines();
    // Eight lines that each parse as an object rule out torn or interleaved writes.
    ASSERT_EQ(written.size(), 8);
    QStringList agents;
    for (const QByteArray& line : written)
        agents << parseObject(line).value(QStringLiteral("agent_id")).toString();
    // The runs append in whatever order they get there, so the ids are sorted before the
    // comparison.
    agents.sort();
    EXPECT_EQ(agents, (QStringList{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}));
}

} // namespace
} // namespace zenquil
