#pragma once

#include "Platform/Build/DistributionChannel.h"

#include <QObject>

#include <optional>

namespace zenquil {

// What the tab bar needs from the update checker: whether a newer build is known, which
// channel the checker serves, and a way to hand over to its installer. The application adapts
// the update-check coordinator to this. GUI thread only.
class UpdateAvailability : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool updateAvailable() const = 0;
    // None until the checker has started, and again after it stopped.
    virtual std::optional<DistributionChannel> channel() const = 0;
    // Asks the active detector to install the update; nothing when there is none.
    virtual void performUpdate() = 0;

signals:
    // Only on a real change of updateAvailable().
    void updateAvailableChanged();
};

} // namespace zenquil
