#pragma once

#include "AgentControl/Tools/AgentControlInputSchema.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zenquil {

class JsonWriter;

// One tool as an agent sees it in "tools/list": a name, a description and an input schema.
// Agent Control tools carry nothing else (no title, annotations, output schema, icons or
// metadata).
struct AgentControlToolDefinition {
    QString name;
    QString description;
    AgentControlInputSchema inputSchema;

    // {"name":…,"description":…,"inputSchema":{…}}
    void writeJson(JsonWriter& writer) const;
    // The "tools/list" result {"tools":[…]}, the definitions in the given order.
    static void writeToolList(JsonWriter& writer, const QList<AgentControlToolDefinition>& tools);

    bool operator==(const AgentControlToolDefinition&) const = default;
};

} // namespace zenquil
