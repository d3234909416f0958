/*
 * Decodes the arguments of a tool that needs nothing but a tab's id.
 */
#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "tabs_focus"
struct AgentControlTabIDArguments {
    QString tabID;

    static AgentControlTabIDArguments decode(JsonDecoder& d) { return {d.requireString(u"tabID")}; }
};

} // namespace zenquil
