#pragma once

#include "AgentControl/Router/AgentControlGlobalStatusLineArguments.h"

#include <QString>

namespace zenquil {

// "status_lines_update_profile"
struct AgentControlProfileStatusLineArguments {
    QString profileID;
    StatusLineConfig configuration;

    static AgentControlProfileStatusLineArguments decode(JsonDecoder& d)
    {
        AgentControlProfileStatusLineArguments out;
        out.profileID = d.requireString(u"profileID");
        out.configuration = AgentControlGlobalStatusLineArguments::requireConfiguration(d);
        return out;
    }
};

} // namespace zenquil
