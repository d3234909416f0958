#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

namespace zenquil {

// "profiles_reorder"; the index is range-checked by the tool.
struct AgentControlProfileReorderArguments {
    QString profileID;
    qint64 destinationIndex = 0;

    static AgentControlProfileReorderArguments decode(JsonDecoder& d)
    {
        AgentControlProfileReorderArguments out;
        out.profileID = d.requireString(u"profileID");
        out.destinationIndex = d.requireInt(u"destinationIndex");
        return out;
    }
};

} // namespace zenquil
