#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

#include <optional>

namespace zenquil {

// "tabs_create"; trimming and the folder check are the tool's.
struct AgentControlTabCreateArguments {
    QString name;
    QString directory;
    std::optional<QString> baseBranch;

    static AgentControlTabCreateArguments decode(JsonDecoder& d)
    {
        AgentControlTabCreateArguments out;
        out.name = d.requireString(u"name");
        out.directory = d.requireString(u"directory");
        out.baseBranch = d.optionalString(u"baseBranch");
        return out;
    }
};

} // namespace zenquil
