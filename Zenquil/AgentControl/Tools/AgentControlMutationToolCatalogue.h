#pragma once

#include "AgentControl/Tools/AgentControlToolDefinition.h"
#include "AgentControl/Tools/AgentControlToolSchema.h"

#include <QList>
#include <QStringList>

namespace zenquil {

// The nineteen Agent Control tools that change the workspace, as agents see them: names,
// descriptions and input schemas, in listing and dispatch order. Pure data: nothing here
// reads the workspace or the settings, so every call gives the same definitions. The schemas
// describe arguments; the mutation tools' own argument decoding decides what a call accepts.
class AgentControlMutationToolCatalogue {
public:
    // A new list of the nineteen definitions, built from one shared table.
    static QList<AgentControlToolDefinition> tools();
    // Their names in the same order: what the resource router sends to the mutation router.
    static const QStringList& mutationNames();

    // The enumeration of every harness argument: the agent tools' raw values, never "shell".
    static const QStringList& harnessNames();
    // The enumeration of "baseRef": the raw values of WorktreeBaseRef.
    static const QStringList& baseRefValues();
    // Element schemas of the list arguments of "panes_create" and of the profile tools.
    static const AgentControlToolSchema& cliOptionInputSchema();
    static const AgentControlToolSchema& environmentInputSchema();
    static const AgentControlToolSchema& profileOptionPatchSchema();
    static const AgentControlToolSchema& profileEnvironmentPatchSchema();
};

} // namespace zenquil
