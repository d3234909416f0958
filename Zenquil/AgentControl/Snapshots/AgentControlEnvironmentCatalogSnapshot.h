#pragma once

#include <optional>

#include <QString>

namespace zenquil {

class JsonDecoder;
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

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlEnvironmentCatalogSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
