/*
 * Decodes a profile ID and a status line configuration, using the same configuration reader as the
 * global arguments so that both follow one set of rules.
 */
#pragma once

#include "AgentControl/Router/AgentControlGlobalStatusLineArguments.h"

#include <QString>

#include <optional>

namespace zenquil {

// "status_lines_update_profile"
struct AgentControlProfileStatusLineArguments {
    QString profileID;
    StatusLineConfig configuration;
    // As in AgentControlGlobalStatusLineArguments.
    std::optional<QString> unknownItemID;

    static AgentControlProfileStatusLineArguments decode(JsonDecoder& d)
    {
        AgentControlProfileStatusLineArguments out;
        out.profileID = d.requireString(u"profileID");
        // The pointer lets the reader fill unknownItemID beside the configuration it returns.
        out.configuration = AgentControlGlobalStatusLineArguments::requireConfiguration(d, &out.unknownItemID);
        return out;
    }
};

} // namespace zenquil
