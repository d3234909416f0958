/*
 * Drives a DMGReleaseDetector through its start, check, performUpdate and stop calls, with a fake
 * fetcher, a manual clock and captured trace spans in place of the network, the time and the
 * exporter. The fixture signs a JSON feed with its own key and hands the detector the matching
 * public key. check() reports a busy state straight away, and the outcome arrives only once posted
 * events are drained, so a test that skips the drain sees a check still running. Outcomes are read
 * from three places that have to agree: the detector's state, the states its delegate received and
 * the recorded spans.
 */
#include "Platform/Build/BuildInfo.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Updates/DMGReleaseDetector.h"
#include "Services/Updates/ReleaseFeedReader.h"
#include "Services/Updates/ReleaseFeedUserDriver.h"
#include "ReleaseFeedTestSupport.h"
#include "UpdateTestDoubles.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::FakeFeedFetcher;
using testing::FeedSigningKey;
using testing::ManualClock;
using testing::RecordingDetectorDelegate;
using Event = TracingService::RecordedEvent;

const QUrl kFeedURL(QStringLiteral("https://updates.example.test/zenquil/feed.json"));
const QUrl kSignatureURL(QStringLiteral("https://updates.example.test/zenquil/feed.json.sig"));
const QUrl kFileURL(QStringLiteral("https://updates.example.test/zenquil/zenquil-1.4.2.tar.zst"));
const QByteArray kRelease = "release archive bytes";

// Builds the feed by plain concatenation, so the version must not need JSON escaping. A negative
// length means "use the file's own size": for the default file that gives 21, next to the hex
// SHA-256 of the same bytes.
QByteArray feedJson(const QByteArray& version, const QByteArray& file = kRelease, qint64 length = -1)
{
    return "{\"version\":\"" + version + "\",\"url\":\"" + kFileURL.toEncoded() + "\",\"length\":"
           + QByteArray::number(length < 0 ? file.size() : length) + ",\"sha256\":\""
           + QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex() + "\"}";
}

// Tests compare the whole event with this one, so an additional or absent attribute fails them
// just as a wrong value does.
Event dmgSpan(SpanAttributes attributes)
{
    return Event{QStringLiteral("update.check.dmg.ran"), attributes};
}

class DMGReleaseDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { tracing.setTestCaptureEnabled(true); }

    QVariantMap feedEntries() const
    {
        return {{QString::fromLatin1(BuildInfo::kReleaseFeedURLKey), kFeedURL.toString()},
                {QString::fromLatin1(BuildInfo::kReleaseFeedPublicKeyKey), key.publicKeyBase64()}};
    }

    // Passing nullopt selects the working feed entries, while an empty map is a real value and
    // gives a detector with no entries at all. The detector gets plain pointers to the fixture's
    // tracing and delegate, so it must be destroyed before the fixture; tests ensure that by
    // holding it in a local variable.
    std::unique_ptr<DMGReleaseDetector> makeDetector(std::optional<QVariantMap> entries = std::nullopt)
    {
        DMGReleaseDetector::Environment e;
        const QVariantMap info = entries.value_or(feedEntries());
        e.infoDictionary = [info] { return info; };
        // The fetcher is shared, so a test can change the served bodies after the detector exists
        // and the next check sees the change.
        e.fetcher = fetcher;
        e.currentVersion = QStringLiteral("1.0.0");
        e.downloadFolder = home.path(QStringLiteral("cache/zenquil/updates"));
        e.now = clock.function();
        e.tracing = &tracing;
        auto detector = std::make_unique<DMGReleaseDetector>(std::move(e));
        detector->setDelegate(&delegate);
        return detector;
    }

    // Serves a feed signed with the build's key.
    void serveFeed(const QByteArray& feed)
    {
        fetcher->bodies.insert(kFeedURL, feed);
        // The signature covers the exact bytes served above. A test that wants a mismatch has to
        // fill the fetcher by hand.
        fetcher->bodies.insert(kSignatureURL, key.signatureFile(feed));
    }

    QList<Event> spans() const { return tracing.recordedEventsForTesting(); }

    testing::ScopedTestHome home;
    FeedSigningKey key;
    ManualClock clock;
    TracingService tracing;
    std::shared_ptr<FakeFeedFetcher> fetcher = std::make_shared<FakeFeedFetcher>();
    RecordingDetectorDelegate delegate;
};

// Both entries are needed before start() creates an updater or a user driver. With one absent or
// unusable as text, check() and performUpdate() are silent: no busy state, no span and no request.
// The number 42 matters because a QVariant would readily convert it to the string "42", so the
// entry's type has to be looked at, not just its text.
TEST_F(DMGReleaseDetectorTest, WithoutBothFeedEntriesNothingChecks)
{
    const QString url = QString::fromLatin1(BuildInfo::kReleaseFeedURLKey);
    const QString publicKey = QString::fromLatin1(BuildInfo::kReleaseFeedPublicKeyKey);
    const struct Case {
        const char* name;
        QVariantMap info;
    } cases[] = {
        {"no entries", {}},
        {"address only", {{url, kFeedURL.toString()}}},
        {"key only", {{publicKey, key.publicKeyBase64()}}},
        {"key not a string", {{url, kFeedURL.toString()}, {publicKey, 42}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto detector = makeDetector(c.info);
        detector->start();
        detector->check();
        detector->performUpdate();
        // Gives queued work the chance to run, otherwise the empty lists below would prove
        // nothing.
        testing::drainPostedEvents();

        EXPECT_EQ(detector->updater(), nullptr);
        EXPECT_EQ(detector->userDriver(), nullptr);
        EXPECT_FALSE(detector->state().isChecking);
        EXPECT_TRUE(delegate.states.isEmpty());
        EXPECT_TRUE(spans().isEmpty());
        EXPECT_TRUE(fetcher->requested.isEmpty());
    }
}

// Versions are compared part by part against the running 1.0.0. "1" counts as equal to it, as
// absent parts are zero, and "0.9.9" is older because the first part decides before the larger
// later ones are looked at.
TEST_F(DMGReleaseDetectorTest, AVerifiedFeedDecidesWhetherAnUpdateIsAvailable)
{
    const struct Case {
        const char* name;
        QByteArray version;
        bool available;
    } cases[] = {
        {"newer release", "1.4.2", true},
        {"newer in a later part", "1.0.1", true},
        {"the running version", "1.0.0", false},
        {"the running version, shorter", "1", false},
        {"older release", "0.9.9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tracing service, the delegate and the fetcher outlive each case, so records of the
        // previous one must go first.
        tracing.setRecordedEventsForTesting({});
        delegate.states.clear();
        serveFeed(feedJson(c.version));
        auto detector = makeDetector();
        detector->start();

        detector->check();
        // Read before the drain: the busy state is reported from inside check() itself.
        ASSERT_EQ(delegate.states.size(), 1);
        EXPECT_TRUE(delegate.states[0].isChecking);
        testing::drainPostedEvents();

        // The fields are, in order, the update flag, the latest version, the check time, the busy
        // flag and the failure reason. The version is filled only for a newer release; for "0.9.9"
        // it stays empty, and the span has no latest_version either.
        const UpdateDetectorState expected{c.available,
                                           c.available ? std::optional<QString>(QString::fromLatin1(c.version)) : std::nullopt,
                                           clock.current, false, std::nullopt};
        EXPECT_EQ(detector->state(), expected);
        ASSERT_EQ(delegate.states.size(), 2);
        EXPECT_EQ(delegate.states[1], expected);
        SpanAttributes attributes{{"result", "ok"}, {"update_available", c.available ? "true" : "false"}};
        if (c.available)
            attributes.insert("latest_version", QString::fromLatin1(c.version));
        EXPECT_EQ(spans(), QList<Event>{dmgSpan(attributes)});
        // A background check never downloads the release.
        EXPECT_FALSE(fetcher->requested.contains(kFileURL));
    }
}

TEST_F(DMGReleaseDetectorTest, AFeedThatIsNotVerifiedAbortsTheCheck)
{
    const FeedSigningKey otherKey;
    // 9.0 is newer than the running 1.0.0, so wrongly accepting one of these feeds would show up
    // as an available update.
    const QByteArray feed = feedJson("9.0");
    // Replaced before signing, so the signature is valid and the address scheme is the sole reason
    // to refuse this feed. Likewise, the added space in "feed changed after signing" leaves the
    // JSON valid, and only a check over the raw bytes can notice it.
    const QByteArray httpFeed = QByteArray(feed).replace("https:", "http:");
    const struct Case {
        const char* name;
        std::optional<QByteArray> feed;
        std::optional<QByteArray> signature;
    } cases[] = {
        {"feed unreachable", std::nullopt, key.signatureFile(feed)},
        {"signature missing", feed, std::nullopt},
        {"signature of another key", feed, otherKey.signatureFile(feed)},
        {"feed changed after signing", feed + " ", key.signatureFile(feed)},
        {"signature not base64", feed, QByteArray("????")},
        {"signed but not a feed", QByteArray("[1]"), key.signatureFile("[1]")},
        {"signed feed offering plain http", httpFeed, key.signatureFile(httpFeed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracing.setRecordedEventsForTesting({});
        delegate.states.clear();
        // Without this, a signature or feed from the previous case would stand in for the one this
        // case leaves out.
        fetcher->bodies.clear();
        if (c.feed)
            fetcher->bodies.insert(kFeedURL, *c.feed);
        if (c.signature)
            fetcher->bodies.insert(kSignatureURL, *c.signature);
        auto detector = makeDetector();
        detector->start();

        detector->check();
        testing::drainPostedEvents();

        ASSERT_EQ(spans().size(), 1);
        EXPECT_EQ(spans()[0].name, QStringLiteral("update.check.dmg.ran"));
        EXPECT_EQ(spans()[0].attributes.value("result"), QStringLiteral("error"));
        EXPECT_FALSE(spans()[0].attributes.value("error").isEmpty());
        // Exactly result and error: an aborted check makes no statement about update_available.
        EXPECT_EQ(spans()[0].attributes.size(), 2);
        // Nothing found, and the reason kept for the About page.
        UpdateDetectorState aborted;
        // All other fields keep their defaults, which includes the check time. An aborted check
        // does not count as a check that was answered.
        aborted.lastCheckFailure = spans()[0].attributes.value("error");
        EXPECT_EQ(detector->state(), aborted);
        ASSERT_EQ(delegate.states.size(), 2);
        EXPECT_EQ(delegate.states[1], aborted);
    }
}

TEST_F(DMGReleaseDetectorTest, AnAbortKeepsTheLastFoundUpdate)
{
    serveFeed(feedJson("1.4.2"));
    auto detector = makeDetector();
    detector->start();
    detector->check();
    testing::drainPostedEvents();
    // Saved before the clock moves, to tell the time of the finding from the time of the failed
    // check 100 seconds later.
    const Date foundAt = clock.current;
    clock.advance(100);
    // The feed itself is still served; losing the signature alone is enough to abort.
    fetcher->bodies.remove(kSignatureURL);

    detector->check();
    testing::drainPostedEvents();

    EXPECT_EQ(spans().last().attributes.value("result"), QStringLiteral("error"));
    const QString why = spans().last().attributes.value("error");
    EXPECT_EQ(detector->state(), (UpdateDetectorState{true, QStringLiteral("1.4.2"), foundAt, false, why}));

    // The next answer clears the reason.
    serveFeed(feedJson("1.4.2"));
    detector->check();
    testing::drainPostedEvents();
    EXPECT_EQ(detector->state().lastCheckFailure, std::nullopt);
}

TEST_F(DMGReleaseDetectorTest, StopClearsTheFindingButKeepsTheCheckTime)
{
    serveFeed(feedJson("1.4.2"));
    auto detector = makeDetector();
    detector->start();
    detector->check();
    testing::drainPostedEvents();
    // Drops the two states of the check, so that the list below holds only what stop() reports.
    delegate.states.clear();

    detector->stop();

    const UpdateDetectorState stopped{false, std::nullopt, clock.current, false, std::nullopt};
    EXPECT_EQ(detector->state(), stopped);
    EXPECT_EQ(delegate.states, QList<UpdateDetectorState>{stopped});
    EXPECT_EQ(detector->updater(), nullptr);
}

// The answers are still queued when stop() runs. Draining afterwards must leave the state at its
// defaults, and the abandoned check leaves no span.
TEST_F(DMGReleaseDetectorTest, StopDuringACheckDropsItsOutcome)
{
    serveFeed(feedJson("1.4.2"));
    auto detector = makeDetector();
    detector->start();
    detector->check();
    detector->stop();
    testing::drainPostedEvents();

    EXPECT_EQ(detector->state(), UpdateDetectorState{});
    EXPECT_TRUE(spans().isEmpty());
}

TEST_F(DMGReleaseDetectorTest, ANewerCheckReplacesARunningOneWithOneOutcome)
{
    serveFeed(feedJson("1.4.2"));
    auto detector = makeDetector();
    detector->start();
    detector->check();
    detector->check();
    testing::drainPostedEvents();

    EXPECT_EQ(spans().size(), 1);
    // Two busy states, one for each check() call, and a single outcome. A third span or a fourth
    // state would mean that the replaced check had still reported.
    ASSERT_EQ(delegate.states.size(), 3);
    EXPECT_FALSE(delegate.states.last().isChecking);
}

TEST_F(DMGReleaseDetectorTest, WithoutADelegateStateAndSpansAreStillKept)
{
    serveFeed(feedJson("1.4.2"));
    auto detector = makeDetector();
    // Undoes the delegate that makeDetector has just set.
    detector->setDelegate(nullptr);
    detector->start();
    detector->check();
    testing::drainPostedEvents();

    EXPECT_TRUE(detector->state().updateAvailable);
    EXPECT_EQ(spans().size(), 1);
    EXPECT_TRUE(delegate.states.isEmpty());
}

// Differs from absent entries: here both are strings, so an updater exists, but each check ends in
// an error span before anything is requested. "AAAA" is valid base64 that decodes to three bytes,
// so it is the key's size that is refused.
TEST_F(DMGReleaseDetectorTest, AnUnusableConfigurationMakesEveryCheckAbort)
{
    const QString url = QString::fromLatin1(BuildInfo::kReleaseFeedURLKey);
    const QString publicKey = QString::fromLatin1(BuildInfo::kReleaseFeedPublicKeyKey);
    const struct Case {
        const char* name;
        QVariantMap info;
    } cases[] = {
        {"plain http feed", {{url, QStringLiteral("http://updates.example.test/feed.json")}, {publicKey, key.publicKeyBase64()}}},
        {"key of the wrong size", {{url, kFeedURL.toString()}, {publicKey, QStringLiteral("AAAA")}}},
    };
    serveFeed(feedJson("1.4.2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracing.setRecordedEventsForTesting({});
        fetcher->requested.clear();
        auto detector = makeDetector(c.info);
        detector->start();
        ASSERT_NE(detector->updater(), nullptr);

        detector->check();
        testing::drainPostedEvents();

        EXPECT_FALSE(detector->state().isChecking);
        EXPECT_FALSE(detector->state().updateAvailable);
        ASSERT_EQ(spans().size(), 1);
        EXPECT_EQ(spans()[0].attributes.value("result"), QStringLiteral("error"));
        EXPECT_TRUE(fetcher->requested.isEmpty());
    }
}

// performUpdate() runs its own feed check first, so no check() call is needed, and then downloads
// the file. The altered file keeps the length of 21 and only its hash gives it away; the others
// differ in length or are not served.
TEST_F(DMGReleaseDetectorTest, InstallingHandsOverOnlyAVerifiedDownload)
{
    const struct Case {
        const char* name;
        QByteArray feed;
        QByteArray served;
        bool verified;
    } cases[] = {
        {"matching file", feedJson("1.4.2"), kRelease, true},
        {"altered file of the same length", feedJson("1.4.2"), QByteArray(kRelease).replace('r', 'R'), false},
        {"shorter file", feedJson("1.4.2"), kRelease.left(5), false},
        {"longer file", feedJson("1.4.2"), kRelease + "!", false},
        {"file missing", feedJson("1.4.2"), QByteArray(), false},
    };
    // The download folder from makeDetector plus the last part of kFileURL.
    const QString saved = home.path(QStringLiteral("cache/zenquil/updates/zenquil-1.4.2.tar.zst"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the verified case would make the later "does not exist" expectation fail.
        QFile::remove(saved);
        fetcher->bodies.clear();
        serveFeed(c.feed);
        if (!c.served.isEmpty())
            fetcher->bodies.insert(kFileURL, c.served);
        auto detector = makeDetector();
        detector->start();
        // The user driver exists only after start(), and the spies must be connected before
        // performUpdate() can emit.
        ASSERT_NE(detector->userDriver(), nullptr);
        QSignalSpy ready(detector->userDriver(), &ReleaseFeedUserDriver::downloadedUpdateReady);
        QSignalSpy failed(detector->userDriver(), &ReleaseFeedUserDriver::updateFailed);

        detector->performUpdate();
        testing::drainPostedEvents();

        // The feed was found either way; only the file's fate differs.
        EXPECT_TRUE(detector->state().updateAvailable);
        EXPECT_FALSE(detector->state().isChecking);
        // The download is the last fetch, and its limit is the length from the signed feed, 21
        // bytes, whatever the server holds.
        EXPECT_EQ(fetcher->limits.last(), kRelease.size());
        if (c.verified) {
            ASSERT_EQ(ready.size(), 1);
            EXPECT_EQ(ready[0][0].toString(), QStringLiteral("1.4.2"));
            EXPECT_EQ(ready[0][1].toString(), saved);
            EXPECT_EQ(testing::readFile(saved), kRelease);
            // Readable and writable by the owner alone.
            EXPECT_EQ(testing::fileMode(saved), 0600);
            EXPECT_TRUE(failed.isEmpty());
        } else {
            EXPECT_TRUE(ready.isEmpty());
            EXPECT_EQ(failed.size(), 1);
            // A refused download must not be left under the final name, where it could be taken
            // for a verified one.
            EXPECT_FALSE(QFile::exists(saved));
        }
    }
}

// The feed offers 1.0.0, which is what already runs. The user asked, so the driver answers with a
// signal, and the release is not fetched.
TEST_F(DMGReleaseDetectorTest, InstallingWithoutANewerReleaseSaysSo)
{
    serveFeed(feedJson("1.0.0"));
    auto detector = makeDetector();
    detector->start();
    QSignalSpy none(detector->userDriver(), &ReleaseFeedUserDriver::noUpdateFound);

    detector->performUpdate();
    testing::drainPostedEvents();

    EXPECT_EQ(none.size(), 1);
    EXPECT_FALSE(fetcher->requested.contains(kFileURL));
    EXPECT_FALSE(detector->state().isChecking);
}

} // namespace
} // namespace zenquil
