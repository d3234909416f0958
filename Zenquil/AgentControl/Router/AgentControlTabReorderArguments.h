#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "tabs_reorder"; the index is range-checked by the tool.
struct AgentControlTabReorderArguments {
    QString tabID;
    qint64 destinationIndex = 0;

    static AgentControlTabReorderArguments decode(JsonDecoder& d)
    {
        AgentControlTabReorderArguments out;
        out.tabID = d.requireString(u"tabID");
        out.destinationIndex = d.requireInt(u"destinationIndex");
        return out;
    }
};

} // namespace zenquil
