/*
 * Forwards the pill's questions and its click to the update-check coordinator, and holds nothing
 * but a guarded pointer to it. Once the coordinator is destroyed, no update is reported, the
 * channel is empty and a click does nothing.
 */
#include "App/CoordinatorUpdateAvailability.h"

#include "Services/Updates/UpdateCheckCoordinator.h"

namespace zenquil {

CoordinatorUpdateAvailability::CoordinatorUpdateAvailability(UpdateCheckCoordinator& coordinator, QObject* parent)
    : UpdateAvailability(parent)
    , coordinator_(&coordinator)
{
    connect(&coordinator, &UpdateCheckCoordinator::updateAvailableChanged, this,
            &UpdateAvailability::updateAvailableChanged);
}

bool CoordinatorUpdateAvailability::updateAvailable() const
{
    return coordinator_ && coordinator_->updateAvailable();
}

std::optional<DistributionChannel> CoordinatorUpdateAvailability::channel() const
{
    return coordinator_ ? coordinator_->channel() : std::nullopt;
}

void CoordinatorUpdateAvailability::performUpdate()
{
    if (coordinator_) {
        // The coordinator can be alive with no active detector; the request is then dropped.
        if (UpdateDetector* detector = coordinator_->activeDetector())
            detector->performUpdate();
    }
}

} // namespace zenquil
