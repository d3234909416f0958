/*
 * Turns the arguments of a profile creation call into typed values. Name and harness are required,
 * while a patch list that was not sent stays nullopt, and createProfile then keeps its catalogue
 * defaults for that list.
 */
#pragma once

#include "AgentControl/Router/AgentControlPatchLists.h"
#include "AgentControl/Router/AgentControlProfileEnvironmentPatch.h"
#include "AgentControl/Router/AgentControlProfileOptionPatch.h"

namespace zenquil {

// "profiles_create"
struct AgentControlProfileCreateArguments {
    QString name;
    // A placeholder only, as decode assigns the required harness over it.
    Harness harness = Harness::Claude;
    std::optional<QList<AgentControlProfileOptionPatch>> cliOptions;
    std::optional<QList<AgentControlProfileEnvironmentPatch>> environment;

    static AgentControlProfileCreateArguments decode(JsonDecoder& d)
    {
        AgentControlProfileCreateArguments out;
        out.name = d.requireString(u"name");
        out.harness = AgentControlArgumentReader::requireHarness(d, u"harness");
        out.cliOptions = AgentControlPatchLists::optional<AgentControlProfileOptionPatch>(d, u"cliOptions");
        out.environment = AgentControlPatchLists::optional<AgentControlProfileEnvironmentPatch>(d, u"environment");
        return out;
    }
};

} // namespace zenquil
