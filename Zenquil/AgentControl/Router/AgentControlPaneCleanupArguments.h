/*
 * Decodes a delete call. The cleanup choice stays optional, so the tool can tell an omitted choice
 * from a given one before it closes anything.
 */
#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "panes_delete"
struct AgentControlPaneCleanupArguments {
    QString paneID;
    std::optional<QString> cleanup;

    static AgentControlPaneCleanupArguments decode(JsonDecoder& d)
    {
        AgentControlPaneCleanupArguments out;
        out.paneID = d.requireString(u"paneID");
        out.cleanup = d.optionalString(u"cleanup");
        return out;
    }
};

} // namespace zenquil
