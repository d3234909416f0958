#pragma once

#include "Platform/Build/DistributionChannel.h"
#include "Services/Updates/UpdateDetector.h"
#include "Services/Updates/UpdateDetectorDelegate.h"
#include "Support/Date.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

// Runs the one update detector of this build's distribution channel and mirrors its state
// for the update pill and the About page. Besides the check of every start, it checks again
// when the application becomes active, at most once an hour. GUI thread only.
class UpdateCheckCoordinator : public UpdateDetectorDelegate {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
public:
    // Activations closer together than this to the last activation check do not check.
    static constexpr double kActivationCheckInterval = 3600.0;

    // What the coordinator reaches outside itself; tests replace any of them.
    struct Environment {
        std::function<QVariantMap()> infoDictionary;
        // The detector of a channel (sourceMain or dmg).
        std::function<std::unique_ptr<UpdateDetector>(DistributionChannel)> makeDetector;
        std::function<Date()> now;
        // Registers a handler for every activation of the application; dropping the returned
        // object ends the registration.
        std::function<std::unique_ptr<QObject>(std::function<void()>)> observeActivation;

        // The build's dictionary, the real detectors, the wall clock and the application's
        // activations.
        static Environment standard();
    };

    // The application's one coordinator, created on first use with the standard environment.
    static UpdateCheckCoordinator& shared();

    explicit UpdateCheckCoordinator(Environment environment, QObject* parent = nullptr);
    ~UpdateCheckCoordinator() override;

    bool updateAvailable() const { return updateAvailable_; }
    const std::optional<QString>& latestVersion() const { return latestVersion_; }
    const std::optional<Date>& lastCheckedAt() const { return lastCheckedAt_; }
    bool isChecking() const { return isChecking_; }
    // Why the last check failed; none after one that answered.
    const std::optional<QString>& lastCheckFailure() const { return lastCheckFailure_; }
    // None until the first start() and again after stop().
    const std::optional<DistributionChannel>& channel() const { return channel_; }
    // The running detector; the pill and the About page call check() and performUpdate() on it.
    UpdateDetector* activeDetector() const { return activeDetector_.get(); }
    bool hasActivationObserver() const { return activeObserver_ != nullptr; }
    const std::optional<Date>& lastActiveCheck() const { return lastActiveCheck_; }

    // Creates and starts the detector of the build's channel (replacing a running one) and
    // runs a first check. An unknown channel leaves a running detector as it is.
    void start();
    // Stops and drops the detector and resets the observed fields.
    void stop();

    void updateDetectorDidUpdateState(UpdateDetector& detector, const UpdateDetectorState& state) override;

signals:
    void updateAvailableChanged();
    void latestVersionChanged();
    void lastCheckedAtChanged();
    void isCheckingChanged();
    void lastCheckFailureChanged();
    void channelChanged();
    void activeDetectorChanged();

private:
    void checkOnActivateIfDue();
    void setUpdateAvailable(bool value);
    void setLatestVersion(const std::optional<QString>& value);
    void setLastCheckedAt(const std::optional<Date>& value);
    void setIsChecking(bool value);
    void setLastCheckFailure(const std::optional<QString>& value);
    void setChannel(const std::optional<DistributionChannel>& value);

    Environment environment_;
    bool updateAvailable_ = false;
    std::optional<QString> latestVersion_;
    std::optional<Date> lastCheckedAt_;
    bool isChecking_ = false;
    std::optional<QString> lastCheckFailure_;
    std::optional<DistributionChannel> channel_;
    std::unique_ptr<UpdateDetector> activeDetector_;
    std::unique_ptr<QObject> activeObserver_;
    std::optional<Date> lastActiveCheck_;
};

} // namespace zenquil
