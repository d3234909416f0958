#pragma once

#include "Models/Harness.h"
#include "Models/StatusLineConfig.h"
#include "Models/StatusLineData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One pane as an agent sees it. The texts are the only values the builder produces:
// processState "running", "exited" or "idle"; activity "idle", "working", "stopped" or
// "waiting"; setupState "loading" or "failed". Never carries a setup failure's message, a
// process id or exit status, environment values or extra-argument values.
struct AgentControlPaneSnapshot {
    QUuid id;
    QString name;
    Harness harness = Harness::Claude;
    QString processState;
    QString activity;
    std::optional<QString> setupState;   // absent: ready
    std::optional<QString> worktreePath;
    bool worktreeIsManaged = false;
    std::optional<QUuid> profileID;      // as the pane stores it
    std::optional<QString> profileName;  // absent when no profile has that id
    QStringList extraArgs;               // redacted
    bool agentControlInjectionEnabled = false;
    std::optional<StatusLineData> statusData;
    std::optional<StatusLineConfig> statusLineConfig;

    bool operator==(const AgentControlPaneSnapshot&) const = default;

    // Keys in field order; absent members are left out.
    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlPaneSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
