/*
 * Reads one option from an array element, leaving errors on the element's decoder.
 */
#pragma once

#include "AgentControl/Router/AgentControlArgumentReader.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// One element of "panes_create"'s "cliOptions".
struct AgentControlCLIOptionInput {
    QString id;
    bool enabled = false;
    std::optional<QString> value;
    std::optional<QStringList> values;

    static AgentControlCLIOptionInput decode(JsonDecoder& d)
    {
        AgentControlCLIOptionInput out;
        // Array elements can be of another type, so this is tested before members are read; the
        // defaults returned go with a failed decoder.
        if (!d.requireObject())
            return out;
        out.id = d.requireString(u"id");
        out.enabled = d.requireBool(u"enabled");
        out.value = d.optionalString(u"value");
        out.values = AgentControlArgumentReader::optionalStrings(d, u"values");
        return out;
    }
};

} // namespace zenquil
