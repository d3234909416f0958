#pragma once

#include "Models/StatusLineData.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonWriter;

// One pane's live status. claudeLifecycle is "unknown", "working" or "stopped".
struct AgentControlPaneStatusSnapshot {
    QUuid paneID;
    QUuid tabID;
    std::optional<StatusLineData> data; // absent without a monitor or before any status
    QString claudeLifecycle;
    bool isOpenCodeWorking = false;

    bool operator==(const AgentControlPaneStatusSnapshot&) const = default;

    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
