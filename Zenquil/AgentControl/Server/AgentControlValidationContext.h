#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// What the MCP transport knows of a request when it asks for admission. The Agent Control
// validator reads only the session identifier.
struct AgentControlValidationContext {
    QString method;
    // The "MCP-Session-Id" header's value; nothing while a session is being initialised.
    std::optional<QString> sessionID;
    bool isInitializationRequest = false;
    QStringList supportedProtocolVersions;

    bool operator==(const AgentControlValidationContext&) const = default;
};

} // namespace zenquil
