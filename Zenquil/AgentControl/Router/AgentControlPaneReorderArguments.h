#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "panes_reorder"; the index is range-checked by the tool.
struct AgentControlPaneReorderArguments {
    QString paneID;
    qint64 destinationIndex = 0;

    static AgentControlPaneReorderArguments decode(JsonDecoder& d)
    {
        AgentControlPaneReorderArguments out;
        out.paneID = d.requireString(u"paneID");
        out.destinationIndex = d.requireInt(u"destinationIndex");
        return out;
    }
};

} // namespace zenquil
