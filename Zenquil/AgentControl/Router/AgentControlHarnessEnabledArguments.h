/*
 * Decodes the harness and the flag that setHarnessEnabled applies, reading both through one
 * JsonDecoder; the member defaults stand only until decode overwrites them.
 */
#pragma once

#include "AgentControl/Router/AgentControlArgumentReader.h"

namespace zenquil {

// "harnesses_set_enabled"
struct AgentControlHarnessEnabledArguments {
    Harness harness = Harness::Claude;
    bool enabled = false;

    static AgentControlHarnessEnabledArguments decode(JsonDecoder& d)
    {
        AgentControlHarnessEnabledArguments out;
        out.harness = AgentControlArgumentReader::requireHarness(d, u"harness");
        out.enabled = d.requireBool(u"enabled");
        return out;
    }
};

} // namespace zenquil
