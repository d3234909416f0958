#pragma once

#include "Models/StatusLineConfig.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One profile's status-line layout; no configuration when the profile uses the global one.
struct AgentControlProfileStatusSnapshot {
    QUuid profileID;
    QString profileName;
    std::optional<StatusLineConfig> configuration;

    bool operator==(const AgentControlProfileStatusSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlProfileStatusSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
