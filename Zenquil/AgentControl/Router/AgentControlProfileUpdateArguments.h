/*
 * Decodes a profile update in which only profileID is required. A name or harness that was not
 * sent stays nullopt and is left as it is, and a missing patch list adds no edits of its own.
 */
#pragma once

#include "AgentControl/Router/AgentControlPatchLists.h"
#include "AgentControl/Router/AgentControlProfileEnvironmentPatch.h"
#include "AgentControl/Router/AgentControlProfileOptionPatch.h"

namespace zenquil {

// "profiles_update"
struct AgentControlProfileUpdateArguments {
    QString profileID;
    std::optional<QString> name;
    // A value other than the profile's current harness makes updateProfile reset both entry lists
    // to that harness's defaults before it applies the patches.
    std::optional<Harness> harness;
    std::optional<QList<AgentControlProfileOptionPatch>> cliOptions;
    std::optional<QList<AgentControlProfileEnvironmentPatch>> environment;

    static AgentControlProfileUpdateArguments decode(JsonDecoder& d)
    {
        AgentControlProfileUpdateArguments out;
        out.profileID = d.requireString(u"profileID");
        out.name = d.optionalString(u"name");
        out.harness = AgentControlArgumentReader::optionalHarness(d, u"harness");
        out.cliOptions = AgentControlPatchLists::optional<AgentControlProfileOptionPatch>(d, u"cliOptions");
        out.environment = AgentControlPatchLists::optional<AgentControlProfileEnvironmentPatch>(d, u"environment");
        return out;
    }
};

} // namespace zenquil
