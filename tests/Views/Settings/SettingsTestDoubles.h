/*
 * Lets a test play the update system: FakeUpdates builds an UpdateCheckCoordinator whose detector
 * factory makes a LoggingDetector, and the test then sends states through that detector. Both
 * write to one shared log, so the order of creation and calls can be read from it. Call startOn
 * before using the detector pointer.
 */
#pragma once

#include "Platform/Build/BuildInfo.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Services/Updates/UpdateDetector.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace zenquil::testing {

// A detector that logs every call and reports what the test sends.
class LoggingDetector : public UpdateDetector {
public:
    // Keeps a reference to the log, so the list must outlive the detector.
    LoggingDetector(DistributionChannel channel, QStringList& log)
        : channel_(channel)
        , log_(log)
    {
    }
    DistributionChannel channel() const override { return channel_; }
    void start() override { log_.append(QStringLiteral("start")); }
    // Reports an empty state after logging, so an update announced earlier is withdrawn on
    // stopping.
    void stop() override
    {
        log_.append(QStringLiteral("stop"));
        report(UpdateDetectorState{});
    }
    void check() override { log_.append(QStringLiteral("check")); }
    void performUpdate() override { log_.append(QStringLiteral("performUpdate")); }
    void send(const UpdateDetectorState& state) { report(state); }

private:
    DistributionChannel channel_;
    QStringList& log_;
};

// An update coordinator whose build dictionary, detectors and clock belong to the test.
struct FakeUpdates {
    QVariantMap info;
    QStringList log;
    // The coordinator owns the detector; this pointer just watches it and turns null when it is
    // deleted.
    QPointer<LoggingDetector> detector;
    Date now = Date::fromUnixSeconds(1'800'000'000);
    // Declared last and so destroyed first, while the log and the other members its callbacks use
    // still exist.
    std::unique_ptr<UpdateCheckCoordinator> coordinator;

    // The callbacks capture this, so the object must stay where it was built. They read info and
    // now at each call, which lets a test change either later.
    FakeUpdates()
    {
        UpdateCheckCoordinator::Environment e;
        e.infoDictionary = [this] { return info; };
        e.makeDetector = [this](DistributionChannel channel) -> std::unique_ptr<UpdateDetector> {
            log.append(QStringLiteral("create"));
            auto made = std::make_unique<LoggingDetector>(channel, log);
            detector = made.get();
            return made;
        };
        e.now = [this] { return now; };
        // Drops the callback it is given, so no activation of the application can set off a check.
        e.observeActivation = [](std::function<void()>) -> std::unique_ptr<QObject> {
            return std::make_unique<QObject>();
        };
        coordinator = std::make_unique<UpdateCheckCoordinator>(std::move(e));
    }

    // Starts the coordinator on a build of that channel ("sourceMain", "dmg", "unknown").
    void startOn(const char* channel)
    {
        // The channel must be in the dictionary before start, because that is the build
        // information the coordinator is given.
        info.insert(QString::fromLatin1(BuildInfo::kDistributionChannelKey), QString::fromLatin1(channel));
        coordinator->start();
    }
};

} // namespace zenquil::testing
