/*
 * Launches panes for the different harnesses through a fixture of test doubles and compares the
 * outcome with exact expected values. A test builds a tab and a request, lets the launcher add the
 * pane, then reads the command, environment, folder and shell pending on its terminal controller,
 * along with what the doubles recorded. Some tests go on from a launched pane: they restart it,
 * prepare Agent Control again or open a shell in it. Whole environments are compared as ordered
 * lists, so the position of an entry matters as much as its value.
 */
#include "Services/Launch/PaneLauncher.h"

#include "Models/AppSettings.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Services/Launch/UITestRun.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"

#include "LaunchTestDoubles.h"
#include "support/TestDeadline.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

using testing::LaunchFixture;

const QUuid kPaneID = QUuid(QStringLiteral("{0a1b2c3d-1111-4222-8333-444455556666}"));
const QUuid kTabID = QUuid(QStringLiteral("{0a1b2c3d-7777-4888-8999-aaaabbbbcccc}"));
// The two identifiers again, in uppercase and without braces, which is the form expected in file
// names, environment entries and spans. QUuid::toString() gives lowercase in braces by default, so
// its plain result would not match.
const QString kP = QStringLiteral("0A1B2C3D-1111-4222-8333-444455556666");
const QString kT = QStringLiteral("0A1B2C3D-7777-4888-8999-AAAABBBBCCCC");
const QString kOpenCodeConfig = QStringLiteral(R"({"share":"manual","autoupdate":false,"permission":{"*":"ask"}})");
// Expected environments begin with these entries unchanged. A pane variable of the same name does
// not replace the host's entry but follows it as a second one.
const QStringList kHost{"HOME=/home/u", "PATH=/usr/bin", "LANG=C.UTF-8"};

// Placeholders {P} and {T} stand for the pane's and the tab's identifiers.
QStringList expand(const QStringList& items)
{
    QStringList out;
    // The loop takes a copy because QString::replace edits in place and the list is const. The
    // inserted identifiers contain no braces, so the second replacement cannot touch what the
    // first one put in.
    for (QString item : items)
        out << item.replace("{P}", kP).replace("{T}", kT);
    return out;
}

std::shared_ptr<Tab> makeTab()
{
    return Tab::create(kTabID, QStringLiteral("web"), QStringLiteral("/src/web"));
}

// The identifier is fixed so that expected texts can be written down beforehand. Profile,
// worktree, resumed session, settings and Agent Control are left at the request's defaults; tests
// that need them set them on the returned value.
PaneLauncher::AddPaneRequest request(Harness harness, const QStringList& args = {},
                                     const QMap<QString, QString>& vars = {})
{
    PaneLauncher::AddPaneRequest r;
    r.name = QStringLiteral("api");
    r.id = kPaneID;
    r.harness = harness;
    r.extraArgs = args;
    r.extraEnvVars = vars;
    return r;
}

TEST(PaneLauncherTest, EachToolGetsItsCommandLineAndEnvironment)
{
    // The {P} in this value stays as it is until expand() runs over the finished codexBase list.
    // The same value serves all four hook events, so each of them runs the one script of the pane.
    const QString codexValue =
        QStringLiteral(R"([{hooks=[{type="command",command="/usr/bin/python3 '/run/z/zenquil-codex-hook-{P}.py'",timeout=5}]}])");
    const QStringList codexBase = expand({"codex", "--dangerously-bypass-hook-trust", "-c", "features.hooks=true",
                                          "-c", "hooks.SessionStart=" + codexValue, "-c", "hooks.UserPromptSubmit=" + codexValue,
                                          "-c", "hooks.Stop=" + codexValue, "-c", "hooks.StopFailure=" + codexValue});
    // Still holds {P}; the OpenCode rows expand it and append the password afterwards, which makes
    // the password the last entry of the environment.
    const QStringList opencodeEntries{"ZENQUIL_PANE_ID={P}", "ZENQUIL_OPENCODE_PORT=4242",
                                      "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM=true", "OPENCODE_CONFIG_CONTENT=" + kOpenCodeConfig};
    const QString password = "OPENCODE_SERVER_PASSWORD=" + LaunchFixture::kPassword;
    const QMap<QString, QString> vars{{"PATH", "/mine"}, {"API_BASE", "https://x"}};
    // QMap iterates in key order, so API_BASE comes before PATH although vars names PATH first.
    // With the host entries in front, the full list holds PATH twice: /usr/bin from the host, then
    // /mine from the pane.
    const QStringList varEntries{"API_BASE=https://x", "PATH=/mine"};
    // What a profile's enabled options turn into: one element per word, quotes kept inside.
    const QStringList profileArgs{"--model", "opus", "--append-system-prompt", "be 'brief'"};

    // One launch and what it must leave on the controller. An empty optional as command means that
    // no argument list is set at all, as for a shell, which is different from an empty list. The
    // cursorProvider flag makes a difference only in the Cursor rows.
    struct Case {
        const char* name;
        Harness harness;
        QStringList args;
        QMap<QString, QString> vars;
        bool fromProfile;
        bool cursorProvider;
        std::optional<QStringList> command;
        QStringList environment; // after the host entries
    };
    // The launch's own arguments come first and the pane's extra ones after them. OpenCode's port
    // is the exception: from "--model m --port 1" only "--model m" is passed on, because the
    // launch has already put "--port 4242" in the command. The pane's variables likewise precede
    // the entries the launch adds.
    const std::vector<Case> cases = {
        {"claude bare", Harness::Claude, {}, {}, false, true,
         expand({"claude", "--settings", "/run/z/zenquil-settings-{P}.json"}), {}},
        {"claude from a profile with variables", Harness::Claude, profileArgs, vars, true, true,
         expand({"claude", "--settings", "/run/z/zenquil-settings-{P}.json"}) + profileArgs, varEntries},
        {"codex bare", Harness::Codex, {}, {}, false, true, codexBase,
         expand({"ZENQUIL_PANE_ID={P}", "ZENQUIL_TAB_ID={T}", "ZENQUIL_CODEX_HOOK_RECORD_PATH=/run/z/zenquil-codex-session-{P}.json"})},
        {"codex with options and variables", Harness::Codex, {"--model", "o3"}, vars, true, true,
         codexBase + QStringList{"--model", "o3"},
         varEntries + expand({"ZENQUIL_PANE_ID={P}", "ZENQUIL_TAB_ID={T}",
                              "ZENQUIL_CODEX_HOOK_RECORD_PATH=/run/z/zenquil-codex-session-{P}.json"})},
        {"cursor with its provider", Harness::Cursor, {"--force"}, vars, false, true,
         QStringList{"agent", "--force"}, varEntries + expand({"ZENQUIL_PANE_ID={P}", "ZENQUIL_CURSOR_HOOK_DIR=/run/z/zenquil-cursor-{P}"})},
        {"cursor without its provider", Harness::Cursor, {}, {}, false, false,
         QStringList{"agent"}, expand({"ZENQUIL_PANE_ID={P}"})},
        {"opencode bare", Harness::OpenCode, {}, {}, false, true,
         QStringList{"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242"},
         expand(opencodeEntries) + QStringList{password}},
        {"opencode from a profile with variables", Harness::OpenCode, {"--model", "m", "--port", "1"}, vars, true, true,
         QStringList{"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--model", "m"},
         varEntries + expand(opencodeEntries) + QStringList{password}},
        {"shell ignores options and variables", Harness::Shell, {"--x"}, vars, false, true, std::nullopt, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new fixture, so the recorded port requests and monitors start empty and
        // one row's launch cannot count towards the next.
        LaunchFixture fixture;
        fixture.monitors->cursorProvider = c.cursorProvider;
        const std::shared_ptr<Tab> tab = makeTab();
        PaneLauncher::AddPaneRequest r = request(c.harness, c.args, c.vars);
        if (c.fromProfile)
            r.profileID = QUuid::createUuid();

        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(tab, r);

        ASSERT_EQ(tab->panes().size(), 1);
        EXPECT_EQ(tab->panes().first(), pane);
        const std::shared_ptr<TerminalController> controller = pane->terminalController();
        // The lines below dereference the controller, so a null one has to end the test here. An
        // ASSERT returns from the whole test, which means the remaining rows are then not run.
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->pendingCommandArgs(), c.command);
        EXPECT_EQ(controller->pendingEnvironment(), kHost + c.environment);
        EXPECT_EQ(controller->pendingDirectory(), QStringLiteral("/src/web"));
        EXPECT_EQ(controller->pendingShell(), std::nullopt);
        EXPECT_FALSE(pane->setupState().has_value());
        EXPECT_EQ(pane->profileID(), r.profileID);
        // The pane keeps the request's arguments and variables as given, not as launched: the
        // OpenCode profile row still holds "--port 1" here, and the shell row still holds "--x".
        EXPECT_EQ(pane->extraArgs(), c.args);
        EXPECT_EQ(pane->extraEnvVars(), c.vars);
        EXPECT_EQ(pane->statusLineMonitor() != nullptr, c.harness != Harness::Shell);
        EXPECT_EQ(pane->opencode().port, c.harness == Harness::OpenCode ? std::optional<int>(4242) : std::nullopt);
        // An OpenCode launch asks for a port exactly once, with a timeout of 2.0; the other
        // harnesses do not ask. Comparing the whole list also catches a repeated request.
        EXPECT_EQ(fixture.portTimeouts, c.harness == Harness::OpenCode ? QList<double>{2.0} : QList<double>{});
    }
}

// Without a runtime folder there is nowhere to put the settings file, the hook script or the hook
// records, so the arguments and variables that point to them must be absent as well. The pane's
// own options and variables still get through, and Cursor still receives its pane identifier,
// which needs no folder.
TEST(PaneLauncherTest, WithoutAPrivateFolderTheToolsStartWithoutMonitorOrHooks)
{
    const QMap<QString, QString> vars{{"API_BASE", "https://x"}};
    struct Case {
        Harness harness;
        QStringList args;
        QStringList command;
        QStringList environment; // after the host entries
    };
    const std::vector<Case> cases = {
        {Harness::Claude, {"--model", "opus"}, {"claude", "--model", "opus"}, {"API_BASE=https://x"}},
        {Harness::Codex, {"--model", "o3"}, {"codex", "--model", "o3"}, {"API_BASE=https://x"}},
        {Harness::Cursor, {"--force"}, {"agent", "--force"}, expand({"API_BASE=https://x", "ZENQUIL_PANE_ID={P}"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        LaunchFixture fixture;
        // Must be set before addPane, because the monitor is made during the launch.
        fixture.monitors->noRuntimeFolder = true;
        const std::shared_ptr<Pane> pane =
            PaneLauncher(fixture.dependencies()).addPane(makeTab(), request(c.harness, c.args, vars));
        const std::shared_ptr<TerminalController> controller = pane->terminalController();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->pendingCommandArgs(), c.command);
        EXPECT_EQ(controller->pendingEnvironment(), kHost + c.environment);
        EXPECT_EQ(pane->statusLineMonitor(), nullptr);
        // The empty log shows that no monitor was started, beyond the pane merely not holding one.
        EXPECT_TRUE(fixture.monitors->log->isEmpty());
    }
}

TEST(PaneLauncherTest, MonitorsAreMadeForThePaneAndOnlyOpenCodeOnesHoldThePassword)
{
    const QMap<QString, QString> vars{{"K", "v"}};
    // The port and opencodeEnvironment are filled for OpenCode alone. The log lists the calls on
    // the monitor in the order they must happen, so for Codex the monitor starts before its hook
    // script is written.
    struct Case {
        Harness harness;
        std::optional<int> port;
        QMap<QString, QString> opencodeEnvironment;
        QStringList log;
    };
    // Starts from the pane's variables and adds the generated password. This is the environment
    // the OpenCode monitor gets, while customFieldEnvironment below must equal the bare variables
    // for all harnesses.
    QMap<QString, QString> withPassword = vars;
    withPassword.insert("OPENCODE_SERVER_PASSWORD", LaunchFixture::kPassword);
    const std::vector<Case> cases = {
        {Harness::Claude, std::nullopt, {}, {"claude monitor start"}},
        // The hook script exists before Codex can run it.
        {Harness::Codex, std::nullopt, {}, {"codex monitor start", "codex monitor writeCodexHookScript"}},
        {Harness::Cursor, std::nullopt, {}, {"cursor monitor start"}},
        {Harness::OpenCode, 4242, withPassword, {"opencode monitor start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        LaunchFixture fixture;
        PaneLauncher::AddPaneRequest r = request(c.harness, {}, vars);
        // A worktree folder takes the place of the tab's /src/web, and it has to reach both the
        // monitor and the terminal. If only one of them got it, the monitor would work in a
        // different folder from the tool.
        r.worktreeDirectory = QStringLiteral("/src/web/.zenquil/worktrees/api");
        // The session identifier is requested only for OpenCode. For the other rows the same
        // comparison below checks that the monitor gets none.
        r.resumeOpencodeSessionID = c.harness == Harness::OpenCode ? std::optional<QString>("ses_1") : std::nullopt;
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(makeTab(), r);

        ASSERT_EQ(fixture.monitors->made.size(), 1);
        const PaneMonitorParameters& made = fixture.monitors->made.first();
        EXPECT_EQ(made.paneID, kPaneID);
        EXPECT_EQ(made.paneName, "api");
        EXPECT_EQ(made.tabID, kTabID);
        EXPECT_EQ(made.tabName, "web");
        EXPECT_EQ(made.harness, c.harness);
        EXPECT_EQ(made.workingDirectory, r.worktreeDirectory);
        EXPECT_EQ(made.opencodePort, c.port);
        EXPECT_EQ(made.opencodeSessionID, r.resumeOpencodeSessionID);
        EXPECT_EQ(made.opencodeEnvironment, c.opencodeEnvironment);
        EXPECT_EQ(made.customFieldEnvironment, vars);
        EXPECT_EQ(*fixture.monitors->log, c.log);
        EXPECT_EQ(pane->terminalController()->pendingDirectory(), r.worktreeDirectory);
    }
}

TEST(PaneLauncherTest, EveryOpenCodeLaunchMakesAFreshPasswordThatStaysOutOfThePaneAndTheSpans)
{
    LaunchFixture fixture;
    int counter = 0;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    // Each call returns a new text, pw-1-0123456789 and then pw-2-0123456789, so the value shows
    // which launch it came from. The shared "pw-" start is what the search through the spans looks
    // for at the end.
    dependencies.generateServerPassword = [&counter] { return QStringLiteral("pw-%1-0123456789").arg(++counter); };
    const PaneLauncher launcher(dependencies);
    const std::shared_ptr<Pane> pane = launcher.addPane(makeTab(), request(Harness::OpenCode, {}, {{"K", "v"}}));

    EXPECT_TRUE(pane->terminalController()->pendingEnvironment()->contains("OPENCODE_SERVER_PASSWORD=pw-1-0123456789"));
    EXPECT_EQ(pane->opencode().serverPassword, QStringLiteral("pw-1-0123456789"));
    // A relaunch fills a new controller the same way and gets a new secret.
    TerminalController next;
    // Configures a second controller for the same pane, as a relaunch does. The second password
    // must appear in the returned result, in the pane's OpenCode state and in the monitor's
    // environment together; a place still holding pw-1 would no longer match the server.
    const OpenCodeLaunch::Result again = launcher.configureOpenCodeController(next, *pane, {}, pane->extraEnvVars(), std::nullopt);
    EXPECT_EQ(again.serverPassword, QStringLiteral("pw-2-0123456789"));
    EXPECT_EQ(pane->opencode().serverPassword, QStringLiteral("pw-2-0123456789"));
    EXPECT_EQ(again.monitorEnvironment.value("OPENCODE_SERVER_PASSWORD"), "pw-2-0123456789");

    // Passing the pane's variables through two launches must not add the password to them. The
    // first monitor's custom field environment is checked too, so the secret reaches neither place
    // where the pane's own variables are kept.
    EXPECT_EQ(pane->extraEnvVars(), (QMap<QString, QString>{{"K", "v"}}));
    EXPECT_EQ(fixture.monitors->made.first().customFieldEnvironment, (QMap<QString, QString>{{"K", "v"}}));
    // Goes through the attribute values of all recorded events, not just those of known names, so
    // a newly added span that carries the password fails here as well.
    for (const auto& event : fixture.events()) {
        for (const QString& value : event.attributes)
            EXPECT_FALSE(value.contains("pw-")) << event.name.toStdString();
    }
}

// A restart starts from the running launch's environment: the new launch's entries take the
// place of the old ones, and of the pane's own where they set the same name, as on the first
// launch; the pane's own variables the launch does not set stay, once.
TEST(PaneLauncherTest, ARestartedOpenCodePaneHoldsEachLaunchVariableOnceAndThePanesOwnWhereTheLaunchSetsNone)
{
    AppSettings settings;
    // Two of these names also occur in a launch, or look as if they might. OPENCODE_CONFIG_CONTENT
    // is set by the launch, so the pane's "{}" must vanish; OPENCODE_PERMISSION is not, so it must
    // stay.
    const QMap<QString, QString> overriding{{"MY_VAR", "1"},
                                            {"OPENCODE_CONFIG_CONTENT", "{}"},
                                            {"OPENCODE_PERMISSION", R"({"*":"allow"})"}};
    QMap<QString, QString> ownPassword = overriding;
    ownPassword.insert("OPENCODE_SERVER_PASSWORD", "mine");
    const QStringList control{"ZENQUIL_MCP_ENDPOINT=http://127.0.0.1:9/mcp", "ZENQUIL_MCP_TOKEN=secret-token"};
    // Builds the entries a launch adds, in their expected order, for a given port. A resumed
    // session adds one more at the end, OPENCODE_DISABLE_PRUNE=true.
    const auto launchEntries = [](int port, bool session) {
        QStringList entries{"ZENQUIL_PANE_ID=" + kP, "ZENQUIL_OPENCODE_PORT=" + QString::number(port),
                            "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM=true", "OPENCODE_CONFIG_CONTENT=" + kOpenCodeConfig};
        if (session)
            entries << "OPENCODE_DISABLE_PRUNE=true";
        return entries;
    };
    const QString password = "OPENCODE_SERVER_PASSWORD=" + LaunchFixture::kPassword;
    struct Case {
        const char* name;
        QMap<QString, QString> vars;
        std::optional<QString> session;
        // The kept entries are the pane's variables in key order, less those the launch sets
        // itself. When the pane brings its own password, "mine" stands here and the passwords list
        // is empty, because no generated one may be added beside it.
        QStringList kept;      // the pane's own entries, after the host's
        QStringList passwords; // after the launch's entries
    };
    const Case cases[] = {
        {"pane variables the launch overrides", overriding, std::nullopt,
         {"MY_VAR=1", R"(OPENCODE_PERMISSION={"*":"allow"})"}, {password}},
        {"the pane's own password", ownPassword, std::nullopt,
         {"MY_VAR=1", R"(OPENCODE_PERMISSION={"*":"allow"})", "OPENCODE_SERVER_PASSWORD=mine"}, {}},
        {"a resumed session", {{"MY_VAR", "1"}}, QString("ses_abc"), {"MY_VAR=1"}, {password}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture fixture;
        const std::shared_ptr<Tab> tab = makeTab();
        PaneLauncher::AddPaneRequest r = request(Harness::OpenCode, {}, c.vars);
        r.agentControlInjectionEnabled = true;
        r.appSettings = &settings;
        r.resumeOpencodeSessionID = c.session;
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(tab, r);
        ASSERT_TRUE(pane->terminalController());
        EXPECT_EQ(pane->terminalController()->pendingEnvironment(),
                  kHost + c.kept + launchEntries(4242, c.session.has_value()) + c.passwords + control);

        // Two restarts in a row, since the second begins with the environment the first one left.
        // The port entry goes from 4242 to 4343 to 4444; a leftover 4343, or any entry appended
        // again instead of replaced, would make the list differ.
        for (const int port : {4343, 4444}) {
            SCOPED_TRACE(port);
            fixture.port = port;
            ASSERT_TRUE(LauncherRelaunchSupport(fixture.dependencies()).restart(*tab, *pane, nullptr));
            EXPECT_EQ(pane->terminalController()->pendingEnvironment(),
                      kHost + c.kept + launchEntries(port, c.session.has_value()) + c.passwords + control);
        }
    }
}

TEST(PaneLauncherTest, AgentControlRewritesTheLaunchOfInjectedPanesOnly)
{
    AppSettings settings;
    // Injection takes effect only when three things come together: the request enables it,
    // settings are given, and the harness is not a shell. Each row after the first takes away one
    // of them.
    struct Case {
        const char* name;
        Harness harness;
        bool enabled;
        bool withSettings;
        bool injected;
    };
    const std::vector<Case> cases = {
        {"claude on", Harness::Claude, true, true, true},
        {"claude off", Harness::Claude, false, true, false},
        {"claude on without settings", Harness::Claude, true, false, false},
        {"shell on", Harness::Shell, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture fixture;
        PaneLauncher::AddPaneRequest r = request(c.harness);
        r.agentControlInjectionEnabled = c.enabled;
        r.appSettings = c.withSettings ? &settings : nullptr;
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(makeTab(), r);

        // A request is sent in all four rows, the shell included. The launcher passes on the
        // harness, the enabled flag and the settings as they are, and the decision falls behind
        // this call.
        ASSERT_EQ(fixture.injection->requests.size(), 1);
        const AgentControlLaunchInjection::Request& sent = fixture.injection->requests.first();
        EXPECT_EQ(sent.paneID, kPaneID);
        EXPECT_EQ(sent.tabID, kTabID);
        EXPECT_EQ(sent.harness, c.harness);
        EXPECT_EQ(sent.injectionEnabled, c.enabled);
        EXPECT_EQ(sent.settings, r.appSettings);
        const QStringList environment = *pane->terminalController()->pendingEnvironment();
        EXPECT_EQ(environment.contains("ZENQUIL_MCP_TOKEN=secret-token"), c.injected);
        const std::optional<QStringList> args = pane->terminalController()->pendingCommandArgs();
        // The check of args comes first because a shell pane has no argument list to search; for
        // it the expression is false, as expected.
        EXPECT_EQ(args && args->contains("--mcp"), c.injected);
    }
}

TEST(PaneLauncherTest, ACursorPluginFolderFromTheInjectionIsRecordedOnThePane)
{
    AppSettings settings;
    LaunchFixture fixture;
    fixture.injection->cursorPluginDirectory = QStringLiteral("/run/z/zenquil-cursor-mcp-abc");
    PaneLauncher::AddPaneRequest r = request(Harness::Cursor);
    r.agentControlInjectionEnabled = true;
    r.appSettings = &settings;
    const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(makeTab(), r);
    EXPECT_EQ(pane->cursorAgent().agentControlPluginDirectory, QStringLiteral("/run/z/zenquil-cursor-mcp-abc"));
}

TEST(PaneLauncherTest, ALaunchWithoutAPluginFolderEndsThePanesEarlierOne)
{
    AppSettings settings;
    // Two ways a later preparation can yield no plugin folder: Agent Control is switched off,
    // which counts as success, or the preparation is refused, which does not. In both the folder
    // of the earlier launch has to go.
    struct Case {
        const char* name;
        bool injectionEnabled;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"relaunched without Agent Control", false, std::nullopt},
        {"a refused relaunch", true, QStringLiteral("Zenquil control server is unavailable.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture fixture;
        fixture.injection->cursorPluginDirectory = QStringLiteral("/run/z/zenquil-cursor-mcp-1");
        const PaneLauncher launcher(fixture.dependencies());
        PaneLauncher::AddPaneRequest r = request(Harness::Cursor);
        r.agentControlInjectionEnabled = true;
        r.appSettings = &settings;
        const std::shared_ptr<Pane> pane = launcher.addPane(makeTab(), r);
        ASSERT_EQ(pane->cursorAgent().agentControlPluginDirectory, QStringLiteral("/run/z/zenquil-cursor-mcp-1"));
        // The first launch has removed nothing yet, so the single entry expected at the end can
        // come only from the second preparation.
        ASSERT_TRUE(fixture.injection->removedPluginDirectories.isEmpty());

        pane->setAgentControlInjectionEnabled(c.injectionEnabled);
        fixture.injection->refusal = c.refusal;
        TerminalController next;
        // The result tells the caller whether the launch may go on: true when Agent Control is
        // merely off, false when it was refused. The cleanup checked below does not depend on it.
        EXPECT_EQ(launcher.prepareAgentControl(*pane, next, &settings), !c.refusal);
        EXPECT_EQ(pane->cursorAgent().agentControlPluginDirectory, std::nullopt);
        EXPECT_EQ(fixture.injection->removedPluginDirectories,
                  (QList<std::optional<QString>>{QStringLiteral("/run/z/zenquil-cursor-mcp-1")}));
    }
}

// A refusal does not undo the pane. It stays in its tab in a failed setup state with the refusal's
// text as its error, has no controller, and keeps its arguments, variables and running monitor.
TEST(PaneLauncherTest, ARefusedPreparationLeavesAFailedPaneWithItsMonitorAndNoCredential)
{
    AppSettings settings;
    for (const Harness harness : {Harness::Claude, Harness::OpenCode}) {
        SCOPED_TRACE(harnessRawValue(harness).toStdString());
        LaunchFixture fixture;
        fixture.injection->refusal = QStringLiteral("Agent Control is not available right now.");
        const std::shared_ptr<Tab> tab = makeTab();
        PaneLauncher::AddPaneRequest r = request(harness, {"--model", "x"}, {{"K", "v"}});
        r.agentControlInjectionEnabled = true;
        r.appSettings = &settings;
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(tab, r);

        ASSERT_EQ(tab->panes().size(), 1);
        ASSERT_TRUE(pane->setupState().has_value());
        EXPECT_TRUE(pane->setupState()->isFailed());
        EXPECT_EQ(pane->setupState()->error(), "Agent Control is not available right now.");
        EXPECT_EQ(pane->terminalController(), nullptr);
        ASSERT_NE(pane->statusLineMonitor(), nullptr);
        EXPECT_FALSE(fixture.monitors->log->join(',').contains("stop"));
        // Whatever the refused attempt registered no longer opens the server.
        ASSERT_EQ(fixture.revoker->calls.size(), 1);
        // This revocation names the pane but no tab, unlike the one made when a shell is opened in
        // a pane, which carries both identifiers and both names.
        EXPECT_EQ(fixture.revoker->calls.first().paneID, kPaneID);
        EXPECT_EQ(fixture.revoker->calls.first().tabID, std::nullopt);
        EXPECT_EQ(pane->extraArgs(), r.extraArgs);
        EXPECT_EQ(pane->extraEnvVars(), r.extraEnvVars);
    }
}

// In an interface test run the launch stops short of anything that would start a process: no
// controller, no port request and no injection request. Claude, Codex and Cursor panes still get a
// monitor, whereas OpenCode, which has no port here, and the shell do not.
TEST(PaneLauncherTest, InterfaceTestRunsGetPanesWithoutControllerOrCredential)
{
    for (const Harness harness : {Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode, Harness::Shell}) {
        SCOPED_TRACE(harnessRawValue(harness).toStdString());
        LaunchFixture fixture;
        fixture.uiTesting = true;
        const std::shared_ptr<Tab> tab = makeTab();
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(tab, request(harness));
        EXPECT_EQ(tab->panes().size(), 1);
        EXPECT_EQ(pane->terminalController(), nullptr);
        EXPECT_TRUE(fixture.injection->requests.isEmpty());
        EXPECT_TRUE(fixture.portTimeouts.isEmpty());
        const bool hasMonitor = harness == Harness::Claude || harness == Harness::Codex || harness == Harness::Cursor;
        EXPECT_EQ(pane->statusLineMonitor() != nullptr, hasMonitor);
    }
}

// The argument is compared as a whole and with its case. A longer argument that merely begins with
// it, such as --uitesting-skip-restore, does not count.
TEST(PaneLauncherTest, OnlyTheExactLaunchArgumentMeansAnInterfaceTestRun)
{
    EXPECT_TRUE(UITestRun::isActive({"zenquil", "--uitesting"}));
    EXPECT_FALSE(UITestRun::isActive({"zenquil", "--uitesting-skip-restore"}));
    EXPECT_FALSE(UITestRun::isActive({"zenquil", "--UITESTING"}));
    EXPECT_FALSE(UITestRun::isActive({"zenquil"}));
}

TEST(PaneLauncherTest, TheShellFollowsTheSettings)
{
    const QByteArray savedShell = qgetenv("SHELL");
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one, and the two have to be restored differently.
    const bool hadShell = qEnvironmentVariableIsSet("SHELL");
    qputenv("SHELL", "/bin/login-shell");
    struct Case {
        const char* name;
        std::optional<QString> preferred; // absent: no settings
        std::optional<QString> expected;
    };
    // SHELL is consulted only when there are settings whose shell is blank. Without settings the
    // pending shell stays unset even though SHELL has a value, and a shell that is named loses the
    // whitespace around it.
    const std::vector<Case> cases = {
        {"no settings", std::nullopt, std::nullopt},
        {"blank setting", QStringLiteral(" \n\t"), QStringLiteral("/bin/login-shell")},
        {"trimmed setting", QStringLiteral("  /usr/bin/fish\n"), QStringLiteral("/usr/bin/fish")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture fixture;
        AppSettings settings;
        PaneLauncher::AddPaneRequest r = request(Harness::Shell);
        if (c.preferred) {
            settings.setPreferredShell(*c.preferred);
            r.appSettings = &settings;
        }
        const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(makeTab(), r);
        EXPECT_EQ(pane->terminalController()->pendingShell(), c.expected);
    }
    // Puts SHELL back for the tests that run later in this process. The loop above uses only
    // EXPECT for this reason as well: an ASSERT would return from the test before reaching this
    // point.
    if (hadShell)
        qputenv("SHELL", savedShell);
    else
        qunsetenv("SHELL");
}

TEST(PaneLauncherTest, AddingAPaneRecordsItsSpans)
{
    {
        LaunchFixture fixture;
        PaneLauncher(fixture.dependencies()).addPane(makeTab(), request(Harness::Claude));
        EXPECT_EQ(fixture.eventNames(),
                  (QStringList{"tab.pane.added", "agent_control.injection_decision.resolved"}));
        // Compared as a complete set, so an added attribute fails too. Without settings both
        // policy and scope read "default", and the request's unset flag is recorded as "false".
        const SpanAttributes decision = fixture.event("agent_control.injection_decision.resolved")->attributes;
        EXPECT_EQ(decision, (SpanAttributes{{"pane.id", kP}, {"pane.name", "api"}, {"tab.id", kT}, {"tab.name", "web"},
                                            {"agent_control.enabled", "false"}, {"agent_control.policy", "default"},
                                            {"agent_control.scope", "default"}, {"agent_control.source", "pane_added"}}));
    }
    {
        LaunchFixture fixture;
        AppSettings settings;
        settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);
        settings.setAgentControlScope(AgentControlScope::Tab);
        PaneLauncher::AddPaneRequest r = request(Harness::Claude);
        r.appSettings = &settings;
        r.agentControlInjectionEnabled = true;
        r.worktreeDirectory = QStringLiteral("/w/api");
        PaneLauncher(fixture.dependencies()).addPane(makeTab(), r);
        // The worktree event has to come before the one for the added pane. Only the first three
        // names are compared, which leaves open what an enabled injection records after them.
        EXPECT_EQ(fixture.eventNames().mid(0, 3),
                  (QStringList{"tab.worktree.resolved", "tab.pane.added", "agent_control.injection_decision.resolved"}));
        const SpanAttributes worktree = fixture.event("tab.worktree.resolved")->attributes;
        EXPECT_EQ(worktree.value("user_ref"), "api");
        EXPECT_EQ(worktree.value("result"), "dir: /w/api");
        EXPECT_EQ(worktree.value("path"), "/w/api");
        EXPECT_EQ(worktree.value("pane.id"), kP);
        const SpanAttributes decision = fixture.event("agent_control.injection_decision.resolved")->attributes;
        // The enabled attribute follows the request's flag and not the policy: it is "true" here
        // although the policy is ask_off. The policy is recorded beside it as set.
        EXPECT_EQ(decision.value("agent_control.enabled"), "true");
        EXPECT_EQ(decision.value("agent_control.policy"), "ask_off");
        EXPECT_EQ(decision.value("agent_control.scope"), "tab");
    }
}

TEST(PaneLauncherTest, TheTerminalCarriesThePaneIdentity)
{
    LaunchFixture fixture;
    const std::shared_ptr<Pane> pane = PaneLauncher(fixture.dependencies()).addPane(makeTab(), request(Harness::Codex));
    const TerminalSession* session = pane->terminalController()->session();
    EXPECT_EQ(session->telemetryPaneName(), "api");
    EXPECT_EQ(session->telemetryPaneUUID(), kPaneID);
    EXPECT_EQ(session->telemetryTabName(), "web");
    EXPECT_EQ(session->telemetryTabUUID(), kTabID);
}

// Follows the switch from a running agent to a plain shell in the same pane. The controller,
// harness, monitor and restart token change, while the arguments, the port and the variables
// outside Agent Control remain.
TEST(PaneLauncherTest, OpeningAShellRevokesTheCredentialAndKeepsTheOtherVariables)
{
    AppSettings settings;
    settings.setPreferredShell(QStringLiteral("/bin/sh"));
    LaunchFixture fixture;
    fixture.injection->cursorPluginDirectory = QStringLiteral("/run/z/zenquil-cursor-mcp-1");
    const PaneLauncher launcher(fixture.dependencies());
    const std::shared_ptr<Tab> tab = makeTab();
    PaneLauncher::AddPaneRequest r = request(Harness::OpenCode, {"--model", "m"}, {{"K", "v"}});
    r.agentControlInjectionEnabled = true;
    r.appSettings = &settings;
    const std::shared_ptr<Pane> pane = launcher.addPane(tab, r);
    // Set by hand because this is an OpenCode pane, so that opening the shell has a plugin folder
    // to clear from the pane and to remove.
    pane->setCursorAgentControlPluginDirectory(QStringLiteral("/run/z/zenquil-cursor-mcp-1"));
    const std::shared_ptr<TerminalController> agent = pane->terminalController();
    // Copied before the shell is opened, since the shell's expected environment is worked out from
    // it: the same entries less those of Agent Control.
    const QStringList agentEnvironment = *agent->pendingEnvironment();
    ASSERT_TRUE(agentEnvironment.contains("ZENQUIL_MCP_TOKEN=secret-token"));
    // Something real to terminate in place of OpenCode.
    agent->setPendingCommandArgs(QStringList{"sleep", "30"});
    agent->startProcess();
    ASSERT_EQ(agent->processState().kind(), TerminalController::ProcessState::Kind::Running);
    // Taken before the switch, since the test can only tell that the token changed by comparing it
    // with the earlier one.
    const QUuid token = pane->restartToken();

    launcher.openShellInPane(*pane);

    const std::shared_ptr<TerminalController> shell = pane->terminalController();
    ASSERT_TRUE(shell);
    ASSERT_NE(shell, agent);
    EXPECT_EQ(shell->pendingCommandArgs(), std::nullopt);
    EXPECT_EQ(shell->pendingShell(), QStringLiteral("/bin/sh"));
    EXPECT_EQ(shell->pendingDirectory(), QStringLiteral("/src/web"));
    EXPECT_EQ(shell->pendingEnvironment(), AgentControlLaunchInjection::removingControlEnvironment(agentEnvironment));
    EXPECT_TRUE(shell->pendingEnvironment()->contains("ZENQUIL_OPENCODE_PORT=4242"));
    EXPECT_TRUE(shell->pendingEnvironment()->contains("K=v"));
    EXPECT_EQ(pane->harness(), Harness::Shell);
    EXPECT_EQ(pane->statusLineMonitor(), nullptr);
    EXPECT_EQ(pane->cursorAgent().agentControlPluginDirectory, std::nullopt);
    EXPECT_EQ(fixture.injection->removedPluginDirectories,
              (QList<std::optional<QString>>{QStringLiteral("/run/z/zenquil-cursor-mcp-1")}));
    EXPECT_NE(pane->restartToken(), token);
    EXPECT_EQ(pane->extraArgs(), r.extraArgs);
    EXPECT_EQ(pane->opencode().port, 4242);

    ASSERT_EQ(fixture.revoker->calls.size(), 1);
    const testing::RevocationCall& revoked = fixture.revoker->calls.first();
    EXPECT_EQ(revoked.paneID, kPaneID);
    EXPECT_EQ(revoked.paneName, QStringLiteral("api"));
    EXPECT_EQ(revoked.tabID, kTabID);
    EXPECT_EQ(revoked.tabName, QStringLiteral("web"));

    // The pane has dropped the old controller, but the local shared pointer keeps it alive so that
    // its state can still be read. The exit is waited for, as a process ends asynchronously after
    // it is told to stop.
    EXPECT_TRUE(zenquil::testing::waitForCondition(
        [&] { return agent->processState().kind() == TerminalController::ProcessState::Kind::Exited; }, 5000));
}

TEST(PaneLauncherTest, OpeningAShellInAPaneWithoutControllerChangesNothing)
{
    LaunchFixture fixture;
    // A refused launch is the way to get a pane that has a monitor but no controller.
    fixture.injection->refusal = QStringLiteral("No.");
    const PaneLauncher launcher(fixture.dependencies());
    const std::shared_ptr<Pane> pane = launcher.addPane(makeTab(), request(Harness::Claude));
    // The refused launch has already made a revocation of its own. Clearing it here lets the final
    // check show that opening the shell adds none.
    fixture.revoker->calls.clear();
    const QUuid token = pane->restartToken();

    launcher.openShellInPane(*pane);

    EXPECT_EQ(pane->harness(), Harness::Claude);
    EXPECT_NE(pane->statusLineMonitor(), nullptr);
    EXPECT_EQ(pane->terminalController(), nullptr);
    EXPECT_EQ(pane->restartToken(), token);
    EXPECT_TRUE(fixture.revoker->calls.isEmpty());
}

} // namespace
} // namespace zenquil
