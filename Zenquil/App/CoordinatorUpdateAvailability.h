/*
 * Presents the update-check coordinator through the UpdateAvailability interface, as a thin
 * adapter.
 */
#pragma once

#include "Views/Tabs/UpdateAvailability.h"

#include <QPointer>

namespace zenquil {

class UpdateCheckCoordinator;

// The update pill's view of the update-check coordinator.
class CoordinatorUpdateAvailability final : public UpdateAvailability {
    Q_OBJECT
public:
    explicit CoordinatorUpdateAvailability(UpdateCheckCoordinator& coordinator, QObject* parent = nullptr);

    bool updateAvailable() const override;
    std::optional<DistributionChannel> channel() const override;
    void performUpdate() override;

private:
    // Not owned. The pointer turns null when the coordinator is destroyed, so it is tested before
    // each use.
    QPointer<UpdateCheckCoordinator> coordinator_;
};

} // namespace zenquil
