#pragma once

#include <optional>

#include "AgentControl/Snapshots/AgentControlCLIOptionSnapshot.h"
#include "AgentControl/Snapshots/AgentControlEnvironmentCatalogSnapshot.h"
#include "Models/Harness.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One agent tool's catalogue: whether it is enabled, all its options and all its variables.
struct AgentControlHarnessSnapshot {
    Harness harness = Harness::Claude;
    QString displayName;
    bool isEnabled = false;
    QList<AgentControlCLIOptionSnapshot> cliOptions; // catalogue members only
    QList<AgentControlEnvironmentCatalogSnapshot> environment;

    bool operator==(const AgentControlHarnessSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlHarnessSnapshot> fromJson(JsonDecoder& d);
    static std::optional<QList<AgentControlHarnessSnapshot>> listFromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
    static QByteArray toJson(const QList<AgentControlHarnessSnapshot>& harnesses);
};

} // namespace zenquil
