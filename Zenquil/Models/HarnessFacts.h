#pragma once

#include "Models/Harness.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace zenquil {

// What the application knows about one tool, in one place: every part of the application that
// needs to tell the tools apart reads this table rather than naming a tool. Only the code that
// speaks a tool's own protocol (its launch command, its Agent Control adapter, its status
// provider, its conversation store) is written per tool, and it is picked through these facts.
struct HarnessFacts {
    // Where the pane's activity comes from.
    enum class StatusSource {
        None,      // nothing is watched (the shell)
        HookFiles, // the tool runs our hooks, which write into the pane's private folder
        Server,    // the tool runs a local server we ask
    };
    // How the tool's activity reports show on the pane's activity indicator.
    enum class ActivityForm {
        None,        // its reports are not shown
        Lifecycle,   // working during a turn, stopped after one
        WorkingFlag, // working or not: a reported stop reads as no report
    };
    // Where the tool keeps its conversations, looked into before a continue flag is passed on.
    enum class ConversationStore { None, ClaudeProjects, CursorChats };
    // How the Agent Control endpoint is handed to the tool.
    enum class AgentControlForm {
        None,             // the tool cannot take it
        MCPConfigFile,    // a generated MCP configuration file named on the command line
        ConfigOverrides,  // configuration overrides on the command line
        PluginDirectory,  // a generated plugin folder named on the command line
        ConfigEnvironment // a configuration passed in the environment
    };

    Harness harness;
    // The name the user reads: "Claude Code".
    QStringView displayName;
    // The name the footer of the custom-flag editor calls the tool by ("Claude").
    QStringView shortName;
    // The program looked for on the PATH ("$SHELL" for the shell).
    QStringView program;
    // The settings file of the tool's command-line options; null for the shell.
    const char* optionsFile;
    // The settings file of the tool's environment variables; null when it has no catalogue.
    const char* envVarsFile;
    // The flag that continues the last conversation; empty when the tool has none we use.
    QStringView continueFlag;
    // The store that must show a conversation before continueFlag goes along on a restore
    // (the flag ends the tool at once when there is nothing to continue).
    ConversationStore conversationStore;
    // Relaunching the tool in place (after its process ended) continues the conversation.
    bool continuesOnRelaunch;
    // The flag that names the tool's session; empty when the tool takes none.
    QStringView sessionNameFlag;
    // The short form of sessionNameFlag, also recognised as given by the user.
    QStringView sessionNameShortFlag;
    StatusSource statusSource;
    // The hook events the installed version accepts are asked before the first launch.
    bool probesHookEvents;
    AgentControlForm agentControl;
    ActivityForm activityForm;
    // The pane activity Agent Control reports counts this tool's activity.
    bool activityForAgents;

    // A command-line option catalogue; false for the shell only.
    bool hasOptions() const { return optionsFile != nullptr; }
    // An environment-variable catalogue.
    bool hasEnvVars() const { return envVarsFile != nullptr; }
    // A status monitor reading hook files from the pane's private folder.
    bool hasFileMonitor() const { return statusSource == StatusSource::HookFiles; }
    // A local server the pane talks to; it runs in the pane's own checkout.
    bool hasServer() const { return statusSource == StatusSource::Server; }

    // The facts of one tool (the shell included).
    static const HarnessFacts& of(Harness harness);
    // Every tool's facts, the shell last, in declaration order.
    static const QList<HarnessFacts>& all();
};

} // namespace zenquil
