#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticFileInfo.h"
#include "AgentControl/Snapshots/AgentControlWorkspaceSnapshot.h"
#include "Models/AgentControlSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The document of "zenquil://diagnostics/summary": who the application is, what the caller
// may reach, what is being captured, the workspace as the caller sees it and the legacy
// files. Every key always written.
struct AgentControlDiagnosticSummary {
    QString appMode;
    QString bundleIdentifier;
    QString shortVersion;
    QString buildVersion;
    AgentControlScope currentScope = AgentControlScope::Pane;
    QStringList globalOnlyResources;
    QStringList globalOnlyTools;
    AgentControlDiagnosticAvailability availability;
    AgentControlWorkspaceSnapshot workspace;
    QList<AgentControlDiagnosticFileInfo> legacyFiles;

    bool operator==(const AgentControlDiagnosticSummary&) const = default;

    static std::optional<AgentControlDiagnosticSummary> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
