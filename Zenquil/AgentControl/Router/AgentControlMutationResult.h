#pragma once

#include "AgentControl/Router/AgentControlCleanupResult.h"
#include "AgentControl/Snapshots/AgentControlHarnessSnapshot.h"
#include "AgentControl/Snapshots/AgentControlPaneSnapshot.h"
#include "AgentControl/Snapshots/AgentControlProfileSnapshot.h"
#include "AgentControl/Snapshots/AgentControlTabSnapshot.h"
#include "Models/Harness.h"
#include "Models/StatusLineConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonWriter;

// The one answer of every mutation tool. Each tool sets the members that describe what it
// changed; absent members are left out of the JSON, and "cleanup" is always written.
struct AgentControlMutationResult {
    QString operation;
    QString status; // "succeeded", "partial_failure" or "failed"
    std::optional<QUuid> tabID;
    std::optional<QUuid> paneID;
    std::optional<QUuid> profileID;
    std::optional<QUuid> activeTabID;
    std::optional<QUuid> activePaneID;
    std::optional<QUuid> focusedPaneID;
    std::optional<QList<QUuid>> tabOrder;
    std::optional<QList<QUuid>> paneOrder;
    QList<AgentControlCleanupResult> cleanup;
    std::optional<AgentControlTabSnapshot> tab;
    std::optional<AgentControlPaneSnapshot> pane;
    std::optional<AgentControlProfileSnapshot> profile;
    std::optional<QList<QUuid>> profileOrder;
    std::optional<AgentControlHarnessSnapshot> harness;
    std::optional<QList<Harness>> activeHarnesses;
    std::optional<StatusLineConfig> statusLineConfiguration;
    std::optional<QUuid> acknowledgedNotificationID;
    std::optional<QString> error;

    void writeJson(JsonWriter& w) const;
    // Compact JSON; empty when a member cannot be written (a non-finite number in status data).
    QByteArray toJson() const;
};

} // namespace zenquil
