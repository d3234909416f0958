#pragma once

#include "AgentControl/Snapshots/AgentControlPaneSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One tab with the panes the caller may see; its activity ("idle", "working", "stopped",
// "waiting") is combined from those panes only.
struct AgentControlTabSnapshot {
    QUuid id;
    QString name;
    QString directory;
    std::optional<QString> baseBranchOverride;
    std::optional<QUuid> focusedPaneID; // only when that pane is among `panes`
    QString activity;
    QList<AgentControlPaneSnapshot> panes;

    bool operator==(const AgentControlTabSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlTabSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
