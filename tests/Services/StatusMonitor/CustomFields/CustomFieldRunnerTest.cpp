/*
 * Runs real shell commands in a scratch folder and checks how a custom field command's output,
 * exit, deadline and input become either a value to show or a typed failure. The fixture builds a
 * pane context, passes it with the command to the runner and blocks until the coroutine ends.
 * Tests about processes left behind have the command write its pid to a file, then poll until that
 * process has ended. The later tests check the JSON payload and the environment variables, first
 * through a command that saves both, then by calling the builders directly.
 */
#include "Services/StatusMonitor/CustomFields/CustomFieldRunner.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "Support/Uuid.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::processEnded;
using testing::ScopedEnvironmentVariable;
using testing::waitUntil;
using Failure = CustomFieldExecutionFailure;

class CustomFieldRunnerTest : public ::testing::Test {
protected:
    // Commands start in this folder, so it has to exist before a test body runs. The member home
    // is already constructed when the constructor body is entered.
    CustomFieldRunnerTest() { QDir().mkpath(folder()); }

    QString folder() const { return home.path(QStringLiteral("pane")); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }

    // The smallest context the tests share: no profile name, no status data and no extra
    // environment. Tests that need those set them on their own copy.
    CustomFieldExecutionContext context() const
    {
        CustomFieldExecutionContext c;
        c.paneID = paneID;
        c.paneName = QStringLiteral("Pane A");
        c.tabID = tabID;
        c.tabName = QStringLiteral("Tab A");
        c.harness = Harness::Codex;
        c.workingDirectory = folder();
        return c;
    }

    // Blocks until the coroutine finishes, so a test can compare the result straight away. Without
    // a given context the fixture's default one is used.
    CustomFieldExecutionResult run(const QString& command, qint64 timeoutSeconds = 10,
                                   std::optional<CustomFieldExecutionContext> given = std::nullopt)
    {
        CustomStatusLineField field;
        field.command = command;
        field.timeoutSeconds = timeoutSeconds;
        return QCoro::waitFor(CustomFieldRunner::run(field, given.value_or(context())));
    }

    // The pid a command wrote into a file, once it is there.
    pid_t pidFrom(const QString& name) const
    {
        // A missing, empty or non-numeric file parses to 0, which keeps the polling going. If the
        // wait runs out, 0 is returned, so callers assert that the pid is above 0 before using it.
        pid_t pid = 0;
        waitUntil([&] {
            pid = pid_t(testing::readFile(file(name)).trimmed().toLong());
            return pid > 0;
        });
        return pid;
    }

    testing::ScopedTestHome home;
    QUuid paneID = Uuid::create();
    QUuid tabID = Uuid::create();
};

// The expected result for output taken as plain text: the value has no tint set and the output
// kind is Text, so a comparison also fails if the output was classified as Structured.
CustomFieldExecutionResult text(const QString& value)
{
    CustomFieldRenderValue v;
    v.text = value;
    return CustomFieldExecutionResult::success(v, CustomFieldOutputKind::Text);
}

TEST_F(CustomFieldRunnerTest, ClassifiesWhatARealShellCommandDoes)
{
    CustomFieldRenderValue okGood;
    okGood.text = QStringLiteral("ok");
    okGood.tint = CustomFieldTint::Good;
    struct Case {
        const char* command;
        CustomFieldExecutionResult expected;
    };
    // JSON counts as structured only when it has a text key; unknown keys such as extra are
    // ignored, and an object without text is shown as the raw line. Plain output is cut at the
    // first line feed or carriage return, trimmed, stripped of colour escapes and limited to 200
    // characters, so 250 zeros become 200. Blank output and bytes that are not valid UTF-8 both
    // give EmptyOutput with exit code 0. A nonzero exit wins over printed text, and death by a
    // signal reports the signal number as the code.
    const std::vector<Case> cases{
        {R"(echo '{"text":"ok","tint":"good","extra":[1]}')",
         CustomFieldExecutionResult::success(okGood, CustomFieldOutputKind::Structured)},
        {"echo '{}'", text(QStringLiteral("{}"))},
        {R"(echo '{"label":"x"}')", text(QStringLiteral(R"({"label":"x"})"))},
        {R"(echo '{"tint":"purple"}')", text(QStringLiteral(R"({"tint":"purple"})"))},
        {R"(printf '  first line\nsecond\n')", text(QStringLiteral("first line"))},
        {R"(printf 'a\rb')", text(QStringLiteral("a"))},
        {R"(printf '\033[32mgreen\033[0m\n')", text(QStringLiteral("green"))},
        {"printf '%0250d' 0", text(QString(200, QLatin1Char('0')))},
        {"true", CustomFieldExecutionResult::failure(Failure::EmptyOutput, 0)},
        {R"(printf ' \n\t \n')", CustomFieldExecutionResult::failure(Failure::EmptyOutput, 0)},
        {R"(printf '\377\376ab')", CustomFieldExecutionResult::failure(Failure::EmptyOutput, 0)},
        {"echo printed; exit 3", CustomFieldExecutionResult::failure(Failure::NonzeroExit, 3)},
        {"kill -KILL $$", CustomFieldExecutionResult::failure(Failure::NonzeroExit, SIGKILL)},
        // Runs in the pane's folder.
        {"basename \"$PWD\"", text(QStringLiteral("pane"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.command)), c.expected) << c.command;
}

TEST_F(CustomFieldRunnerTest, AFolderThatDoesNotExistIsASpawnErrorAndRunsNothing)
{
    CustomFieldExecutionContext c = context();
    c.workingDirectory = home.path(QStringLiteral("missing"));
    // The marker lies in the folder that does exist, so touch would succeed if the shell were
    // started from some other directory. Its absence therefore shows that the command did not run.
    const QString marker = file(QStringLiteral("ran"));
    EXPECT_EQ(run(QStringLiteral("touch '%1'").arg(marker), 10, c),
              CustomFieldExecutionResult::failure(Failure::SpawnError));
    // The spawn reports a failed change of folder before anything is executed.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(CustomFieldRunnerTest, TimesOutAtTheDeadlineAndLeavesNothingRunning)
{
    // Each pair is the timeout asked for and the seconds it should take. A timeout of 0 is
    // expected to behave as one second, not as an instant or endless run.
    for (const auto& [timeoutSeconds, expectedSeconds] : std::vector<std::pair<qint64, double>>{{2, 2.0}, {0, 1.0}}) {
        // The name differs per round (sleep-2, sleep-0), so the second round cannot pick up the
        // pid left by the first.
        const QString pidFile = QStringLiteral("sleep-%1").arg(timeoutSeconds);
        QElapsedTimer clock;
        clock.start();
        // The sleep is a background child of the shell, and wait keeps the shell alive until the
        // deadline. Checking the sleep's pid afterwards shows that descendants are ended too, not
        // just the shell.
        const CustomFieldExecutionResult result =
            run(QStringLiteral("sleep 120 & echo $! > %1; wait").arg(pidFile), timeoutSeconds);
        const double elapsed = double(clock.elapsed()) / 1000.0;
        EXPECT_EQ(result, CustomFieldExecutionResult::failure(Failure::Timeout)) << timeoutSeconds;
        // The lower bound allows 0.1 s of timer slack. The upper one is 3.5 s for the two-second
        // case and 2.5 s for the zero case, stretched by the time scale for slow machines.
        EXPECT_GE(elapsed, expectedSeconds - 0.1) << timeoutSeconds;
        EXPECT_LT(elapsed, (expectedSeconds + 1.5) * zenquil::testing::testTimeScale()) << timeoutSeconds;
        const pid_t sleeper = pidFrom(pidFile);
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(waitUntil([&] { return processEnded(sleeper); }, 4s)) << timeoutSeconds;
    }
}

TEST_F(CustomFieldRunnerTest, ACommandIgnoringTerminateIsKilledAfterTheGrace)
{
    // Started before the run, so startup time can only add to the elapsed time and cannot make the
    // lower bound below fail.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Both the outer shell and the inner sh ignore TERM, and the inner loop has no end of its own,
    // so only a signal that cannot be ignored stops them. Each writes its pid to a relative path,
    // which lands in the pane's folder.
    const CustomFieldExecutionResult result = run(
        QStringLiteral("trap '' TERM; echo $$ > shell; "
                       "sh -c 'trap \"\" TERM; echo $$ > child; while :; do sleep 0.1; done'"),
        1);
    EXPECT_EQ(result, CustomFieldExecutionResult::failure(Failure::Timeout));
    const pid_t shell = pidFrom(QStringLiteral("shell"));
    const pid_t child = pidFrom(QStringLiteral("child"));
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    // Ignoring the terminate at the one-second deadline keeps it alive through the grace; the
    // kill at its end takes it.
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, 10s)) << "the child outlived the grace";
    // The timer counts milliseconds, so this comparison depends on the sum of one second and
    // kKillGrace having millisecond units as well.
    EXPECT_GE(sinceStart.elapsed(), (1s + CustomFieldRunner::kKillGrace).count()) << "ended before the kill";
    EXPECT_TRUE(waitUntil([&] { return processEnded(shell); }, 5s));
}

TEST_F(CustomFieldRunnerTest, ABackgroundChildHoldingOutputNeitherDelaysTheValueNorSurvivesTheRun)
{
    // In zsh, setopt nohup stops the shell from hanging up its jobs when it exits, so the child's
    // end has to come from the runner. Other shells lack the command; its error is discarded and
    // the rest still runs.
    QElapsedTimer clock;
    clock.start();
    // The child keeps standard output open long after the shell has exited.
    const CustomFieldExecutionResult result =
        run(QStringLiteral("setopt nohup 2>/dev/null; sleep 300 & echo $! > child; echo ok"), 20);
    EXPECT_EQ(result, text(QStringLiteral("ok")));
    // The bound is well under the 20-second timeout and the 300-second sleep, so waiting for the
    // output to close would fail here.
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(5000));
    const pid_t child = pidFrom(QStringLiteral("child"));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, 5s));
}

TEST_F(CustomFieldRunnerTest, StandardInputThatIsNotReadIsNoFailureButOneThatNeverDrainsTimesOut)
{
    // Four MiB is far more than a pipe holds by default, so the write cannot complete unless
    // somebody reads. The first command closes its input and stays alive for 0.2 s, so the write
    // breaks while it runs, yet its output still counts. The last one leaves input open and
    // unread, so the result is a timeout that also carries the write stage and ETIMEDOUT.
    const QByteArray large(4 << 20, 'x');
    EXPECT_EQ(QCoro::waitFor(CustomFieldRunner::execute(QStringLiteral("exec 0<&-; sleep 0.2; echo fine"), folder(),
                                                        10, large, {})),
              text(QStringLiteral("fine")));
    // The same rule with the ordinary payload: echo exits without reading it.
    EXPECT_EQ(run(QStringLiteral("echo quick")), text(QStringLiteral("quick")));

    // Standard input stays open but nobody reads it: the write runs out of time.
    EXPECT_EQ(QCoro::waitFor(CustomFieldRunner::execute(QStringLiteral("sleep 10"), folder(), 1, large, {})),
              CustomFieldExecutionResult::failure(
                  Failure::Timeout, std::nullopt,
                  ChildProcessInputWriteFailure{ChildProcessInputWriteFailure::Stage::Write, ETIMEDOUT}));
}

TEST_F(CustomFieldRunnerTest, HandsTheCommandThePayloadAndTheEnvironment)
{
    // One variable is overridden by the pane below and the other is left alone, which separates
    // overriding from plain inheritance.
    ScopedEnvironmentVariable inherited("ZQ_TEST_SHARED", QByteArray("from-app"));
    ScopedEnvironmentVariable appOnly("ZQ_TEST_APP_ONLY", QByteArray("kept"));
    CustomFieldExecutionContext c = context();
    c.profileName = QStringLiteral("Fast");
    // The pane's extra variables replace inherited ones, so ZQ_TEST_SHARED ends as from-pane. They
    // do not replace the runner's own: the forged pane id must lose to the real one.
    c.extraEnvironment = {{QStringLiteral("ZQ_TEST_SHARED"), QStringLiteral("from-pane")},
                          {QStringLiteral("ZENQUIL_PANE_ID"), QStringLiteral("forged")},
                          {QStringLiteral("ZQ_TEST_EXTRA"), QStringLiteral("a b=c")}};
    StatusLineData data;
    data.model = StatusLineData::Model{QStringLiteral("gpt-5"), QStringLiteral("GPT 5")};
    data.cost = StatusLineData::Cost{0.4213, 12000.0, 7, 2, std::nullopt};
    data.worktree = StatusLineData::Worktree{QStringLiteral("wt"), QStringLiteral("feature/x")};
    data.repo = StatusLineData::Repo{QStringLiteral("github.com"), QStringLiteral("octo"), QStringLiteral("app")};
    // Values already shown by custom fields are part of the status data, but the expected payload
    // has no key for them, so they must not be passed on to commands.
    CustomFieldRenderValue shown;
    shown.text = QStringLiteral("old");
    data.customFields = QMap<QString, CustomFieldRenderValue>{{QStringLiteral("custom:1"), shown}};
    c.currentData = data;

    // cat returns only at end of input, so this also needs the runner to close standard input
    // after writing the payload.
    EXPECT_EQ(run(QStringLiteral("cat > payload.json; env > env.txt; echo done"), 10, c), text(QStringLiteral("done")));

    const QJsonObject payload = QJsonDocument::fromJson(testing::readFile(file(QStringLiteral("payload.json")))).object();
    const QJsonObject expected = QJsonDocument::fromJson(
        QStringLiteral(R"({"model":{"id":"gpt-5","display_name":"GPT 5"},)"
                       R"("cost":{"total_cost_usd":0.4213,"total_duration_ms":12000,"total_lines_added":7,"total_lines_removed":2},)"
                       R"("worktree":{"name":"wt","branch":"feature/x"},)"
                       R"("repo":{"host":"github.com","owner":"octo","name":"app"},)"
                       R"("pane":{"id":"%1","name":"Pane A"},"tab":{"id":"%2","name":"Tab A"},)"
                       R"("harness":"codex","working_directory":"%3","profile_name":"Fast"})")
            .arg(Uuid::format(paneID), Uuid::format(tabID), folder())
            .toUtf8()).object();
    // Malformed JSON parses to an empty object. Without this check, a typo in the template and a
    // broken payload would compare as equal.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(payload, expected) << testing::readFile(file(QStringLiteral("payload.json"))).toStdString();

    QMap<QString, QString> env;
    for (const QByteArray& line : testing::readFile(file(QStringLiteral("env.txt"))).split('\n')) {
        // Splits at the first equals sign, so ZQ_TEST_EXTRA=a b=c is cut at index 13 and keeps the
        // value a b=c. Lines without a sign, such as the empty one after the last newline, are
        // skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    // Variables are formatted apart from the payload: the duration is 12000.0 here, the repo drops
    // its host, and the model uses the display name.
    const QMap<QString, QString> wanted{
        {QStringLiteral("ZENQUIL_PANE_ID"), Uuid::format(paneID)},
        {QStringLiteral("ZENQUIL_PANE_NAME"), QStringLiteral("Pane A")},
        {QStringLiteral("ZENQUIL_TAB_ID"), Uuid::format(tabID)},
        {QStringLiteral("ZENQUIL_TAB_NAME"), QStringLiteral("Tab A")},
        {QStringLiteral("ZENQUIL_HARNESS"), QStringLiteral("codex")},
        {QStringLiteral("ZENQUIL_WORKING_DIRECTORY"), folder()},
        {QStringLiteral("ZENQUIL_PROFILE_NAME"), QStringLiteral("Fast")},
        {QStringLiteral("ZENQUIL_MODEL"), QStringLiteral("GPT 5")},
        {QStringLiteral("ZENQUIL_WORKTREE_NAME"), QStringLiteral("wt")},
        {QStringLiteral("ZENQUIL_WORKTREE_BRANCH"), QStringLiteral("feature/x")},
        {QStringLiteral("ZENQUIL_COST_USD"), QStringLiteral("0.4213")},
        {QStringLiteral("ZENQUIL_LINES_ADDED"), QStringLiteral("7")},
        {QStringLiteral("ZENQUIL_LINES_REMOVED"), QStringLiteral("2")},
        {QStringLiteral("ZENQUIL_DURATION_MS"), QStringLiteral("12000.0")},
        {QStringLiteral("ZENQUIL_REPO"), QStringLiteral("octo/app")},
        {QStringLiteral("ZQ_TEST_SHARED"), QStringLiteral("from-pane")},
        {QStringLiteral("ZQ_TEST_EXTRA"), QStringLiteral("a b=c")},
        {QStringLiteral("ZQ_TEST_APP_ONLY"), QStringLiteral("kept")},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
    };
    // A missing variable reads as an empty string, which matches none of the wanted values.
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        EXPECT_EQ(env.value(it.key()), it.value()) << it.key().toStdString();
    QStringList ours;
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("ZENQUIL_")))
            ours << name;
    }
    // The wanted map holds 15 names with this prefix, so the count catches an unexpected extra
    // one. A new variable needs both an entry there and a higher count.
    EXPECT_EQ(ours.size(), 15) << ours.join(' ').toStdString();
}

TEST_F(CustomFieldRunnerTest, APaneWithoutStatusSendsOnlyItsOwnFacts)
{
    CustomFieldExecutionContext c = context();
    // With no folder, both the payload key and the variable must be left out, not sent empty.
    c.workingDirectory.reset();
    const QJsonObject payload = QJsonDocument::fromJson(CustomFieldRunner::buildContextPayload(c)).object();
    // Both containers return their keys sorted, so the expected lists have to be in alphabetical
    // order.
    EXPECT_EQ(payload.keys(), (QStringList{"harness", "pane", "tab"}));
    const QMap<QString, QString> env = CustomFieldRunner::buildEnvironment(c);
    EXPECT_EQ(env.keys(), (QStringList{"ZENQUIL_HARNESS", "ZENQUIL_PANE_ID", "ZENQUIL_PANE_NAME", "ZENQUIL_TAB_ID",
                                       "ZENQUIL_TAB_NAME"}));

    // A status record that cannot be written loses its own keys only.
    StatusLineData broken;
    // JSON has no form for infinity, so the record cannot be written. The valid version beside it
    // is lost as well, while the profile name, which comes from the context, stays.
    broken.cost = StatusLineData::Cost{std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt};
    broken.version = QStringLiteral("1.0");
    c.currentData = broken;
    c.profileName = QStringLiteral("P");
    EXPECT_EQ(QJsonDocument::fromJson(CustomFieldRunner::buildContextPayload(c)).object().keys(),
              (QStringList{"harness", "pane", "profile_name", "tab"}));
}

TEST_F(CustomFieldRunnerTest, TheModelVariablePrefersTheDisplayName)
{
    struct Case {
        std::optional<QString> id;
        std::optional<QString> displayName;
        // No value means that the variable must be absent from the environment.
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("m-1"), QStringLiteral("Model One"), QStringLiteral("Model One")},
        {QStringLiteral("m-1"), std::nullopt, QStringLiteral("m-1")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CustomFieldExecutionContext ctx = context();
        StatusLineData data;
        data.model = StatusLineData::Model{c.id, c.displayName};
        ctx.currentData = data;
        const QMap<QString, QString> env = CustomFieldRunner::buildEnvironment(ctx);
        // Looked up with constFind because value() would return an empty string for a missing key
        // and hide the difference between absent and empty.
        const auto found = env.constFind(QStringLiteral("ZENQUIL_MODEL"));
        EXPECT_EQ(found == env.constEnd() ? std::nullopt : std::optional<QString>(*found), c.expected);
    }
}

TEST(CustomFieldRunnerDoubleText, IsTheShortestRoundTripWithWholeNumbersKeepingAFraction)
{
    // Whole numbers keep a trailing .0, and other values use just enough digits to read back as
    // the same double. The sum 0.1 + 0.2 is not the double nearest 0.3, so it needs all 17
    // significant digits.
    const std::vector<std::pair<double, const char*>> cases{
        {0.4213, "0.4213"}, {12000.0, "12000.0"}, {0.0, "0.0"}, {-3.0, "-3.0"}, {1.5, "1.5"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CustomFieldRunner::doubleText(value), QString::fromLatin1(expected)) << expected;
}

} // namespace
} // namespace zenquil
