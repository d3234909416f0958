/*
 * Pins down the facts HarnessFacts::of returns for each tool, using two tables of expected values.
 * The first table covers names, the program and the settings files, and ties the presence of
 * options and variables to the catalogues in CLIOptionConfig and EnvVarConfig. The second covers
 * how a tool reports status and activity and what it supports when continuing or naming a session.
 * Only the first test compares its row count with HarnessFacts::all(), so a new tool makes it fail
 * until a row is added there.
 */
#include "Models/HarnessFacts.h"

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

TEST(HarnessFactsTest, EveryToolHasItsOwnRowWithTheNamesUsersAndFilesKnow)
{
    struct Case {
        Harness harness;
        const char* displayName;
        const char* program;
        const char* optionsFile; // nullptr: none
        const char* envVarsFile;
    };
    const std::vector<Case> cases = {
        {Harness::Claude, "Claude Code", "claude", "settings.json", "env-var-settings.json"},
        {Harness::Codex, "Codex", "codex", "codex-settings.json", nullptr},
        {Harness::Cursor, "Cursor", "agent", "cursor-settings.json", nullptr},
        {Harness::OpenCode, "OpenCode", "opencode", "opencode-settings.json", "opencode-env-var-settings.json"},
        {Harness::Shell, "Shell", "$SHELL", nullptr, nullptr},
    };
    // The cast keeps both sides signed, since Qt sizes are signed and std::vector sizes are not. A
    // wrong count ends the test here, before any row is compared.
    ASSERT_EQ(HarnessFacts::all().size(), qsizetype(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName);
        const HarnessFacts& facts = HarnessFacts::of(c.harness);
        EXPECT_EQ(facts.harness, c.harness);
        EXPECT_EQ(facts.displayName, QString::fromUtf8(c.displayName));
        EXPECT_EQ(harnessDisplayName(c.harness), QString::fromUtf8(c.displayName));
        EXPECT_EQ(facts.program, QString::fromUtf8(c.program));
        // A nullptr in the table turns into a null QString, which compares equal to an empty one.
        // A tool without the file therefore passes whether its fact is null or empty.
        EXPECT_EQ(QString::fromUtf8(facts.optionsFile), QString::fromUtf8(c.optionsFile));
        EXPECT_EQ(QString::fromUtf8(facts.envVarsFile), QString::fromUtf8(c.envVarsFile));
        // A tool has a variable list exactly when it has a built-in variable catalogue.
        EXPECT_EQ(facts.hasEnvVars(), !EnvVarConfig::catalog(c.harness).isEmpty());
        EXPECT_EQ(facts.hasOptions(), !CLIOptionConfig::catalog(c.harness).isEmpty());
    }
}

TEST(HarnessFactsTest, ToolsDifferOnlyWhereTheirCommandLinesAndActivityReportsDo)
{
    using Status = HarnessFacts::StatusSource;
    using Activity = HarnessFacts::ActivityForm;
    struct Case {
        Harness harness;
        Status status;
        bool checksStoreBeforeContinuing;
        bool namesSession;
        Activity activity;
        bool activityForAgents;
    };
    const std::vector<Case> cases = {
        {Harness::Claude, Status::HookFiles, true, true, Activity::Lifecycle, true},
        {Harness::Codex, Status::HookFiles, false, false, Activity::None, false},
        {Harness::Cursor, Status::HookFiles, true, false, Activity::Lifecycle, false},
        {Harness::OpenCode, Status::Server, false, false, Activity::WorkingFlag, true},
        {Harness::Shell, Status::None, false, false, Activity::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        const HarnessFacts& facts = HarnessFacts::of(c.harness);
        EXPECT_EQ(facts.statusSource, c.status);
        // The two helpers must follow from statusSource alone: HookFiles means a file monitor,
        // Server means a server, and None, as for Shell, means neither.
        EXPECT_EQ(facts.hasFileMonitor(), c.status == Status::HookFiles);
        EXPECT_EQ(facts.hasServer(), c.status == Status::Server);
        EXPECT_EQ(facts.conversationStore != HarnessFacts::ConversationStore::None, c.checksStoreBeforeContinuing);
        EXPECT_EQ(!facts.sessionNameFlag.isEmpty(), c.namesSession);
        // A store is only looked into for a flag that goes along.
        if (c.checksStoreBeforeContinuing) {
            EXPECT_FALSE(facts.continueFlag.isEmpty());
        }
        // Shell is the one tool that must have no form of agent control; the other four need some
        // form, though which one is not checked.
        EXPECT_EQ(facts.agentControl == HarnessFacts::AgentControlForm::None, c.harness == Harness::Shell);
        EXPECT_EQ(facts.activityForm, c.activity);
        EXPECT_EQ(facts.activityForAgents, c.activityForAgents);
    }
}

} // namespace
} // namespace zenquil
