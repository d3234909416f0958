#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

namespace zenquil {

// The OpenCode sessions that live panes have bound, so that two panes in one folder never
// bind the same session. GUI thread.
class OpenCodeSessionClaims {
public:
    static OpenCodeSessionClaims& shared();

    // False when another pane holds the session; a pane may claim its own again.
    bool claim(const QString& sessionID, const QUuid& paneID);
    // Only the holding pane's release counts.
    void release(const QString& sessionID, const QUuid& paneID);
    bool isClaimedByOther(const QString& sessionID, const QUuid& paneID) const;

private:
    QHash<QString, QUuid> holders_;
};

} // namespace zenquil
