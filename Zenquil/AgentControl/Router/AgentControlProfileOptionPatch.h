/*
 * Decodes one option patch: id and enabled are required, and a member that was not sent stays
 * nullopt, which applyOptionPatches takes as keeping the stored setting.
 */
#pragma once

#include "AgentControl/Router/AgentControlArgumentReader.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// One element of a profile tool's "cliOptions": a partial edit of one option entry.
struct AgentControlProfileOptionPatch {
    QString id;
    bool enabled = false;
    std::optional<QString> value;
    std::optional<QStringList> values;
    std::optional<bool> showOnPaneCreate;

    static AgentControlProfileOptionPatch decode(JsonDecoder& d)
    {
        AgentControlProfileOptionPatch out;
        // An element that is not an object comes back with its defaults instead of having members
        // read from it.
        if (!d.requireObject())
            return out;
        out.id = d.requireString(u"id");
        out.enabled = d.requireBool(u"enabled");
        out.value = d.optionalString(u"value");
        out.values = AgentControlArgumentReader::optionalStrings(d, u"values");
        out.showOnPaneCreate = d.optionalBool(u"showOnPaneCreate");
        return out;
    }
};

} // namespace zenquil
