#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "tabs_delete"; "cleanup" is read only when a managed worktree needs it.
struct AgentControlTabCleanupArguments {
    QString tabID;
    std::optional<QString> cleanup;

    static AgentControlTabCleanupArguments decode(JsonDecoder& d)
    {
        AgentControlTabCleanupArguments out;
        out.tabID = d.requireString(u"tabID");
        out.cleanup = d.optionalString(u"cleanup");
        return out;
    }
};

} // namespace zenquil
