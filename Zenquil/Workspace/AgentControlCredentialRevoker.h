#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// Ends a pane's Agent Control access: its bearer credential stops working at once and its
// sessions close shortly after. Revoking a pane without a credential changes nothing else.
// Never fails. GUI thread.
class AgentControlCredentialRevoker {
public:
    virtual ~AgentControlCredentialRevoker() = default;

    // With name, tab id and tab name all given, the revocation is also recorded as a span.
    virtual void revoke(const QUuid& paneID, const std::optional<QString>& paneName,
                        const std::optional<QUuid>& tabID, const std::optional<QString>& tabName) = 0;
};

} // namespace zenquil
