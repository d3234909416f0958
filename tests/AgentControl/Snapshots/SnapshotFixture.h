/*
 * Provides the workspace that the snapshot tests read, with a monitor they can script and a helper
 * that compares documents with golden files. Two real processes, one kept running and one that has
 * ended, are started once per suite and shared by the panes through static controllers. Before
 * each test SetUp fills new settings, then tabs and panes, then the selection and notifications;
 * the builder reads that state whenever a test asks for a record. After the test the panes give
 * the shared controllers back, and the suite's end stops the process that still runs.
 */
#pragma once

#include "AgentControl/Snapshots/AgentControlSnapshotBuilder.h"
#include "Models/AppSettings.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestDeadline.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

namespace zenquil::snapshots {

using ProcessKind = TerminalController::ProcessState::Kind;

// Malformed text gives a null id and no error, so a mistyped constant would show up just as a
// wrong or clashing id in a test.
inline QUuid fixedID(const char* text) { return QUuid::fromString(QLatin1String(text)); }

// A monitor whose observable state the tests set directly, or report as a tool's provider does.
class ScriptedMonitor final : public PaneStatusMonitor {
public:
    explicit ScriptedMonitor(Harness harness)
        : harness_(harness)
    {
    }
    Harness harness() const override { return harness_; }
    // Empty, so starting or stopping this monitor neither begins to watch anything nor clears the
    // state a test has set.
    void start() override {}
    void stop() override {}
    using PaneStatusMonitor::reportToolEvent;

private:
    Harness harness_;
};

// The pane takes ownership, and the returned pointer is valid as long as the pane keeps this
// monitor. The tool is read from the pane, so the pane must have been created with the right one.
inline ScriptedMonitor* installMonitor(Pane& pane)
{
    auto monitor = std::make_unique<ScriptedMonitor>(pane.harness());
    // Taken before the move, after which the unique_ptr is empty.
    ScriptedMonitor* borrowed = monitor.get();
    pane.installStatusLineMonitor(std::move(monitor));
    return borrowed;
}

// Secrets the fixture plants where the model keeps them; no snapshot may carry any of them.
inline const QStringList& plantedSecrets()
{
    // Each text is written out a second time where it is planted. If the two drift apart, a search
    // for the text finds nothing and so proves nothing; change them together.
    static const QStringList secrets = {
        QStringLiteral("ENV-SECRET-pane-extra"),      // a pane's extra environment variable
        QStringLiteral("ENV-SECRET-profile"),         // a profile variable's value
        QStringLiteral("ENV-SECRET-catalogue-default"), // a catalogue variable's default value
        QStringLiteral("SERVER-PASSWORD-opencode"),   // the OpenCode server password
        QStringLiteral("TOKEN-SECRET-inline"),        // a token given as --flag=value
        QStringLiteral("TOKEN-SECRET-separate"),      // a token given after its flag
        QStringLiteral("FAILURE-MESSAGE-secret"),     // a failed setup's message
        QStringLiteral("PR-TITLE-in-status"),         // the pull request attached to status data
        QStringLiteral("CUSTOM-FIELD-output"),        // a custom field's rendered value
    };
    return secrets;
}

// Two tabs with panes of several tools in every state the snapshots distinguish, three
// profiles (one unused) and two notifications, all with fixed ids so the documents can be
// compared with golden files.
//
//   Frontend (/work/frontend/, base "develop", focus on Claude main; active, Claude main active)
//     Claude main   claude  running, working, profile Reviewer, status data with a PR and custom fields
//     Codex helper  codex   running, waiting on a notification, profile Quick Codex
//     Shell         shell   no terminal yet
//   Backend (/work/backend)
//     OpenCode      opencode loading, its profile deleted
//     Cursor        cursor   failed, process exited
//     Claude stop   claude   running, Claude reported a stop, profile Reviewer
// Notifications: a bell for Codex helper, a merged pull request of a pane of Backend that is gone.
class SnapshotFixture : public ::testing::Test {
protected:
    // Runs once per suite, so tests must not end or restart these processes: the panes of later
    // tests depend on their states.
    static void SetUpTestSuite()
    {
        running = std::make_shared<TerminalController>();
        // Started without arguments, cat waits for input and so keeps running until the teardown
        // terminates it.
        running->setPendingShell(QStringLiteral("/bin/cat"));
        running->startProcess();
        exited = std::make_shared<TerminalController>();
        exited->setPendingShell(QStringLiteral("/bin/sh"));
        // This one ends by itself, which leaves its controller in the exited state without anyone
        // having to stop it.
        exited->setPendingCommandArgs(QStringList{QStringLiteral("true")});
        exited->startProcess();
        // A process changes state some time after startProcess returns. Waiting here keeps a test
        // from reading a state in between, which would make its expected values depend on timing.
        ASSERT_TRUE(zenquil::testing::waitForCondition([] { return running->processState().kind() == ProcessKind::Running; }, 10000));
        ASSERT_TRUE(zenquil::testing::waitForCondition([] { return exited->processState().kind() == ProcessKind::Exited; }, 10000));
    }
    static void TearDownTestSuite()
    {
        // The pointer is checked first because the teardown must also cope with a setup that did
        // not get that far.
        if (running && running->session()->isProcessRunning()) {
            running->session()->terminate();
            EXPECT_TRUE(zenquil::testing::waitForCondition([] { return running->processState().kind() == ProcessKind::Exited; }, 10000))
                << "the shared pane's process did not exit";
        }
        // The wait above is an EXPECT, so a failure there still reaches these lines. Without them
        // the static pointers would keep the controllers alive until the program ends.
        running.reset();
        exited.reset();
    }

    // GoogleTest makes a new fixture object for each test, so whatever a test changes in settings,
    // tabs or notifications is gone before the next one. The static controllers are the exception.
    void SetUp() override
    {
        settings.setStatusLineConfig(layout("e1e1e1e1-1111-4111-8111-11111111111e", {QStringLiteral("model"), QStringLiteral("cost")}));
        settings.setActiveTools({harnessRawValue(Harness::Claude), harnessRawValue(Harness::Codex),
                                 harnessRawValue(Harness::Shell)});
        // Together the lists below cover an unavailable and an available catalogue option, a flag
        // added by the user and, for Cursor, a tool with no options at all.
        settings.setCliOptions(Harness::Claude,
                               {catalogueOption(QStringLiteral("--model"), false), userFlag(QStringLiteral("--fast"))});
        settings.setCliOptions(Harness::Codex, {catalogueOption(QStringLiteral("--search"), true)});
        settings.setCliOptions(Harness::Cursor, {});
        settings.setCliOptions(Harness::OpenCode, {catalogueOption(QStringLiteral("--port"), false)});
        settings.setEnvVarOptions(Harness::Claude, {catalogueVariable(QStringLiteral("ANTHROPIC_LOG"), false)});
        settings.setEnvVarOptions(Harness::OpenCode, {catalogueVariable(QStringLiteral("OPENCODE_PERMISSION"), true)});

        Profile reviewer;
        reviewer.id = reviewerID;
        reviewer.name = QStringLiteral("Reviewer");
        reviewer.harness = Harness::Claude;
        // Four forms of value: a single text, a list of two, no value, and a list that is present
        // but empty, which is not the same as none.
        reviewer.cliOptions = {
            {QStringLiteral("--model"), true, QStringLiteral("opus"), std::nullopt, true},
            {QStringLiteral("--add-dir"), true, std::nullopt, QStringList{QStringLiteral("/src/shared"), QStringLiteral("/src/docs")}, false},
            {QStringLiteral("--verbose"), false, std::nullopt, std::nullopt, false},
            {QStringLiteral("--allowed-tools"), false, std::nullopt, QStringList{}, false},
        };
        // Besides the secret there is an empty value and one that is a lone space, the edge cases
        // of a value that is empty or merely looks it.
        reviewer.envVars = {
            {QStringLiteral("ANTHROPIC_API_KEY"), true, QStringLiteral("ENV-SECRET-profile"), true},
            {QStringLiteral("EMPTY_ONE"), false, QString(), false},
            {QStringLiteral("SPACES_ONE"), true, QStringLiteral(" "), false},
        };
        reviewer.statusLineConfig = layout("e2e2e2e2-2222-4222-8222-22222222222e", {QStringLiteral("context")});
        // Given no layout of its own, so panes with this profile show the global one.
        Profile quickCodex;
        quickCodex.id = quickCodexID;
        quickCodex.name = QStringLiteral("Quick Codex");
        quickCodex.harness = Harness::Codex;
        Profile unused;
        unused.id = unusedID;
        unused.name = QStringLiteral("Unused");
        unused.harness = Harness::OpenCode;
        // The order counts: tests take the first entry to be Reviewer, both to compare its layout
        // and to rename it.
        settings.setProfiles({reviewer, quickCodex, unused});

        // The trailing slash is deliberate, here and in the worktree directory below; the served
        // directory is expected without it.
        frontend = Tab::create(frontendID, QStringLiteral("Frontend"), QStringLiteral("/work/frontend/"), QStringLiteral("develop"));
        claudeMain = addPane(frontend, claudeMainID, QStringLiteral("Claude main"), Harness::Claude, reviewerID);
        claudeMain->setWorktreeDirectory(QStringLiteral("/work/frontend/.zenquil/worktrees/claude-main/"));
        claudeMain->setWorktreeIsManaged(true);
        claudeMain->setAgentControlInjectionEnabled(true);
        // One token stands after "=" and the other is an argument of its own, which looks like any
        // plain word. The empty argument, the lone dash and the value with a second "=" are the
        // remaining edge cases, and a test lists the expected result for all seven in this order.
        claudeMain->setExtraArgs({QStringLiteral("--continue"), QStringLiteral("--api-token=TOKEN-SECRET-inline"),
                                  QStringLiteral("--mcp-token"), QStringLiteral("TOKEN-SECRET-separate"), QString(),
                                  QStringLiteral("-"), QStringLiteral("-c=a=b")});
        claudeMain->setExtraEnvVars({{QStringLiteral("API_KEY"), QStringLiteral("ENV-SECRET-pane-extra")}});
        claudeMain->installTerminalController(running);
        ScriptedMonitor* claudeMonitor = installMonitor(*claudeMain);
        // The session status in this data is "idle", so the pane's working activity comes from the
        // lifecycle set on the next line.
        claudeMonitor->setCurrentData(richStatus());
        claudeMonitor->setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Working);

        codexHelper = addPane(frontend, codexHelperID, QStringLiteral("Codex helper"), Harness::Codex, quickCodexID);
        codexHelper->installTerminalController(running);
        // Leaves the monitor without any activity to report, so this pane's "waiting" is owed to
        // the bell notification alone.
        installMonitor(*codexHelper)->setIsOpenCodeWorking(false);

        // Gets no controller, monitor or worktree directory, so its records show the defaults: an
        // idle process and a worktree path derived from the tab's directory and the pane's name.
        shell = addPane(frontend, shellID, QStringLiteral("Shell"), Harness::Shell, std::nullopt);
        frontend->setFocusedPane(claudeMainID, QStringLiteral("test"));

        backend = Tab::create(backendID, QStringLiteral("Backend"), QStringLiteral("/work/backend"));
        // No profile in the settings has this id, which is how a deleted profile looks to a pane.
        opencode = addPane(backend, opencodeID, QStringLiteral("OpenCode"), Harness::OpenCode, deletedProfileID);
        opencode->setSetupState(PaneSetupState::loading());
        opencode->setOpencodeServerPassword(QStringLiteral("SERVER-PASSWORD-opencode"));
        cursor = addPane(backend, cursorID, QStringLiteral("Cursor"), Harness::Cursor, std::nullopt);
        // The state may be reported, but its message is one of the planted secrets.
        cursor->setSetupState(PaneSetupState::failed(QStringLiteral("FAILURE-MESSAGE-secret")));
        cursor->installTerminalController(exited);
        claudeStopped = addPane(backend, claudeStoppedID, QStringLiteral("Claude stop"), Harness::Claude, reviewerID);
        claudeStopped->installTerminalController(running);
        installMonitor(*claudeStopped)->setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Stopped);

        appState.setTabs({frontend, backend});
        appState.setActiveTabID(frontendID);
        // Has to be a pane of the active tab, otherwise the snapshots report no active pane.
        appState.setActivePaneID(claudeMainID);

        PaneNotification bell;
        bell.id = fixedID("b0b0b0b0-0000-4000-8000-000000000001");
        // This id ties the bell to Codex helper and makes that pane, and with it Frontend, count
        // as waiting.
        bell.paneID = codexHelperID;
        bell.paneName = QStringLiteral("Codex helper");
        bell.tabID = frontendID;
        bell.tabName = QStringLiteral("Frontend");
        bell.isPriority = true;
        bell.timestamp = Date{10.0};
        bell.kind = NotificationKind::TerminalBell;
        bell.reason = QStringLiteral("Needs input");
        PaneNotification merged;
        merged.id = fixedID("b0b0b0b0-0000-4000-8000-000000000002");
        // Matches no pane of the fixture. The notification still names Backend, so it shows that a
        // tab is not made to wait by a notification whose pane is gone.
        merged.paneID = fixedID("dddddddd-0000-4000-8000-00000000dead");
        merged.paneName = QStringLiteral("Closed pane");
        merged.tabID = backendID;
        merged.tabName = QStringLiteral("Backend");
        // A fraction, where the bell's time is a whole number, so both forms are there to be
        // written.
        merged.timestamp = Date{12.25};
        merged.kind = NotificationKind::PRMerged;
        merged.prNumber = 42;
        merged.prTitle = QStringLiteral("Fix login");
        appState.setNotifications({bell, merged});
    }

    // Covers the tabs that appState holds at this point. A test that puts panes into a tab of its
    // own has to take the controllers off them itself.
    void TearDown() override
    {
        // The shared controllers outlive the panes; take the panes' handlers off them.
        for (const std::shared_ptr<Tab>& tab : appState.tabs()) {
            for (const std::shared_ptr<Pane>& pane : tab->panes())
                pane->installTerminalController(nullptr);
        }
    }

    // The parameters take the tab first, but the struct takes the pane first. Both are QUuid, so a
    // swap would compile; keep the order in mind when editing either.
    static AgentControlSource caller(AgentControlScope scope, const QUuid& tabID, const QUuid& paneID)
    {
        return AgentControlSource{paneID, QStringLiteral("caller pane"), tabID, QStringLiteral("caller tab"), scope};
    }
    // A global caller still carries a pane and a tab, here Claude main in Frontend; it is the
    // scope that widens what it sees.
    AgentControlSource globalCaller() const { return caller(AgentControlScope::Global, frontendID, claudeMainID); }

    // Golden files sit in golden/ beside this test, pretty-printed for review; the documents
    // themselves are compact. ZENQUIL_UPDATE_GOLDEN=1 rewrites them from the code for a
    // change that is meant; review the difference before committing it.
    static void expectGolden(const QString& name, const std::function<void(JsonWriter&)>& write)
    {
        JsonWriter pretty(JsonWriter::Options{false, true, false});
        write(pretty);
        const QByteArray actual = pretty.take() + '\n';
        // The newline added above means that the text is never empty as it stands, hence the
        // trimming before the check.
        ASSERT_FALSE(actual.trimmed().isEmpty()) << "the document did not finish";
        QFile file(QStringLiteral(ZENQUIL_AGENTCONTROL_TEST_DIR "/Snapshots/golden/") + name);
        // An unset or non-numeric variable reads as 0, so nothing but the value 1 rewrites. In
        // that mode the test returns without comparing, so a pass says nothing about the content.
        if (qEnvironmentVariableIntValue("ZENQUIL_UPDATE_GOLDEN") == 1) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(actual);
            return;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden " << name.toStdString();
        // An exact comparison, final newline included. The conversion to std::string lets
        // GoogleTest print the differing text in readable form.
        EXPECT_EQ(actual.toStdString(), file.readAll().toStdString()) << "differs from golden " << name.toStdString();
    }

    // Builds a layout of one row. The catalogue's result is dereferenced without a check, so every
    // item id passed in must be one that the catalogue knows.
    static StatusLineConfig layout(const char* rowID, const QStringList& itemIDs)
    {
        StatusLineConfig config;
        QList<StatusLineItem> items;
        for (const QString& id : itemIDs)
            items.append(*StatusLineConfig::catalogItem(id));
        config.rows = {StatusLineRow(fixedID(rowID), items)};
        return config;
    }

    // Fills ordinary fields next to two planted secrets, the pull request's title and the custom
    // field's text, so a record that copied the whole status data would give itself away.
    static StatusLineData richStatus()
    {
        StatusLineData data;
        data.model = StatusLineData::Model{QStringLiteral("claude-opus"), QStringLiteral("Opus")};
        data.cost = StatusLineData::Cost{1.5, 1200.0, 10, 2, std::nullopt};
        data.sessionStatus = StatusLineData::SessionStatus{QStringLiteral("idle")};
        data.worktree = StatusLineData::Worktree{QStringLiteral("claude-main"), QStringLiteral("feature/login")};
        PullRequest pr;
        pr.number = 7;
        pr.title = QStringLiteral("PR-TITLE-in-status");
        pr.state = QStringLiteral("OPEN");
        pr.url = QStringLiteral("https://example.invalid/pr/7");
        data.pr = pr;
        CustomFieldRenderValue custom;
        custom.text = QStringLiteral("CUSTOM-FIELD-output");
        data.customFields = QMap<QString, CustomFieldRenderValue>{{QStringLiteral("custom:1"), custom}};
        return data;
    }

    // The id must begin with two dashes, because the label is the id without its first two
    // characters: "--model" gives "model".
    static CLIOptionConfig catalogueOption(const QString& id, bool isAvailable)
    {
        CLIOptionConfig option;
        option.id = id;
        option.label = id.mid(2);
        option.description = QStringLiteral("Option ") + id;
        option.isAvailable = isAvailable;
        // Holds a slash, a character that the compact documents write in escaped form.
        option.presetValues = {QStringLiteral("a/b")};
        option.allowsMultipleValues = true;
        return option;
    }
    // Differs from a catalogue option in its label, which keeps the dashes, and in its
    // description, which is the shared text for options a user added.
    static CLIOptionConfig userFlag(const QString& id)
    {
        CLIOptionConfig option;
        option.id = id;
        option.label = id;
        option.description = CLIOptionConfig::userAddedDescription();
        option.isUserAdded = true;
        option.customIsStringType = true;
        option.isDefaultEnabled = true;
        return option;
    }
    // Every variable made here has a planted secret as its default value, so a record may describe
    // the variable but must not show that default.
    static EnvVarConfig catalogueVariable(const QString& id, bool appControlled)
    {
        EnvVarConfig variable;
        variable.id = id;
        variable.label = id;
        variable.description = QStringLiteral("Variable ") + id;
        variable.isAvailable = true;
        variable.isDefaultEnabled = true;
        variable.defaultValue = QStringLiteral("ENV-SECRET-catalogue-default");
        variable.isAppControlled = appControlled;
        return variable;
    }

    // The pane is told its tab and is also appended to the tab's list, so the link exists in both
    // directions. The order of the calls is the order of the tab's panes.
    static std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const QUuid& id, const QString& name,
                                         Harness harness, const std::optional<QUuid>& profileID)
    {
        Pane::Creation creation;
        creation.id = id;
        creation.name = name;
        creation.harness = harness;
        creation.tab = tab;
        creation.profileID = profileID;
        std::shared_ptr<Pane> pane = Pane::create(creation);
        tab->appendPane(pane);
        return pane;
    }

    // Inline lets the header define them while all tests share one instance. They are empty
    // outside the time between the suite's setup and its teardown.
    inline static std::shared_ptr<TerminalController> running;
    inline static std::shared_ptr<TerminalController> exited;

    // The leading digits group the ids, which helps when reading a golden file: f0 for tabs, a1
    // for Frontend's panes, b1 for Backend's and c0 for profiles.
    const QUuid frontendID = fixedID("f0f0f0f0-0000-4000-8000-00000000000a");
    const QUuid backendID = fixedID("f0f0f0f0-0000-4000-8000-00000000000b");
    const QUuid claudeMainID = fixedID("a1a1a1a1-0000-4000-8000-000000000001");
    const QUuid codexHelperID = fixedID("a1a1a1a1-0000-4000-8000-000000000002");
    const QUuid shellID = fixedID("a1a1a1a1-0000-4000-8000-000000000003");
    const QUuid opencodeID = fixedID("b1b1b1b1-0000-4000-8000-000000000001");
    const QUuid cursorID = fixedID("b1b1b1b1-0000-4000-8000-000000000002");
    const QUuid claudeStoppedID = fixedID("b1b1b1b1-0000-4000-8000-000000000003");
    const QUuid reviewerID = fixedID("c0c0c0c0-0000-4000-8000-000000000001");
    const QUuid quickCodexID = fixedID("c0c0c0c0-0000-4000-8000-000000000002");
    const QUuid unusedID = fixedID("c0c0c0c0-0000-4000-8000-000000000003");
    const QUuid deletedProfileID = fixedID("c0c0c0c0-0000-4000-8000-0000000000ff");

    // Members are built in this order and destroyed in reverse, so the test home is in place
    // before the settings are constructed and goes away after them.
    testing::ScopedTestHome home;
    AppSettings settings;
    AppState appState;
    // Must follow the two objects it is built on. Tests change those afterwards and expect the
    // next record to show the change, so one builder serves the whole test.
    AgentControlSnapshotBuilder builder{appState, settings};
    std::shared_ptr<Tab> frontend, backend;
    std::shared_ptr<Pane> claudeMain, codexHelper, shell, opencode, cursor, claudeStopped;
};

} // namespace zenquil::snapshots
