/*
 * Decodes the required pane id for calls that need nothing but their target.
 */
#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "panes_focus", "panes_restart"
struct AgentControlPaneIDArguments {
    QString paneID;

    static AgentControlPaneIDArguments decode(JsonDecoder& d) { return {d.requireString(u"paneID")}; }
};

} // namespace zenquil
