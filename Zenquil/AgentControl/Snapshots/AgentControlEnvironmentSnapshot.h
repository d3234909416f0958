#pragma once

#include <optional>

#include <QString>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One environment variable of a profile. Deliberately without the value: an agent learns only
// whether one is configured.
struct AgentControlEnvironmentSnapshot {
    QString id;
    bool isEnabled = false;
    bool showOnPaneCreate = false;
    bool isConfigured = false; // the stored value is not empty

    bool operator==(const AgentControlEnvironmentSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlEnvironmentSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
