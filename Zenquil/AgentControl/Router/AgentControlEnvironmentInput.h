#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// One element of "panes_create"'s "environment"; the value is required even when disabled.
struct AgentControlEnvironmentInput {
    QString id;
    bool enabled = false;
    QString value;

    static AgentControlEnvironmentInput decode(JsonDecoder& d)
    {
        AgentControlEnvironmentInput out;
        if (!d.requireObject())
            return out;
        out.id = d.requireString(u"id");
        out.enabled = d.requireBool(u"enabled");
        out.value = d.requireString(u"value");
        return out;
    }
};

} // namespace zenquil
