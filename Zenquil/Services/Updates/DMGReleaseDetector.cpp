/*
 * Looks for packaged releases through a release-feed reader and turns its outcomes into detector
 * state. start() builds the reader and its user driver from the build's dictionary; check() and
 * performUpdate() mark a check as running, report that and set the reader going. The reader
 * answers through one of three signals, whose handlers update the state, report it and then record
 * a trace span. Without a reader, before start() or after stop(), both kinds of check do nothing.
 */
#include "Services/Updates/DMGReleaseDetector.h"

#include "Platform/Build/BuildInfo.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Updates/NetworkReleaseFeedFetcher.h"
#include "Services/Updates/ReleaseFeedReader.h"
#include "Services/Updates/ReleaseFeedUserDriver.h"

#include <QStandardPaths>

#include <utility>

namespace zenquil {

namespace {

constexpr char kSpanName[] = "update.check.dmg.ran";

} // namespace

DMGReleaseDetector::Environment DMGReleaseDetector::Environment::standard()
{
    Environment e;
    e.infoDictionary = [] { return BuildInfo::infoDictionary(); };
    e.fetcher = std::make_shared<NetworkReleaseFeedFetcher>();
    e.currentVersion = QString::fromLatin1(BuildInfo::kShortVersion);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // With no cache location the folder stays empty, rather than becoming a path at the root of
    // the file system.
    if (!cache.isEmpty())
        e.downloadFolder = cache + QStringLiteral("/zenquil/updates");
    e.now = [] { return Date::now(); };
    e.tracing = &TracingService::shared();
    return e;
}

DMGReleaseDetector::DMGReleaseDetector(Environment environment, QObject* parent)
    : UpdateDetector(parent), environment_(std::move(environment))
{
    // Lets the signal handlers use the tracing pointer without a test.
    if (!environment_.tracing)
        environment_.tracing = &TracingService::shared();
}

DMGReleaseDetector::~DMGReleaseDetector()
{
    // Ends the reader while the driver it points at and the rest of the detector still exist.
    updater_.reset();
}

UpdateDetectorState DMGReleaseDetector::state() const
{
    return UpdateDetectorState{updateAvailable_, latestVersion_, lastCheckedAt_, isChecking_, lastCheckFailure_};
}

void DMGReleaseDetector::start()
{
    // An empty function counts as an empty dictionary, so the detector stays idle. The clock has
    // no such fallback: both found handlers call it directly.
    const QVariantMap info = environment_.infoDictionary ? environment_.infoDictionary() : QVariantMap{};
    const std::optional<QString> feedURL = BuildInfo::stringEntry(info, BuildInfo::kReleaseFeedURLKey);
    const std::optional<QString> publicKey = BuildInfo::stringEntry(info, BuildInfo::kReleaseFeedPublicKeyKey);
    if (!feedURL || !publicKey)
        return;

    userDriver_ = std::make_unique<ReleaseFeedUserDriver>();
    // The reader gets a plain pointer to the driver; the detector owns both and must keep the
    // driver alive for as long as the reader.
    updater_ = std::make_unique<ReleaseFeedReader>(
        ReleaseFeedReader::Configuration{*feedURL, *publicKey, environment_.currentVersion, environment_.fetcher,
                                         environment_.downloadFolder},
        userDriver_.get());
    // Connected before the reader starts, so no outcome can be emitted unheard.
    connect(updater_.get(), &ReleaseFeedReader::foundValidUpdate, this, &DMGReleaseDetector::foundValidUpdate);
    connect(updater_.get(), &ReleaseFeedReader::foundNoUpdate, this, &DMGReleaseDetector::foundNoUpdate);
    connect(updater_.get(), &ReleaseFeedReader::abortedWithError, this, &DMGReleaseDetector::abortedWithError);
    // A bad configuration is not reported here: each later check aborts with it.
    (void)updater_->start();
}

void DMGReleaseDetector::stop()
{
    // The reader goes first because it holds a plain pointer to the driver.
    updater_.reset();
    userDriver_.reset();
    // Clears the outcome but not lastCheckedAt_, so the time of the last completed check survives
    // a stop.
    updateAvailable_ = false;
    latestVersion_.reset();
    isChecking_ = false;
    lastCheckFailure_.reset();
    report(state());
}

void DMGReleaseDetector::check()
{
    if (!updater_)
        return;
    isChecking_ = true;
    // Reported before the reader is asked, so listeners see the running check ahead of any result,
    // even one that arrives inside the call.
    report(state());
    updater_->checkForUpdatesInBackground();
}

void DMGReleaseDetector::performUpdate()
{
    if (!updater_)
        return;
    isChecking_ = true;
    report(state());
    // Differs from check() only in this call, which starts the user-initiated kind of check; the
    // outcome comes back through the same three handlers.
    updater_->checkForUpdates();
}

void DMGReleaseDetector::foundValidUpdate(const ReleaseFeedItem& item)
{
    updateAvailable_ = true;
    latestVersion_ = item.version;
    isChecking_ = false;
    // A good answer wipes the error of an earlier check, so the state never shows a failure beside
    // a fresh result.
    lastCheckFailure_.reset();
    lastCheckedAt_ = environment_.now();
    report(state());
    environment_.tracing->record(QString::fromLatin1(kSpanName), {{QStringLiteral("result"), QStringLiteral("ok")},
                                                                  {QStringLiteral("update_available"), QStringLiteral("true")},
                                                                  {QStringLiteral("latest_version"), item.version}});
}

void DMGReleaseDetector::foundNoUpdate()
{
    updateAvailable_ = false;
    // Drops a version found earlier, since the feed no longer offers it as an update.
    latestVersion_.reset();
    isChecking_ = false;
    lastCheckFailure_.reset();
    lastCheckedAt_ = environment_.now();
    report(state());
    environment_.tracing->record(QString::fromLatin1(kSpanName), {{QStringLiteral("result"), QStringLiteral("ok")},
                                                                  {QStringLiteral("update_available"), QStringLiteral("false")}});
}

void DMGReleaseDetector::abortedWithError(const QString& description)
{
    // The update flag, the latest version and the check time keep their earlier values: a failed
    // check says nothing new about releases, so an update already found stays on offer.
    isChecking_ = false;
    lastCheckFailure_ = description;
    report(state());
    environment_.tracing->record(QString::fromLatin1(kSpanName),
                                 {{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("error"), description}});
}

} // namespace zenquil
