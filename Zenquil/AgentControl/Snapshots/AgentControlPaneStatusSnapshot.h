#pragma once

#include "Models/StatusLineData.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One pane's live status. claudeLifecycle is "unknown", "working" or "stopped".
struct AgentControlPaneStatusSnapshot {
    QUuid paneID;
    QUuid tabID;
    std::optional<StatusLineData> data; // absent without a monitor or before any status
    QString claudeLifecycle;
    bool isOpenCodeWorking = false;

    bool operator==(const AgentControlPaneStatusSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlPaneStatusSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
