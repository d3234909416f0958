#pragma once

#include "Services/Updates/ReleaseFeedItem.h"
#include "Services/Updates/UpdateDetector.h"
#include "Support/Date.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class ReleaseFeedFetching;
class ReleaseFeedReader;
class ReleaseFeedUserDriver;
class TracingService;

// The detector of packaged releases: it drives our release-feed reader, which checks only
// when asked, and turns the reader's outcomes into state reports and the span
// "update.check.dmg.ran". It does not read the update-reminder setting.
class DMGReleaseDetector : public UpdateDetector {
    Q_OBJECT
public:
    struct Environment {
        std::function<QVariantMap()> infoDictionary;
        std::shared_ptr<ReleaseFeedFetching> fetcher;
        // The running version, dotted numbers.
        QString currentVersion;
        QString downloadFolder;
        std::function<Date()> now;
        TracingService* tracing = nullptr;

        // The build's dictionary and version, HTTPS fetching, the user's cache folder, the wall
        // clock and the shared tracing service.
        static Environment standard();
    };

    explicit DMGReleaseDetector(Environment environment, QObject* parent = nullptr);
    ~DMGReleaseDetector() override;

    DistributionChannel channel() const override { return DistributionChannel::Dmg; }
    // Creates the reader only when the build has both a feed address and a public key.
    void start() override;
    void stop() override;
    void check() override;
    // A user-initiated check: a found update is downloaded, verified and handed to the user
    // driver.
    void performUpdate() override;

    UpdateDetectorState state() const;
    ReleaseFeedReader* updater() const { return updater_.get(); }
    // Where the user-facing outcome of an install appears; none without an updater.
    ReleaseFeedUserDriver* userDriver() const { return userDriver_.get(); }

private:
    void foundValidUpdate(const ReleaseFeedItem& item);
    void foundNoUpdate();
    void abortedWithError(const QString& description);

    Environment environment_;
    bool updateAvailable_ = false;
    std::optional<QString> latestVersion_;
    std::optional<Date> lastCheckedAt_;
    bool isChecking_ = false;
    std::optional<QString> lastCheckFailure_;
    // The driver outlives the reader that points at it.
    std::unique_ptr<ReleaseFeedUserDriver> userDriver_;
    std::unique_ptr<ReleaseFeedReader> updater_;
};

} // namespace zenquil
