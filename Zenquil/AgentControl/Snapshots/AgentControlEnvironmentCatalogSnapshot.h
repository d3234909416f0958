#pragma once

#include <QString>

namespace zenquil {

class JsonWriter;

// One entry of a tool's environment-variable catalogue, without its default value.
struct AgentControlEnvironmentCatalogSnapshot {
    QString id;
    QString label;
    QString description;
    bool isAvailable = false;
    bool isDefaultEnabled = false;
    bool isUserAdded = false;
    bool isAppControlled = false;

    bool operator==(const AgentControlEnvironmentCatalogSnapshot&) const = default;

    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
