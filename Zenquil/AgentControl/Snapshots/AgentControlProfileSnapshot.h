#pragma once

#include "AgentControl/Snapshots/AgentControlCLIOptionSnapshot.h"
#include "AgentControl/Snapshots/AgentControlEnvironmentSnapshot.h"
#include "Models/Harness.h"
#include "Models/StatusLineConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonWriter;

// One launch profile: its options as stored, its variables only as configured or not.
struct AgentControlProfileSnapshot {
    QUuid id;
    QString name;
    Harness harness = Harness::Claude;
    QList<AgentControlCLIOptionSnapshot> cliOptions;
    QList<AgentControlEnvironmentSnapshot> environment;
    std::optional<StatusLineConfig> statusLineConfig; // the profile's own layout

    bool operator==(const AgentControlProfileSnapshot&) const = default;

    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
    static QByteArray toJson(const QList<AgentControlProfileSnapshot>& profiles);
};

} // namespace zenquil
