/*
 * Reads the arguments of one configuration call, where only the harness and the option id are
 * required.
 */
#pragma once

#include "AgentControl/Router/AgentControlArgumentReader.h"

namespace zenquil {

// "harnesses_configure_cli_option"; an absent setting stays as it is.
struct AgentControlCLIOptionConfigArguments {
    Harness harness = Harness::Claude;
    QString optionID;
    // For these optional members nullopt means "leave unchanged", while false is a real setting.
    std::optional<bool> isAvailable;
    std::optional<bool> isDefaultEnabled;
    std::optional<QStringList> presetValues;
    std::optional<bool> allowsMultipleValues;

    static AgentControlCLIOptionConfigArguments decode(JsonDecoder& d)
    {
        AgentControlCLIOptionConfigArguments out;
        out.harness = AgentControlArgumentReader::requireHarness(d, u"harness");
        out.optionID = d.requireString(u"optionID");
        out.isAvailable = d.optionalBool(u"isAvailable");
        out.isDefaultEnabled = d.optionalBool(u"isDefaultEnabled");
        // An empty array arrives as an empty list and so stays distinct from an absent member,
        // which arrives as nullopt.
        out.presetValues = AgentControlArgumentReader::optionalStrings(d, u"presetValues");
        out.allowsMultipleValues = d.optionalBool(u"allowsMultipleValues");
        return out;
    }
};

} // namespace zenquil
