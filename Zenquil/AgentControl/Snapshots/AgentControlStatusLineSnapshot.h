#pragma once

#include "AgentControl/Snapshots/AgentControlPaneStatusSnapshot.h"
#include "AgentControl/Snapshots/AgentControlProfileStatusSnapshot.h"
#include "Models/StatusLineConfig.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The layouts and live status the caller may see; the global layout for global callers only.
struct AgentControlStatusLineSnapshot {
    std::optional<StatusLineConfig> globalConfiguration;
    QList<AgentControlProfileStatusSnapshot> profileConfigurations;
    QList<AgentControlPaneStatusSnapshot> panes;

    bool operator==(const AgentControlStatusLineSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlStatusLineSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
