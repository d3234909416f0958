#pragma once

#include "Models/AgentControlSettings.h"

#include <QString>
#include <QUuid>

namespace zenquil {

// Who an Agent Control caller is: the pane its credential was issued to, that pane's tab,
// and how far the credential reaches. Names are as they were at registration; the scope
// follows the setting (AgentControlTokenStore::updateScope).
struct AgentControlSource {
    QUuid paneID;
    QString paneName;
    QUuid tabID;
    QString tabName;
    AgentControlScope scope = AgentControlScope::Pane;

    bool operator==(const AgentControlSource&) const = default;
};

} // namespace zenquil
