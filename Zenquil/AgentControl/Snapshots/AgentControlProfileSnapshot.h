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

class JsonDecoder;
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

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlProfileSnapshot> fromJson(JsonDecoder& d);
    static std::optional<QList<AgentControlProfileSnapshot>> listFromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
    static QByteArray toJson(const QList<AgentControlProfileSnapshot>& profiles);
};

} // namespace zenquil
