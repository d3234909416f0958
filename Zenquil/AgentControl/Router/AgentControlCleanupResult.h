#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonWriter;

// What happened to one pane's managed worktree when its tab or pane was deleted.
struct AgentControlCleanupResult {
    QUuid paneID;
    QString status;               // "kept", "deleted" or "failed"
    std::optional<QString> error; // only with "failed"

    void writeJson(JsonWriter& w) const;

    bool operator==(const AgentControlCleanupResult&) const = default;
};

} // namespace zenquil
