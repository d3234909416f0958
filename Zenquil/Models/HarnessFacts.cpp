/*
 * Holds the fixed table of what sets the tools apart and hands out its rows by enum value. The
 * constant rows are copied once into a shared list, and each lookup goes through that list, using
 * the enum's number as the position. Row order and the declaration order of Harness therefore have
 * to agree: a new tool needs its row at the matching place, with Shell kept last because the
 * lookup falls back to the last row.
 */
#include "Models/HarnessFacts.h"

namespace zenquil {

namespace {

using HarnessStatus = HarnessFacts::StatusSource;
using HarnessStore = HarnessFacts::ConversationStore;
using HarnessControl = HarnessFacts::AgentControlForm;
using HarnessActivity = HarnessFacts::ActivityForm;

// One row per tool, in declaration order of Harness. The file names are those users already
// have on disk: they never change.
const HarnessFacts kFactRows[] = {
    {.harness = Harness::Claude,
     .displayName = u"Claude Code",
     .shortName = u"Claude",
     .program = u"claude",
     .optionsFile = "settings.json",
     .envVarsFile = "env-var-settings.json",
     .continueFlag = u"--continue",
     .conversationStore = HarnessStore::ClaudeProjects,
     .continuesOnRelaunch = true,
     .sessionNameFlag = u"--name",
     .sessionNameShortFlag = u"-n",
     .statusSource = HarnessStatus::HookFiles,
     .probesHookEvents = false,
     .agentControl = HarnessControl::MCPConfigFile,
     .activityForm = HarnessActivity::Lifecycle,
     .activityForAgents = true},
    {.harness = Harness::Codex,
     .displayName = u"Codex",
     .shortName = u"Codex",
     .program = u"codex",
     .optionsFile = "codex-settings.json",
     .envVarsFile = nullptr,
     .continueFlag = {},
     .conversationStore = HarnessStore::None,
     .continuesOnRelaunch = false,
     .sessionNameFlag = {},
     .sessionNameShortFlag = {},
     .statusSource = HarnessStatus::HookFiles,
     .probesHookEvents = true,
     .agentControl = HarnessControl::ConfigOverrides,
     .activityForm = HarnessActivity::None,
     .activityForAgents = false},
    {.harness = Harness::Cursor,
     .displayName = u"Cursor",
     .shortName = u"Cursor",
     .program = u"agent",
     .optionsFile = "cursor-settings.json",
     .envVarsFile = nullptr,
     .continueFlag = u"--continue",
     .conversationStore = HarnessStore::CursorChats,
     .continuesOnRelaunch = false,
     .sessionNameFlag = {},
     .sessionNameShortFlag = {},
     .statusSource = HarnessStatus::HookFiles,
     .probesHookEvents = false,
     .agentControl = HarnessControl::PluginDirectory,
     .activityForm = HarnessActivity::Lifecycle,
     .activityForAgents = false},
    {.harness = Harness::OpenCode,
     .displayName = u"OpenCode",
     .shortName = u"OpenCode",
     .program = u"opencode",
     .optionsFile = "opencode-settings.json",
     .envVarsFile = "opencode-env-var-settings.json",
     .continueFlag = u"--continue",
     .conversationStore = HarnessStore::None,
     .continuesOnRelaunch = false,
     .sessionNameFlag = {},
     .sessionNameShortFlag = {},
     .statusSource = HarnessStatus::Server,
     .probesHookEvents = false,
     .agentControl = HarnessControl::ConfigEnvironment,
     .activityForm = HarnessActivity::WorkingFlag,
     .activityForAgents = true},
    {.harness = Harness::Shell,
     .displayName = u"Shell",
     .shortName = u"Shell",
     .program = u"$SHELL",
     .optionsFile = nullptr,
     .envVarsFile = nullptr,
     .continueFlag = {},
     .conversationStore = HarnessStore::None,
     .continuesOnRelaunch = false,
     .sessionNameFlag = {},
     .sessionNameShortFlag = {},
     .statusSource = HarnessStatus::None,
     .probesHookEvents = false,
     .agentControl = HarnessControl::None,
     .activityForm = HarnessActivity::None,
     .activityForAgents = false},
};

} // namespace

// The list is built on the first call and kept until the program ends, so references into it stay
// valid. Copying a row copies only its views and pointers; the texts are literals, which live just
// as long.
const QList<HarnessFacts>& HarnessFacts::all()
{
    static const QList<HarnessFacts> rows(std::begin(kFactRows), std::end(kFactRows));
    return rows;
}

const HarnessFacts& HarnessFacts::of(Harness harness)
{
    // Codex, for example, has the value 1, and the row at 1 names Codex, so that row is returned.
    const QList<HarnessFacts>& rows = all();
    const auto index = static_cast<qsizetype>(harness);
    // The range test has to come before the row is read, since at() must not be given an index
    // outside the list. Comparing the row's own harness catches a table whose order has drifted
    // from the enum.
    if (index >= 0 && index < rows.size() && rows.at(index).harness == harness)
        return rows.at(index);
    // A value such as 7, cast from a number, ends here and gets the Shell row: no option or
    // variable file, no status source. A misplaced row leads here too, so its tool would quietly
    // behave like the shell.
    return rows.constLast();
}

} // namespace zenquil
