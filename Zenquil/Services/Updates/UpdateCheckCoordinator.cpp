/*
 * Picks one detector by the build's distribution channel, runs it and copies what it reports into
 * fields that signal their changes. start() takes the channel from the info dictionary, stops any
 * old detector, then connects, starts and checks with the new one. Results come back through
 * updateDetectorDidUpdateState(), whose setters emit only when a value differs. Activations of the
 * application arrive by a separate path, through the observer and a posted call to
 * checkOnActivateIfDue(), which limits how often they cause a check.
 */
#include "Services/Updates/UpdateCheckCoordinator.h"

#include "Platform/Build/BuildInfo.h"
#include "Services/Updates/ApplicationActivationObserver.h"
#include "Services/Updates/DMGReleaseDetector.h"
#include "Services/Updates/MainBranchUpdateDetector.h"
#include "Support/Async.h"

#include <QPointer>

#include <utility>

namespace zenquil {

UpdateCheckCoordinator::Environment UpdateCheckCoordinator::Environment::standard()
{
    Environment e;
    e.infoDictionary = [] { return BuildInfo::infoDictionary(); };
    e.makeDetector = [](DistributionChannel channel) -> std::unique_ptr<UpdateDetector> {
        switch (channel) {
        case DistributionChannel::Dmg:
            return std::make_unique<DMGReleaseDetector>(DMGReleaseDetector::Environment::standard());
        case DistributionChannel::SourceMain:
            return std::make_unique<MainBranchUpdateDetector>(MainBranchUpdateDetector::Environment::standard());
        case DistributionChannel::Unknown:
            break;
        }
        return nullptr;
    };
    e.now = [] { return Date::now(); };
    e.observeActivation = [](std::function<void()> handler) -> std::unique_ptr<QObject> {
        return std::make_unique<ApplicationActivationObserver>(std::move(handler));
    };
    return e;
}

UpdateCheckCoordinator& UpdateCheckCoordinator::shared()
{
    // Never deleted, so neither the detector nor the observer is torn down during static
    // destruction at exit.
    static UpdateCheckCoordinator* instance = new UpdateCheckCoordinator(Environment::standard());
    return *instance;
}

UpdateCheckCoordinator::UpdateCheckCoordinator(Environment environment, QObject* parent)
    : UpdateDetectorDelegate(parent), environment_(std::move(environment))
{
}

// Members are destroyed in reverse order of declaration, so the activation observer goes before
// the detector.
UpdateCheckCoordinator::~UpdateCheckCoordinator() = default;

void UpdateCheckCoordinator::start()
{
    const QVariantMap info = environment_.infoDictionary ? environment_.infoDictionary() : QVariantMap{};
    const DistributionChannel channel = distributionChannelFromInfoDictionary(info);
    // Set before the early return, so an unknown channel is still shown to readers of channel().
    setChannel(channel);
    if (channel == DistributionChannel::Unknown)
        return;

    // The outgoing detector's reset report reaches the fields before the new one reports.
    if (activeDetector_)
        activeDetector_->stop();
    std::unique_ptr<UpdateDetector> detector = environment_.makeDetector ? environment_.makeDetector(channel) : nullptr;
    // The delegate must be in place before start() and check(), because report() drops a state
    // that has no receiver.
    if (detector)
        detector->setDelegate(this);
    // The assignment destroys the previous detector, so the signal goes out once the pointer is
    // valid again. It is null when the factory gave nothing, and then no check runs.
    activeDetector_ = std::move(detector);
    emit activeDetectorChanged();
    if (activeDetector_) {
        activeDetector_->start();
        activeDetector_->check();
    }

    // Registered once and kept through stop() and later starts, so repeated starts don't add
    // handlers and one activation doesn't check twice.
    if (!activeObserver_ && environment_.observeActivation) {
        QPointer<UpdateCheckCoordinator> self(this);
        activeObserver_ = environment_.observeActivation([self] {
            // Entered through a later turn, as a task would be.
            if (self)
                postTo(self.data(), [self] {
                    if (self)
                        self->checkOnActivateIfDue();
                });
        });
    }
}

void UpdateCheckCoordinator::stop()
{
    // Stopped while it is still connected, so its last report comes in before the fields are
    // cleared. The resets below also cover what that report may keep, such as the time and failure
    // of the last check. The observer and lastActiveCheck_ stay.
    if (activeDetector_)
        activeDetector_->stop();
    if (activeDetector_) {
        activeDetector_.reset();
        emit activeDetectorChanged();
    }
    setUpdateAvailable(false);
    setLatestVersion(std::nullopt);
    setLastCheckedAt(std::nullopt);
    setIsChecking(false);
    setLastCheckFailure(std::nullopt);
    setChannel(std::nullopt);
}

void UpdateCheckCoordinator::checkOnActivateIfDue()
{
    const Date now = environment_.now ? environment_.now() : Date::now();
    // A clock set back gives a negative interval, which counts as too soon.
    if (lastActiveCheck_ && now.secondsSince(*lastActiveCheck_) < kActivationCheckInterval)
        return;
    // Noted even when no detector is there to check. The check made by start() isn't noted, so the
    // first activation after launch checks again. After one at 10:00:00, an activation at 10:59:59
    // gives 3599 seconds and is skipped, while one at 11:00:00 checks.
    lastActiveCheck_ = now;
    if (activeDetector_)
        activeDetector_->check();
}

void UpdateCheckCoordinator::updateDetectorDidUpdateState(UpdateDetector&, const UpdateDetectorState& state)
{
    // Each setter signals at once, so a slot run by an early signal can still read the old values
    // of the fields set after it.
    setUpdateAvailable(state.updateAvailable);
    setLatestVersion(state.latestVersion);
    setLastCheckedAt(state.lastCheckedAt);
    setIsChecking(state.isChecking);
    setLastCheckFailure(state.lastCheckFailure);
}

void UpdateCheckCoordinator::setLastCheckFailure(const std::optional<QString>& value)
{
    if (lastCheckFailure_ == value)
        return;
    lastCheckFailure_ = value;
    emit lastCheckFailureChanged();
}

void UpdateCheckCoordinator::setUpdateAvailable(bool value)
{
    if (updateAvailable_ == value)
        return;
    updateAvailable_ = value;
    emit updateAvailableChanged();
}

void UpdateCheckCoordinator::setLatestVersion(const std::optional<QString>& value)
{
    if (latestVersion_ == value)
        return;
    latestVersion_ = value;
    emit latestVersionChanged();
}

void UpdateCheckCoordinator::setLastCheckedAt(const std::optional<Date>& value)
{
    if (lastCheckedAt_ == value)
        return;
    lastCheckedAt_ = value;
    emit lastCheckedAtChanged();
}

void UpdateCheckCoordinator::setIsChecking(bool value)
{
    if (isChecking_ == value)
        return;
    isChecking_ = value;
    emit isCheckingChanged();
}

void UpdateCheckCoordinator::setChannel(const std::optional<DistributionChannel>& value)
{
    // An empty optional differs from Unknown, so stop() signals a change even after a start() that
    // found no known channel.
    if (channel_ == value)
        return;
    channel_ = value;
    emit channelChanged();
}

} // namespace zenquil
