#pragma once

#include "AgentControl/Tools/AgentControlToolSchema.h"

#include <QJsonObject>
#include <QStringList>

namespace zenquil {

class JsonWriter;

// The input schema of one Agent Control tool: a closed object of its arguments,
// {"type":"object","properties":{...},"additionalProperties":false,"required":[...]}, with
// "required" left out when no argument is required and no "description" of its own.
// Required names are written as given, in the given order, also when no property has them.
class AgentControlInputSchema {
public:
    AgentControlInputSchema() = default;
    AgentControlInputSchema(AgentControlToolSchema::Properties properties, QStringList required);

    const AgentControlToolSchema::Properties& properties() const { return properties_; }
    const QStringList& required() const { return required_; }

    QJsonObject value() const;
    void writeJson(JsonWriter& writer) const;

    bool operator==(const AgentControlInputSchema&) const = default;

private:
    AgentControlToolSchema::Properties properties_;
    QStringList required_;
};

} // namespace zenquil
