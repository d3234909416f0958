/*
 * Reads the required profileID as plain text; for a delete, profileIndex later parses it as a
 * UUID.
 */
#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

namespace zenquil {

// "profiles_delete", "status_lines_clear_profile_override"
struct AgentControlProfileIDArguments {
    QString profileID;

    static AgentControlProfileIDArguments decode(JsonDecoder& d) { return {d.requireString(u"profileID")}; }
};

} // namespace zenquil
