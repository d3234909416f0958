#pragma once

#include "AgentControl/Tokens/AgentControlSource.h"

#include <QString>
#include <QUrl>

namespace zenquil {

// What a pane's agent is handed: the endpoint and its bearer token in clear. Made once per
// registration and never kept by anyone: the store holds only the token's hash. Never log,
// record, write or show bearerToken; it goes only into the pane's launch.
struct AgentControlCredential {
    QUrl endpoint;
    QString bearerToken;
    AgentControlSource source;

    bool operator==(const AgentControlCredential&) const = default;
};

} // namespace zenquil
