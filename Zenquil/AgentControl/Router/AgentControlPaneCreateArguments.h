/*
 * Turns the JSON of a pane creation call into typed fields. The tab, the worktree reference and
 * the harness are required; the rest stay optional so that the creation can tell an omitted value
 * from a given one. Whether the ids exist is left to the creation, which has the profiles and
 * catalogues.
 */
#pragma once

#include "AgentControl/Router/AgentControlCLIOptionInput.h"
#include "AgentControl/Router/AgentControlEnvironmentInput.h"
#include "AgentControl/Router/AgentControlPatchLists.h"
#include "Models/WorktreeBaseRef.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// "panes_create"
struct AgentControlPaneCreateArguments {
    QString tabID;
    QString worktreeRef;
    Harness harness = Harness::Claude;
    std::optional<QString> profileID;
    std::optional<QList<AgentControlCLIOptionInput>> cliOptions;
    std::optional<QList<AgentControlEnvironmentInput>> environment;
    std::optional<QString> defaultBranch;
    std::optional<WorktreeBaseRef> baseRef;
    std::optional<bool> priority;
    std::optional<bool> agentControlInjectionEnabled;
    std::optional<bool> manageExistingWorktree;

    static AgentControlPaneCreateArguments decode(JsonDecoder& d)
    {
        AgentControlPaneCreateArguments out;
        out.tabID = d.requireString(u"tabID");
        out.worktreeRef = d.requireString(u"worktreeRef");
        out.harness = AgentControlArgumentReader::requireHarness(d, u"harness");
        out.profileID = d.optionalString(u"profileID");
        out.cliOptions = AgentControlPatchLists::optional<AgentControlCLIOptionInput>(d, u"cliOptions");
        out.environment = AgentControlPatchLists::optional<AgentControlEnvironmentInput>(d, u"environment");
        out.defaultBranch = d.optionalString(u"defaultBranch");
        // The ok() test skips the conversion once decoding has failed. A string that names no base
        // ref, such as "main", converts to nothing and is marked corrupted, so it cannot pass for
        // an omitted field.
        if (const std::optional<QString> raw = d.optionalString(u"baseRef"); raw && d.ok()) {
            out.baseRef = worktreeBaseRefFromRawValue(*raw);
            if (!out.baseRef)
                d.failCorrupted(u"baseRef", QStringLiteral("Expected fresh or head."));
        }
        out.priority = d.optionalBool(u"priority");
        out.agentControlInjectionEnabled = d.optionalBool(u"agentControlInjectionEnabled");
        out.manageExistingWorktree = d.optionalBool(u"manageExistingWorktree");
        return out;
    }
};

} // namespace zenquil
