#pragma once

#include "AgentControl/Snapshots/AgentControlTabSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The visible tabs with the selection: the active tab only when it is among them, the active
// pane only when it is among that tab's visible panes.
struct AgentControlWorkspaceSnapshot {
    std::optional<QUuid> activeTabID;
    std::optional<QUuid> activePaneID;
    QList<AgentControlTabSnapshot> tabs;

    bool operator==(const AgentControlWorkspaceSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlWorkspaceSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
