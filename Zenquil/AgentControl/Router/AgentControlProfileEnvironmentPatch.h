#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// One element of a profile tool's "environment": a partial edit of one variable entry.
struct AgentControlProfileEnvironmentPatch {
    QString id;
    bool enabled = false;
    std::optional<QString> value;
    std::optional<bool> showOnPaneCreate;

    static AgentControlProfileEnvironmentPatch decode(JsonDecoder& d)
    {
        AgentControlProfileEnvironmentPatch out;
        if (!d.requireObject())
            return out;
        out.id = d.requireString(u"id");
        out.enabled = d.requireBool(u"enabled");
        out.value = d.optionalString(u"value");
        out.showOnPaneCreate = d.optionalBool(u"showOnPaneCreate");
        return out;
    }
};

} // namespace zenquil
