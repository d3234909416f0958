/*
 * Exercises the code that gives a pane's tool access to the local control server, from single
 * prepare calls up to complete pane launches. A fixture starts a service on a pretend port and
 * shares its token store with the injection under test, so a test can take the token out of a
 * prepared environment and ask the store whether it still admits. Many tests feed the result of
 * one launch into the next, because leftovers of an earlier injection have to be replaced and not
 * added to. Outcomes are also read from captured tracing spans and reported invariant violations,
 * which depend on capture being switched on in the set-up.
 */
#include "AgentControl/Injection/AgentControlHarnessInjection.h"
#include "AgentControl/Injection/CursorAgentControlPlugin.h"
#include "AgentControl/Service/AgentControlHTTPApplicationControl.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Process/ProcessEnvironment.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Launch/LaunchTestDoubles.h"
#include "Services/Launch/PaneLauncher.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace zenquil {
namespace {

// The fixed ID makes the plugin folder of this pane predictable, so tests can work out its path
// before or after a launch. The parse result is dereferenced unchecked, so the literal must stay a
// valid UUID.
const QUuid kPaneID = *Uuid::parse(u"6F9619FF-8B86-D011-B42D-00C04FC964FF");
// The stripping test spells the same digits in lower case as the ID of a second pane; keep this
// different from kPaneID.
const QUuid kTabID = *Uuid::parse(u"0E984725-C51C-4BF4-9960-E1C80E27ABA0");
// The port must match what FixedPortApplication::start() returns, or the set-up assertion stops
// each test of the fixture.
constexpr char kEndpoint[] = "http://127.0.0.1:4711/mcp";
// The part up to and including the equals sign is 24 characters long, which the first test relies
// on when it cuts the JSON out. The model entry stands for the user's own settings, which an
// injection must keep.
constexpr char kOpenCodeConfig[] = R"(OPENCODE_CONFIG_CONTENT={"model":"m"})";

// How many entries of `list` start with `prefix`.
qsizetype countStarting(const QStringList& list, const QString& prefix)
{
    return std::count_if(list.cbegin(), list.cend(), [&](const QString& entry) { return entry.startsWith(prefix); });
}

// The variables a terminal's process starts with: as the spawn hands them over, the last entry
// of a name wins.
QMap<QString, QString> effectiveEnvironment(const TerminalController& controller, const QString& etcDirectory)
{
    QMap<QString, QString> variables;
    // A controller without a pending environment counts as an empty list. Going through sanitize()
    // means the checks see what is left after that step and not the raw list.
    for (const QString& entry :
         ProcessEnvironment::sanitize(controller.pendingEnvironment().value_or(QStringList()), etcDirectory)) {
        // Splits at the first equals sign, so a value may contain more of them: A=b=c gives the
        // name A and the value b=c.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // insert() overwrites an earlier value of the same name, which is what makes the last
        // entry win.
        variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return variables;
}

// Stands in for the HTTP server without opening a socket. Its coroutines finish at once, and the
// port from start() is the one that shows up in kEndpoint.
class FixedPortApplication final : public AgentControlHTTPApplicationControl {
public:
    QCoro::Task<int> start() override { co_return 4711; }
    QCoro::Task<void> stop() override { co_return; }
    void setResourceRouter(std::shared_ptr<AgentControlRouter>) override {}
    QCoro::Task<void> disconnectSessions(std::optional<QUuid>, std::optional<AgentControlTokenHash>) override
    {
        co_return;
    }
};

// The command line a user might have typed before any injection. Several carry arguments of the
// same kind as the injected ones, such as a second mcp_servers entry for Codex or a private
// --plugin-dir for Cursor, so stripping too much shows up as a difference.
QStringList commandFor(Harness harness)
{
    switch (harness) {
    case Harness::Claude: return {"claude", "--settings", "/run/s.json", "--model", "opus"};
    case Harness::Codex: return {"codex", "-c", "mcp_servers.docs.url=\"http://d\"", "-c", "model=\"o3\""};
    case Harness::Cursor: return {"agent", "--plugin-dir", "/opt/plugins/mine", "--approve-mcps"};
    case Harness::OpenCode: return {"opencode", "--port", "4242"};
    case Harness::Shell: return {"bash"};
    }
    // Reached just for a value outside the listed harnesses; a new harness needs its own case
    // above.
    return {};
}

// Holds one control service with its store, and an injection wired to both. Tests change service
// or store state freely, since GoogleTest builds a new fixture for each test.
class AgentControlHarnessInjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The runtime folder is static state that outlives the fixture, so it is reset both before
        // and after a test to keep plugin folders from leaking into the next one.
        PrivateRuntimeFolder::resetForTesting();
        tracing_.setTestCaptureEnabled(true);
        invariants_.setTestCaptureEnabled(true);
        ASSERT_TRUE(QDir().mkpath(home_.path("app")));
        // A stub is enough because the tests merely look the bridge up and do not run it. The
        // owner's execute permission set below matters: findBridge() ignores a file without it.
        QFile bridge(home_.path("app/ZenquilMCPBridge"));
        ASSERT_TRUE(bridge.open(QIODevice::WriteOnly));
        bridge.write("#!/bin/sh\n");
        bridge.close();
        bridge.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Blocks until the coroutine is done. A service that is not running makes prepare() fail
        // for agents, so this has to come before any launch.
        QCoro::waitFor(service_->start());
        ASSERT_EQ(service_->endpoint()->toString(), kEndpoint);
    }
    void TearDown() override { PrivateRuntimeFolder::resetForTesting(); }

    // The launch services with the real injection: every port and password a new one.
    PaneLaunchDependencies launchDependencies()
    {
        // The injection built here is a different object from injection_, but it uses the same
        // service_. Tokens issued through the launcher therefore land in store_, where admits()
        // can check them.
        PaneLaunchDependencies d;
        d.monitors = std::make_shared<testing::FakeMonitorFactory>();
        d.agentControl = std::make_shared<AgentControlHarnessInjection>(
            service_, AgentControlHarnessInjection::BridgeSearch{std::nullopt, home_.path("app")}, tracing_,
            invariants_);
        d.credentials = service_;
        // The counter sits behind a shared pointer, so copies of the dependencies keep counting
        // together instead of repeating a port. It is raised before use: the first call gives
        // 5001, the second 5002.
        d.allocatePort = [next = std::make_shared<int>(5000)](double) { return std::optional<int>(++*next); };
        // Counts like the ports do, starting with password-1, so a password carried over from the
        // last launch can be told from a new one.
        d.generateServerPassword = [next = std::make_shared<int>(0)] { return QString("password-%1").arg(++*next); };
        d.applicationEnvironment = [] { return QStringList{"HOME=/h", "PATH=/usr/bin"}; };
        return d;
    }

    // Describes a launch nobody has injected into yet. Tests also call it again to get the
    // expected clean environment, so it must give the same result for the same harness.
    AgentControlLaunchInjection::Request request(Harness harness, bool enabled = true)
    {
        AgentControlLaunchInjection::Request r;
        r.paneID = kPaneID;
        r.paneName = "api";
        r.tabID = kTabID;
        r.tabName = "web";
        r.harness = harness;
        r.injectionEnabled = enabled;
        r.settings = &settings_;
        r.commandArgs = commandFor(harness);
        // The order matters to the tests: the OpenCode configuration is appended as the third
        // entry, where they reach it as environment[2] or as last().
        r.environment = {"HOME=/h", "ZENQUIL_PANE_ID=P"};
        if (harness == Harness::OpenCode)
            r.environment << kOpenCodeConfig;
        return r;
    }
    // For launches that are expected to succeed. A failure is recorded with its error text and an
    // empty result is returned, so the calling test goes on; tests that expect a refusal call
    // prepare() themselves.
    AgentControlLaunchInjection::Prepared prepared(const AgentControlLaunchInjection::Request& r)
    {
        const AgentControlLaunchInjection::Outcome outcome = injection_.prepare(r);
        EXPECT_TRUE(outcome.isPrepared()) << outcome.error().toStdString();
        return outcome.isPrepared() ? outcome.value() : AgentControlLaunchInjection::Prepared{};
    }
    // The request of the next launch: the last one's command line and environment.
    static AgentControlLaunchInjection::Request relaunch(AgentControlLaunchInjection::Request r,
                                                         const AgentControlLaunchInjection::Prepared& last)
    {
        // A pane without a command passes on an empty optional here, so the next request has no
        // command either.
        r.commandArgs = last.commandArgs;
        r.environment = last.environment;
        return r;
    }
    static QString tokenOf(const QStringList& environment)
    {
        // Returns the first match, with the 18 characters of the name and equals sign cut off, or
        // a null string when there is no token. Duplicates go unnoticed here, so tests compare or
        // count the entries as well.
        for (const QString& entry : environment)
            if (entry.startsWith("ZENQUIL_MCP_TOKEN="))
                return entry.mid(18);
        return {};
    }
    bool admits(const QString& token)
    {
        // The store answers with a variant, and holding an AgentControlSource means that the token
        // was accepted. Any other alternative counts as a refusal, whatever its reason.
        return std::holds_alternative<AgentControlSource>(store_->source(token, std::nullopt, limits_, false));
    }
    // Keeps the order of the recorded events, so last() on the result is the newest span of that
    // name. Calling last() on an empty list is not allowed, so a prepare must have run before.
    QList<SpanAttributes> spans(const QString& name) const
    {
        QList<SpanAttributes> found;
        for (const auto& event : tracing_.recordedEventsForTesting())
            if (event.name == name)
                found << event.attributes;
        return found;
    }
    // Searches the attribute values of all events so far, not just the latest ones. The token must
    // not be empty, because every string contains the empty string.
    void expectNoSecretRecorded(const QString& token) const
    {
        for (const auto& event : tracing_.recordedEventsForTesting())
            for (const QString& value : event.attributes)
                EXPECT_FALSE(value.contains(token)) << event.name.toStdString();
    }

    // The order of these members is a dependency order: later ones are built from earlier ones,
    // with injection_ last, and destruction runs the other way round. Moving a member above one it
    // is built from would use that one before it exists.
    testing::ScopedTestHome home_;
    AppSettings settings_;
    TracingService tracing_;
    InvariantReporter invariants_{tracing_};
    AgentControlLimits limits_ = AgentControlLimits::defaults();
    std::shared_ptr<AgentControlTokenStore> store_ = std::make_shared<AgentControlTokenStore>(tracing_);
    std::shared_ptr<AgentControlService> service_ =
        std::make_shared<AgentControlService>(store_, limits_, std::make_shared<FixedPortApplication>(), tracing_);
    AgentControlHarnessInjection injection_{service_, {std::nullopt, home_.path("app")}, tracing_, invariants_};
};

// Launches each tool three times, with the output of one launch as the input of the next. The
// expected result stays the same apart from the token, so an injection that merely appended would
// fail from the second launch on.
TEST_F(AgentControlHarnessInjectionTest, EachToolGetsItsArgumentsAndVariablesOnceHoweverOftenItIsLaunched)
{
    const QString pluginFolder = CursorAgentControlPlugin::directory(kPaneID);
    struct Case {
        Harness harness;
        QStringList addedArguments; // "<json>" stands for the Claude Code configuration
        // The text <token> is replaced by the token of the current launch before comparing, since
        // that one differs each time.
        QStringList addedVariables;
    };
    const Case cases[] = {
        {Harness::Claude, {"--mcp-config", "<json>"}, {"ZENQUIL_MCP_TOKEN=<token>"}},
        {Harness::Codex,
         {"-c", QString("mcp_servers.zenquil.url=\"%1\"").arg(kEndpoint), "-c",
          "mcp_servers.zenquil.bearer_token_env_var=\"ZENQUIL_MCP_TOKEN\"", "-c", "mcp_servers.zenquil.enabled=true"},
         {"ZENQUIL_MCP_TOKEN=<token>"}},
        {Harness::Cursor,
         {"--plugin-dir", pluginFolder},
         {"ZENQUIL_MCP_TOKEN=<token>", QString("ZENQUIL_MCP_ENDPOINT=") + kEndpoint}},
        {Harness::OpenCode, {}, {"ZENQUIL_MCP_TOKEN=<token>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        AgentControlLaunchInjection::Request r = request(c.harness);
        QString previousToken;
        for (int launch = 0; launch < 3; ++launch) {
            SCOPED_TRACE(launch);
            const AgentControlLaunchInjection::Prepared result = prepared(r);
            ASSERT_TRUE(result.commandArgs);
            const QString token = tokenOf(result.environment);
            // Stops here when the token is missing, as the checks below would mean nothing with an
            // empty one.
            ASSERT_EQ(token.size(), 43);

            // Built from the untouched command and not from the last launch, so the added
            // arguments have to stand once, at the end, behind the user's own.
            QStringList expectedArguments = commandFor(c.harness) + c.addedArguments;
            QStringList arguments = *result.commandArgs;
            // The JSON is parsed to check the server address and then swapped for the placeholder,
            // so the comparison does not depend on how the JSON is laid out.
            if (c.harness == Harness::Claude) {
                const QJsonObject server = QJsonDocument::fromJson(arguments.last().toUtf8())
                                               .object()["mcpServers"]
                                               .toObject()["zenquil"]
                                               .toObject();
                EXPECT_EQ(server["url"].toString(), kEndpoint);
                arguments.last() = "<json>";
            }
            EXPECT_EQ(arguments, expectedArguments);

            QStringList expectedEnvironment = request(c.harness).environment;
            for (const QString& added : c.addedVariables)
                expectedEnvironment << QString(added).replace("<token>", token);
            QStringList environment = result.environment;
            if (c.harness == Harness::OpenCode) {
                // Entry 2 follows HOME and ZENQUIL_PANE_ID, and mid(24) skips the variable name
                // and its equals sign. The configuration is changed in place, so the original text
                // is put back afterwards to compare the remaining entries as a whole.
                const QJsonObject configuration = QJsonDocument::fromJson(environment[2].mid(24).toUtf8()).object();
                EXPECT_EQ(configuration["model"].toString(), "m");
                EXPECT_EQ(configuration["mcp"].toObject().keys(), QStringList{"zenquil"});
                environment[2] = kOpenCodeConfig;
            }
            EXPECT_EQ(environment, expectedEnvironment);
            EXPECT_EQ(result.cursorPluginDirectory,
                      c.harness == Harness::Cursor ? std::optional<QString>(pluginFolder) : std::nullopt);

            // Each launch replaces the pane's credential: only the newest token admits.
            EXPECT_TRUE(admits(token));
            // The first launch of a tool has no predecessor to check.
            if (!previousToken.isEmpty()) {
                EXPECT_FALSE(admits(previousToken));
            }
            previousToken = token;
            expectNoSecretRecorded(token);
            // From here on the request carries the injected arguments and the old token, which the
            // next prepare has to clear away.
            r = relaunch(r, result);
        }
        const SpanAttributes span = spans("agent_control.harness.prepare").last();
        EXPECT_EQ(span["result"], "injected");
        EXPECT_EQ(span["harness"], harnessRawValue(c.harness));
        EXPECT_EQ(span["pane.id"], Uuid::format(kPaneID));
        EXPECT_EQ(span["tab.name"], "web");
        // The bridge is used for Cursor alone, and the attribute must be absent for the other
        // tools rather than empty.
        EXPECT_EQ(span.contains("transport"), c.harness == Harness::Cursor);
        if (c.harness == Harness::Cursor) {
            EXPECT_EQ(span["approve_mcps"], "true");
        }
    }
    // Twelve launches of four tools went through the same pane ID, so one registration must be
    // left and not twelve.
    EXPECT_EQ(store_->registrationCount(), 1);
}

// A restart, a tool relaunch and a set-up launch each start from what an earlier launch left:
// the process must still get Agent Control exactly once, with the new credential, and an
// OpenCode server exactly one of each launch variable, this launch's port and password.
TEST_F(AgentControlHarnessInjectionTest, EveryRelaunchOfAPaneKeepsOneInjectionWithItsNewCredential)
{
    const QString project = home_.path("project");
    ASSERT_TRUE(QDir().mkpath(project));
    using Check = std::function<void(const Pane&, const QStringList& arguments, const QStringList& environment,
                                     const QMap<QString, QString>& effective)>;
    // Looks at the first occurrence of the flag and gives an empty string when it is missing or
    // has nothing behind it. The checks therefore count the flag separately where a second one
    // would matter.
    const auto valueAfter = [](const QStringList& arguments, const QString& flag) {
        const qsizetype at = arguments.indexOf(flag);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    const Check claude = [&](const Pane&, const QStringList& arguments, const QStringList&,
                             const QMap<QString, QString>&) {
        EXPECT_EQ(arguments.count("--mcp-config"), 1);
        const QJsonObject server = QJsonDocument::fromJson(valueAfter(arguments, "--mcp-config").toUtf8())
                                       .object()["mcpServers"]
                                       .toObject()["zenquil"]
                                       .toObject();
        EXPECT_EQ(server["url"].toString(), kEndpoint);
    };
    // The three entries are the address, the name of the token variable and the enabled switch.
    // Counting by prefix also catches a leftover whose value differs from the current one.
    const Check codex = [&](const Pane&, const QStringList& arguments, const QStringList&,
                            const QMap<QString, QString>&) {
        EXPECT_EQ(arguments.count(QString("mcp_servers.zenquil.url=\"%1\"").arg(kEndpoint)), 1);
        EXPECT_EQ(countStarting(arguments, "mcp_servers.zenquil."), 3);
    };
    // The launcher creates the pane here, so the folder follows from the pane's own ID and not
    // from kPaneID.
    const Check cursor = [&](const Pane& pane, const QStringList& arguments, const QStringList& environment,
                             const QMap<QString, QString>& effective) {
        EXPECT_EQ(arguments.count("--plugin-dir"), 1);
        EXPECT_EQ(valueAfter(arguments, "--plugin-dir"), CursorAgentControlPlugin::directory(pane.id()));
        EXPECT_EQ(countStarting(environment, "ZENQUIL_MCP_ENDPOINT="), 1);
        EXPECT_EQ(effective.value("ZENQUIL_MCP_ENDPOINT"), kEndpoint);
    };
    // Each launch's port and password differ from the last one's, unless the pane brings its own.
    std::optional<int> lastPort;
    // Both values live outside the check because it compares one launch with the one before. They
    // are captured by reference and cleared at the start of each case.
    std::optional<QString> lastPassword;
    const auto openCode = [&](std::optional<QString> ownPassword) -> Check {
        // ownPassword is copied, because the parameter is gone by the time the returned check
        // runs. The other captures refer to variables of the test itself, which outlive the check.
        return [&, ownPassword](const Pane& pane, const QStringList& arguments, const QStringList& environment,
                                const QMap<QString, QString>& effective) {
            // The equals sign is part of the search, so a longer name with the same beginning is
            // not counted. The raw list is counted because a map would hide duplicates.
            for (const char* name : {"OPENCODE_CONFIG_CONTENT", "ZENQUIL_OPENCODE_PORT", "OPENCODE_SERVER_PASSWORD",
                                     "ZENQUIL_PANE_ID", "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM", "OPENCODE_DISABLE_PRUNE"})
                EXPECT_EQ(countStarting(environment, QString(name) + '='), 1) << name;
            const QJsonObject configuration =
                QJsonDocument::fromJson(effective.value("OPENCODE_CONFIG_CONTENT").toUtf8()).object();
            EXPECT_EQ(configuration["share"].toString(), "manual");
            EXPECT_FALSE(configuration.contains("model")); // the application's configuration wins
            const QJsonObject server = configuration["mcp"].toObject()["zenquil"].toObject();
            EXPECT_EQ(server["url"].toString(), kEndpoint);
            EXPECT_EQ(server["headers"].toObject()["Authorization"].toString(), "Bearer {env:ZENQUIL_MCP_TOKEN}");

            ASSERT_TRUE(pane.opencode().port);
            // An empty optional differs from one that holds a port, so the first launch of a case
            // passes.
            EXPECT_NE(pane.opencode().port, lastPort);
            lastPort = pane.opencode().port;
            EXPECT_EQ(effective.value("ZENQUIL_OPENCODE_PORT"), QString::number(*lastPort));
            EXPECT_EQ(valueAfter(arguments, "--port"), QString::number(*lastPort));
            EXPECT_EQ(valueAfter(arguments, "--session"), "ses_abc");
            EXPECT_EQ(effective.value("OPENCODE_DISABLE_PRUNE"), "true");
            const QString password = effective.value("OPENCODE_SERVER_PASSWORD");
            if (ownPassword) {
                EXPECT_EQ(password, *ownPassword);
            } else {
                // Without a password of the user's own, the pane and its process must agree on the
                // generated one. On the first launch the next comparison is against an empty
                // string and so demands that a password is there at all.
                EXPECT_EQ(password, pane.opencode().serverPassword.value_or(QString()));
                EXPECT_NE(password, lastPassword.value_or(QString()));
            }
            lastPassword = password;
        };
    };
    struct Case {
        const char* name;
        Harness harness;
        QMap<QString, QString> variables;
        Check injected;
    };
    const Case cases[] = {
        {"claude", Harness::Claude, {{"MY_VAR", "1"}}, claude},
        {"codex", Harness::Codex, {{"MY_VAR", "1"}}, codex},
        {"cursor", Harness::Cursor, {{"MY_VAR", "1"}}, cursor},
        {"opencode", Harness::OpenCode, {{"MY_VAR", "1"}}, openCode(std::nullopt)},
        {"opencode with its own configuration and password", Harness::OpenCode,
         {{"MY_VAR", "1"}, {"OPENCODE_CONFIG_CONTENT", R"({"model":"m"})"}, {"OPENCODE_SERVER_PASSWORD", "mine"}},
         openCode(QString("mine"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lastPort.reset();
        lastPassword.reset();
        // New dependencies start the port and password counters over, so the cases do not
        // influence each other.
        const PaneLaunchDependencies dependencies = launchDependencies();
        const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), "web", project);
        PaneLauncher::AddPaneRequest added;
        added.name = "api";
        added.harness = c.harness;
        added.extraEnvVars = c.variables;
        added.agentControlInjectionEnabled = true;
        added.appSettings = &settings_;
        added.resumeOpencodeSessionID = QString("ses_abc");
        const std::shared_ptr<Pane> pane = PaneLauncher(dependencies).addPane(tab, added);
        ASSERT_TRUE(pane && pane->terminalController());

        QString lastToken;
        // Takes the controller as an argument because a tool relaunch is checked before its
        // controller is installed in the pane. Each call remembers the token it saw, so the steps
        // must run in launch order with one call per launch.
        const auto expectOneInjection = [&](const TerminalController& controller, const char* step) {
            SCOPED_TRACE(step);
            const QStringList environment = controller.pendingEnvironment().value_or(QStringList());
            const QMap<QString, QString> effective = effectiveEnvironment(controller, home_.path("etc"));
            // Counted in the raw list, since the effective map keeps one value per name even when
            // an old token is still in front of the new one.
            EXPECT_EQ(countStarting(environment, "ZENQUIL_MCP_TOKEN="), 1);
            EXPECT_EQ(countStarting(environment, "MY_VAR="), 1);
            const QString token = effective.value("ZENQUIL_MCP_TOKEN");
            EXPECT_TRUE(admits(token));
            if (!lastToken.isEmpty()) {
                EXPECT_FALSE(admits(lastToken));
            }
            lastToken = token;
            // A failed ASSERT inside the tool's check leaves that check alone; the remaining steps
            // of the case still run.
            c.injected(*pane, controller.pendingCommandArgs().value_or(QStringList()), environment, effective);
        };
        expectOneInjection(*pane->terminalController(), "added");

        LauncherRelaunchSupport relaunching(dependencies);
        ASSERT_TRUE(relaunching.restart(*tab, *pane, &settings_));
        expectOneInjection(*pane->terminalController(), "restarted");
        // The second restart begins from what a restart left behind, while the first began from a
        // freshly added pane.
        ASSERT_TRUE(relaunching.restart(*tab, *pane, &settings_));
        expectOneInjection(*pane->terminalController(), "restarted again");

        // Passes the pane's stored arguments and variables back in, so anything injected that had
        // leaked into them would turn up twice.
        PaneToolRelaunch tool;
        tool.workingDirectory = project;
        tool.extraArgs = pane->extraArgs();
        tool.extraEnvVars = pane->extraEnvVars();
        tool.settings = &settings_;
        const std::shared_ptr<TerminalController> relaunched = relaunching.relaunchTool(*tab, *pane, tool);
        ASSERT_TRUE(relaunched);
        expectOneInjection(*relaunched, "tool relaunched");
        // Makes the relaunched controller the pane's current one, so the restart that follows
        // builds on the tool relaunch and not on the earlier restart.
        pane->installTerminalController(relaunched);
        ASSERT_TRUE(relaunching.restart(*tab, *pane, &settings_));
        expectOneInjection(*pane->terminalController(), "restarted after the tool relaunch");

        // The set-up launch also gets the pane's stored values, and the restart after it shows
        // that its result can be built on in turn.
        ASSERT_TRUE(LauncherPaneSetupLaunch(dependencies)
                        .launch(tab, pane, project, pane->extraArgs(), pane->extraEnvVars(), &settings_));
        expectOneInjection(*pane->terminalController(), "set up");
        ASSERT_TRUE(relaunching.restart(*tab, *pane, &settings_));
        expectOneInjection(*pane->terminalController(), "restarted after the set-up launch");
    }
}

// Codex would normally get extra arguments. With no command to attach them to, the optional must
// stay empty instead of turning into a list of bare flags.
TEST_F(AgentControlHarnessInjectionTest, APaneWithoutCommandKeepsNoneAndGetsTheTokenVariable)
{
    AgentControlLaunchInjection::Request r = request(Harness::Codex);
    r.commandArgs.reset();
    const AgentControlLaunchInjection::Prepared result = prepared(r);
    EXPECT_EQ(result.commandArgs, std::nullopt);
    // The two variables of the request plus the token.
    EXPECT_EQ(result.environment.size(), 3);
    EXPECT_TRUE(admits(tokenOf(result.environment)));
}

// Starts each case from a successful launch, so there are arguments, variables, a credential and,
// for Cursor, a plugin folder to take away. Being disabled is still a prepared outcome, not an
// error.
TEST_F(AgentControlHarnessInjectionTest, TheDisabledPathStripsEverythingAndWithdrawsTheCredential)
{
    struct Case {
        const char* name;
        Harness harness;
        bool enabled;
        bool settings;
    };
    const Case cases[] = {
        {"injection off", Harness::Claude, false, true},
        {"no settings", Harness::Codex, true, false},
        {"cursor off", Harness::Cursor, false, true},
        {"a shell, whatever its settings", Harness::Shell, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier launch with Agent Control (a shell pane's earlier life was Claude Code).
        const Harness earlierTool = c.harness == Harness::Shell ? Harness::Claude : c.harness;
        const AgentControlLaunchInjection::Prepared earlier = prepared(request(earlierTool));
        const QString token = tokenOf(earlier.environment);
        ASSERT_TRUE(admits(token));

        // Combines the switches of this case with the command line and environment of the injected
        // launch.
        AgentControlLaunchInjection::Request r = relaunch(request(c.harness, c.enabled), earlier);
        r.harness = c.harness;
        if (c.harness == Harness::Shell)
            r.commandArgs.reset(); // a shell pane starts without a command
        if (!c.settings)
            r.settings = nullptr;
        const AgentControlLaunchInjection::Prepared result = prepared(r);
        // Compared with a request that was never injected into, so nothing of the earlier launch
        // may remain, and nothing of the user's may be lost.
        EXPECT_EQ(result.environment, request(c.harness).environment);
        EXPECT_EQ(result.commandArgs, c.harness == Harness::Shell ? std::nullopt
                                                                  : std::optional<QStringList>(commandFor(earlierTool)));
        EXPECT_EQ(result.cursorPluginDirectory, std::nullopt);
        EXPECT_FALSE(admits(token));
        // Checked for all cases, but it is the Cursor one whose earlier launch named such a
        // folder.
        EXPECT_FALSE(QFileInfo::exists(CursorAgentControlPlugin::directory(kPaneID)));
        EXPECT_EQ(spans("agent_control.harness.prepare").last()["result"], "disabled");
    }
    // Quiet withdrawals: the pane merely starts without Agent Control.
    EXPECT_TRUE(spans("agent_control.credential.revoked").isEmpty());
}

// Without the server, Claude Code, Codex and OpenCode are refused with an error, whereas Cursor
// gets its plain command back and the span says fallback.
TEST_F(AgentControlHarnessInjectionTest, AStoppedServerRefusesAgentsButLetsCursorStartWithoutControl)
{
    QCoro::waitFor(service_->stop());
    for (const Harness harness : {Harness::Claude, Harness::Codex, Harness::OpenCode}) {
        SCOPED_TRACE(harnessRawValue(harness).toStdString());
        // Calls prepare() directly, because prepared() would record the expected refusal as a test
        // failure.
        const AgentControlLaunchInjection::Outcome outcome = injection_.prepare(request(harness));
        ASSERT_FALSE(outcome.isPrepared());
        EXPECT_EQ(outcome.error(), "Zenquil control server is unavailable.");
        const SpanAttributes span = spans("agent_control.harness.prepare").last();
        EXPECT_EQ(span["result"], "failed");
        EXPECT_EQ(span["error"], "Zenquil control server is unavailable.");
        EXPECT_FALSE(span.contains("transport"));
    }

    AgentControlLaunchInjection::Request cursor = request(Harness::Cursor);
    // Leftovers of an earlier launch. The fallback has to remove them too, or Cursor would start
    // with a dead token and address.
    cursor.environment << "ZENQUIL_MCP_TOKEN=stale" << "ZENQUIL_MCP_ENDPOINT=http://127.0.0.1:1/mcp";
    const AgentControlLaunchInjection::Prepared result = prepared(cursor);
    EXPECT_EQ(result.commandArgs, commandFor(Harness::Cursor));
    EXPECT_EQ(result.environment, request(Harness::Cursor).environment);
    EXPECT_EQ(result.cursorPluginDirectory, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(CursorAgentControlPlugin::directory(kPaneID)));
    const SpanAttributes span = spans("agent_control.harness.prepare").last();
    EXPECT_EQ(span["result"], "fallback");
    EXPECT_EQ(span["error"], "Zenquil control server is unavailable.");
    EXPECT_EQ(span["transport"], "stdio_bridge");
    EXPECT_EQ(span["approve_mcps"], "true");
}

// Covers failures that happen after a token was issued: the registration must be gone again
// whether the launch is refused, as for OpenCode, or falls back, as for Cursor.
TEST_F(AgentControlHarnessInjectionTest, AnAdapterFailureRevokesTheCredentialItsLaunchRegistered)
{
    // OpenCode: the credential is issued before the configuration turns out to be broken.
    const AgentControlLaunchInjection::Prepared earlier = prepared(request(Harness::OpenCode));
    AgentControlLaunchInjection::Request broken = request(Harness::OpenCode);
    // The outer closing brace is left out on purpose, which makes the JSON invalid. The key inside
    // serves as a marker to search the recorded events for.
    broken.environment.last() = R"(OPENCODE_CONFIG_CONTENT={"provider":{"apiKey":"sk-SECRET"})";
    const AgentControlLaunchInjection::Outcome outcome = injection_.prepare(broken);
    ASSERT_FALSE(outcome.isPrepared());
    EXPECT_TRUE(outcome.error().startsWith("The OpenCode configuration in OPENCODE_CONFIG_CONTENT is not valid JSON"));
    // The earlier launch's token is no longer valid either, since the failed launch belonged to
    // the same pane.
    EXPECT_FALSE(admits(tokenOf(earlier.environment)));
    EXPECT_EQ(store_->registrationCount(), 0);
    for (const auto& event : tracing_.recordedEventsForTesting())
        for (const QString& value : event.attributes)
            EXPECT_FALSE(value.contains("SECRET"));
    // Unlike the withdrawals of the disabled path, this one is recorded, exactly once and with the
    // names and IDs of the pane and tab.
    const QList<SpanAttributes> revoked = spans("agent_control.credential.revoked");
    ASSERT_EQ(revoked.size(), 1);
    EXPECT_EQ(revoked.first()["pane.name"], "api");
    EXPECT_EQ(revoked.first()["tab.id"], Uuid::format(kTabID));

    // Cursor: a plugin folder it cannot write falls back, and nothing of the attempt stays.
    const QString folder = CursorAgentControlPlugin::directory(kPaneID);
    // Occupies the folder's path with a link to another directory. symlink() fails if the path
    // already exists, so no Cursor launch may come before this in the test.
    ASSERT_EQ(::symlink("/tmp", QFile::encodeName(folder).constData()), 0);
    const AgentControlLaunchInjection::Prepared fallback = prepared(request(Harness::Cursor));
    EXPECT_EQ(fallback.environment, request(Harness::Cursor).environment);
    EXPECT_EQ(store_->registrationCount(), 0);
    EXPECT_EQ(spans("agent_control.harness.prepare").last()["error"],
              "Zenquil could not prepare the Cursor control configuration.");
}

// A missing bridge is reported as an invariant violation, but the pane still starts with its own
// environment and no registration remains.
TEST_F(AgentControlHarnessInjectionTest, ACursorPaneWithoutABridgeReportsItOncePerLaunchAndStarts)
{
    // Neither path was created, so the search finds nothing. Service, tracing and invariants are
    // shared with the fixture, which lets the usual helpers see the results.
    AgentControlHarnessInjection injection(service_, {home_.path("missing"), home_.path("nowhere")}, tracing_,
                                           invariants_);
    for (int launch = 1; launch <= 2; ++launch) {
        const AgentControlLaunchInjection::Outcome outcome = injection.prepare(request(Harness::Cursor));
        ASSERT_TRUE(outcome.isPrepared());
        EXPECT_EQ(outcome.value().environment, request(Harness::Cursor).environment);
        // The number of violations equals the launch number: one after the first, two after the
        // second. This rules out both silence on a repeat and several reports for one launch.
        EXPECT_EQ(invariants_.violationsForTesting().size(), launch);
    }
    EXPECT_EQ(store_->registrationCount(), 0);
    const auto violation = invariants_.violationsForTesting().first();
    EXPECT_EQ(violation.invariantID, "cursor.agent_control.bridge_available");
    EXPECT_EQ(violation.context.value("pane_id"), Uuid::format(kPaneID));
    EXPECT_EQ(violation.context.value("path"), "<unresolved>");
    EXPECT_EQ(spans("agent_control.harness.prepare").last()["result"], "fallback");

    // A file that is there but cannot be run is no bridge either.
    QFile::setPermissions(home_.path("app/ZenquilMCPBridge"), QFile::ReadOwner | QFile::WriteOwner);
    // Uses the fixture's injection_, whose search covers the app folder. The file is still there
    // with its contents; just the execute permission is gone.
    EXPECT_EQ(injection_.findBridge(), std::nullopt);
    QFile::setPermissions(home_.path("app/ZenquilMCPBridge"), QFile::ReadOwner | QFile::ExeOwner);
    // The permission is back and the same object finds the bridge, so the earlier miss must not be
    // remembered.
    EXPECT_EQ(injection_.findBridge(), home_.path("app/ZenquilMCPBridge"));
}

// Checks the removal by itself, with user arguments of the same form mixed in between the injected
// ones.
TEST_F(AgentControlHarnessInjectionTest, StrippingRemovesOnlyWhatAnInjectionAdds)
{
    const QString own = CursorAgentControlPlugin::directory(kPaneID);
    // A folder named after another pane's ID. It is expected to be removed as well, so recognition
    // cannot rest on the current pane's folder alone.
    const QString otherPane = PrivateRuntimeFolder::path() + "zenquil-cursor-mcp-0e984725-c51c-4bf4-9960-e1c80e27aba0";
    struct Case {
        Harness harness;
        QStringList given;
        QStringList kept;
    };
    // A flag goes together with its value: for Codex, the -c before a mcp_servers.zenquil entry is
    // dropped, while the pair for docs stays. A flag at the very end has no value to judge by and
    // is kept. OpenCode arguments pass through unchanged even when they look like those of another
    // tool, and an empty list stays empty.
    const Case cases[] = {
        {Harness::Cursor,
         {"agent", "--plugin-dir", own, "--plugin-dir=" + otherPane, "--plugin-dir", "/opt/mine", "--approve-mcps",
          "--plugin-dir=/opt/other", "--plugin-dir"},
         {"agent", "--plugin-dir", "/opt/mine", "--approve-mcps", "--plugin-dir=/opt/other", "--plugin-dir"}},
        {Harness::Codex,
         {"codex", "-c", "mcp_servers.zenquil.url=\"x\"", "-c", "mcp_servers.docs.url=\"y\"", "-c",
          "mcp_servers.zenquil.enabled=true", "-c"},
         {"codex", "-c", "mcp_servers.docs.url=\"y\"", "-c"}},
        {Harness::Claude,
         {"claude", "--mcp-config", R"({"mcpServers":{"zenquil":{}}})", "--mcp-config", "/etc/other.json",
          "--mcp-config"},
         {"claude", "--mcp-config", "/etc/other.json", "--mcp-config"}},
        {Harness::OpenCode, {"opencode", "--mcp-config", "zenquil", "-c", "mcp_servers.zenquil.x"},
         {"opencode", "--mcp-config", "zenquil", "-c", "mcp_servers.zenquil.x"}},
        {Harness::Codex, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.join(' ').toStdString());
        EXPECT_EQ(injection_.removingControlArguments(c.given, c.harness), c.kept);
        // Stripping what is already stripped must change nothing, since relaunches run over the
        // same command line repeatedly.
        EXPECT_EQ(injection_.removingControlArguments(c.kept, c.harness), c.kept);
    }
}

} // namespace
} // namespace zenquil
