/*
 * Drives UpdateCheckCoordinator through an environment made of fakes: an info dictionary the test
 * can edit, a clock that moves only on request, a detector factory and a hand-held activation
 * handler. Detectors write their calls into one log shared by the fixture, so a test can check the
 * order of calls across an old detector and its successor. State travels the other way: a test
 * sends a detector state, the detector reports it to its delegate, and the coordinator's fields
 * and signals are compared. Nothing runs until a test calls start().
 */
#include "Platform/Build/BuildInfo.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "UpdateTestDoubles.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::ManualClock;

// A detector that writes each call into a shared log and reports what the test asks.
class FakeDetector : public UpdateDetector {
public:
    // The log is held by reference, so it must outlive the detector. The number tells successive
    // detectors apart in the log.
    FakeDetector(DistributionChannel channel, int number, QStringList& log)
        : channel_(channel), number_(number), log_(log)
    {
    }
    DistributionChannel channel() const override { return channel_; }
    void start() override { log_.append(QStringLiteral("start#%1").arg(number_)); }
    // Reports a blank state while stopping, so that tests can see whether the coordinator still
    // listens to the outgoing detector at that moment.
    void stop() override
    {
        log_.append(QStringLiteral("stop#%1").arg(number_));
        report(UpdateDetectorState{});
    }
    void check() override { log_.append(QStringLiteral("check#%1").arg(number_)); }
    void performUpdate() override { log_.append(QStringLiteral("performUpdate#%1").arg(number_)); }
    void send(const UpdateDetectorState& state) { report(state); }

private:
    DistributionChannel channel_;
    int number_;
    QStringList& log_;
};

QVariantMap channelEntry(const char* raw)
{
    return {{QString::fromLatin1(BuildInfo::kDistributionChannelKey), QString::fromLatin1(raw)}};
}

class UpdateCheckCoordinatorTest : public ::testing::Test {
protected:
    UpdateCheckCoordinator::Environment environment()
    {
        UpdateCheckCoordinator::Environment e;
        // Read afresh on each call, so a test can change info between two starts of the same
        // coordinator.
        e.infoDictionary = [this] { return info; };
        e.makeDetector = [this](DistributionChannel channel) -> std::unique_ptr<UpdateDetector> {
            ++created;
            log.append(QStringLiteral("create#%1").arg(created));
            // What the fields held when the new detector was made.
            availableAtCreation.append(coordinator && coordinator->updateAvailable());
            auto detector = std::make_unique<FakeDetector>(channel, created, log);
            // Ownership goes to the coordinator. This plain pointer lets a test send states, but
            // it is only good while the coordinator keeps that detector.
            last = detector.get();
            return detector;
        };
        e.now = clock.function();
        // The handler is kept so that the test can fire activations itself; the returned object
        // merely stands for the registration.
        e.observeActivation = [this](std::function<void()> handler) -> std::unique_ptr<QObject> {
            ++registrations;
            activate = std::move(handler);
            return std::make_unique<QObject>();
        };
        return e;
    }

    // Only builds the coordinator; each test decides when to start it, and may replace it first.
    void SetUp() override { coordinator = std::make_unique<UpdateCheckCoordinator>(environment()); }

    // Delivers an activation the way the application does, through a later turn.
    void activateApplication()
    {
        ASSERT_TRUE(activate);
        // The handler only queues the work. Without the next line the check would not have
        // happened yet when a test counts it.
        activate();
        QCoreApplication::sendPostedEvents();
    }

    // Counts over all detectors made so far, so tests compare it before and after a step.
    qsizetype checks() const { return log.filter(QStringLiteral("check#")).size(); }

    QVariantMap info = channelEntry("sourceMain");
    ManualClock clock;
    QStringList log;
    QList<bool> availableAtCreation;
    int created = 0;
    int registrations = 0;
    FakeDetector* last = nullptr;
    std::function<void()> activate;
    // Declared last so that it is destroyed first: the environment's closures and the detectors
    // refer to the fields above.
    std::unique_ptr<UpdateCheckCoordinator> coordinator;
};

TEST_F(UpdateCheckCoordinatorTest, StartPicksTheDetectorOfTheBuildsChannel)
{
    const QVariantMap fromMain{{QString::fromLatin1(BuildInfo::kSourceCommitKey), QStringLiteral("abc")},
                               {QString::fromLatin1(BuildInfo::kSourceBranchKey), QStringLiteral("main")}};
    // An entry that is present but unreadable must give Unknown. It must not fall back to the
    // branch, which alone would give SourceMain.
    QVariantMap explicitBeatsBranch = fromMain;
    explicitBeatsBranch.insert(QString::fromLatin1(BuildInfo::kDistributionChannelKey), QStringLiteral("Dmg"));
    const struct Case {
        const char* name;
        QVariantMap info;
        DistributionChannel channel;
        bool runs;
    } cases[] = {
        {"release", channelEntry("dmg"), DistributionChannel::Dmg, true},
        {"source build", channelEntry("sourceMain"), DistributionChannel::SourceMain, true},
        {"main branch without an entry", fromMain, DistributionChannel::SourceMain, true},
        {"entry in the wrong case", explicitBeatsBranch, DistributionChannel::Unknown, false},
        {"nothing known", {}, DistributionChannel::Unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory's counter and log start over for each case, so the detector of a running
        // case is always number 1.
        log.clear();
        created = 0;
        registrations = 0;
        activate = nullptr;
        info = c.info;
        coordinator = std::make_unique<UpdateCheckCoordinator>(environment());
        // Attached before start(), since the change under test happens inside it. Even Unknown
        // counts as one change, because a coordinator that has not started has no channel at all.
        QSignalSpy channelChanges(coordinator.get(), &UpdateCheckCoordinator::channelChanged);

        coordinator->start();

        EXPECT_EQ(coordinator->channel(), c.channel);
        EXPECT_EQ(channelChanges.size(), 1);
        EXPECT_EQ(coordinator->hasActivationObserver(), c.runs);
        EXPECT_EQ(registrations, c.runs ? 1 : 0);
        if (c.runs) {
            ASSERT_NE(coordinator->activeDetector(), nullptr);
            EXPECT_EQ(coordinator->activeDetector()->channel(), c.channel);
            EXPECT_EQ(coordinator->activeDetector()->delegate(), coordinator.get());
            // The first check follows the start directly, without waiting for an activation.
            EXPECT_EQ(log, (QStringList{"create#1", "start#1", "check#1"}));
        } else {
            EXPECT_EQ(coordinator->activeDetector(), nullptr);
            EXPECT_TRUE(log.isEmpty());
        }
    }
}

TEST_F(UpdateCheckCoordinatorTest, AnUnknownChannelLeavesARunningDetectorAlone)
{
    coordinator->start();
    UpdateDetector* running = coordinator->activeDetector();
    // The second start() now finds no channel. It updates channel() but neither stops nor replaces
    // what is running.
    info = {};

    coordinator->start();

    EXPECT_EQ(coordinator->channel(), DistributionChannel::Unknown);
    EXPECT_EQ(coordinator->activeDetector(), running);
    EXPECT_EQ(log, (QStringList{"create#1", "start#1", "check#1"}));
}

TEST_F(UpdateCheckCoordinatorTest, StartingAgainStopsTheOldDetectorFirstAndKeepsOneObserver)
{
    coordinator->start();
    // The fields are, in order: update available, latest version, time of the last check, checking
    // now, and failure of the last check.
    last->send(UpdateDetectorState{true, QStringLiteral("abc"), clock.current, false, std::nullopt});
    ASSERT_TRUE(coordinator->updateAvailable());

    coordinator->start();

    EXPECT_EQ(log, (QStringList{"create#1", "start#1", "check#1", "stop#1", "create#2", "start#2", "check#2"}));
    // The outgoing detector's reset report was applied before its successor existed.
    EXPECT_EQ(availableAtCreation, (QList<bool>{false, false}));
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(coordinator->activeDetector(), last);
}

TEST_F(UpdateCheckCoordinatorTest, ActivationsCheckAtMostOncePerHour)
{
    coordinator->start();
    // With the start at 0, the steps land at 5, 3604, 3605, -3595, 7205 and 7205 seconds. The
    // first checks although start() just did, so the launch check does not count towards the
    // limit. At 3604 only 3599 seconds have passed; at 3605 exactly 3600 have, which is enough. At
    // -3595 the elapsed time is negative and the stored time stays 3605, so 7205 is again exactly
    // an hour later.
    const struct Step {
        const char* name;
        double advance; // seconds after the previous step
        bool checks;
    } steps[] = {
        {"first activation after launch", 5, true},
        {"one second short of an hour", 3599, false},
        {"an hour after the last activation check", 1, true},
        {"clock set back", -7200, false},
        {"well past an hour", 7200 + 3600, true},
        {"at once again", 0, false},
    };
    Date lastCheck;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        clock.advance(s.advance);
        const qsizetype before = checks();
        activateApplication();
        EXPECT_EQ(checks() - before, s.checks ? 1 : 0);
        if (s.checks)
            lastCheck = clock.current;
        // A skipped activation must leave the stored time alone; otherwise frequent activations
        // would keep postponing the next check.
        EXPECT_EQ(coordinator->lastActiveCheck(), lastCheck);
    }
}

TEST_F(UpdateCheckCoordinatorTest, StopResetsEverythingButTheObserverAndTheLastActivationCheck)
{
    coordinator->start();
    activateApplication();
    const std::optional<Date> activationCheck = coordinator->lastActiveCheck();
    // Each field differs from its blank value, so the expectations after stop() would notice one
    // that was not reset.
    last->send(UpdateDetectorState{true, QStringLiteral("1.4.2"), clock.current, true, QStringLiteral("offline")});
    EXPECT_EQ(coordinator->lastCheckFailure(), QStringLiteral("offline"));
    QSignalSpy detectorChanges(coordinator.get(), &UpdateCheckCoordinator::activeDetectorChanged);

    coordinator->stop();

    EXPECT_TRUE(log.endsWith(QStringLiteral("stop#1")));
    EXPECT_EQ(detectorChanges.size(), 1);
    EXPECT_EQ(coordinator->activeDetector(), nullptr);
    EXPECT_FALSE(coordinator->updateAvailable());
    EXPECT_EQ(coordinator->latestVersion(), std::nullopt);
    EXPECT_EQ(coordinator->lastCheckedAt(), std::nullopt);
    EXPECT_FALSE(coordinator->isChecking());
    EXPECT_EQ(coordinator->lastCheckFailure(), std::nullopt);
    EXPECT_EQ(coordinator->channel(), std::nullopt);
    // The observer survives stop(), which is why a later start() does not register a second one.
    EXPECT_TRUE(coordinator->hasActivationObserver());
    EXPECT_EQ(coordinator->lastActiveCheck(), activationCheck);

    // Without a detector a due activation only records its time.
    clock.advance(4000);
    const qsizetype before = checks();
    activateApplication();
    EXPECT_EQ(checks(), before);
    EXPECT_EQ(coordinator->lastActiveCheck(), clock.current);
}

TEST_F(UpdateCheckCoordinatorTest, StopThenStartChecksAtOnceAndKeepsTheActivationThrottle)
{
    coordinator->start();
    activateApplication();
    coordinator->stop();
    // Sixty seconds is well inside the hour. The check made by start() ignores the limit, while
    // the activation after it is still held back by the one before stop().
    clock.advance(60);

    coordinator->start();
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(log.endsWith(QStringLiteral("check#2")));
    EXPECT_EQ(registrations, 1);

    const qsizetype before = checks();
    activateApplication();
    EXPECT_EQ(checks(), before);
}

TEST_F(UpdateCheckCoordinatorTest, ReportsAreMirroredAndEqualValuesNotifyNothing)
{
    coordinator->start();
    // The spies are attached after start(), so the channel change it causes is not counted and the
    // channel spy must stay empty.
    QSignalSpy available(coordinator.get(), &UpdateCheckCoordinator::updateAvailableChanged);
    QSignalSpy version(coordinator.get(), &UpdateCheckCoordinator::latestVersionChanged);
    QSignalSpy checked(coordinator.get(), &UpdateCheckCoordinator::lastCheckedAtChanged);
    QSignalSpy checking(coordinator.get(), &UpdateCheckCoordinator::isCheckingChanged);
    QSignalSpy channel(coordinator.get(), &UpdateCheckCoordinator::channelChanged);

    const UpdateDetectorState busy{false, std::nullopt, std::nullopt, true, std::nullopt};
    const UpdateDetectorState found{true, QStringLiteral("9f1c"), clock.current, false, std::nullopt};
    last->send(busy);
    last->send(found);
    last->send(found);

    EXPECT_TRUE(coordinator->updateAvailable());
    EXPECT_EQ(coordinator->latestVersion(), QStringLiteral("9f1c"));
    EXPECT_EQ(coordinator->lastCheckedAt(), clock.current);
    EXPECT_FALSE(coordinator->isChecking());
    EXPECT_EQ(available.size(), 1);
    EXPECT_EQ(version.size(), 1);
    EXPECT_EQ(checked.size(), 1);
    // Checking goes from false to true with busy and back to false with found, hence two signals.
    // The other fields change only at the first found, and the repeated report changes nothing.
    EXPECT_EQ(checking.size(), 2);
    EXPECT_EQ(channel.size(), 0);
}

TEST_F(UpdateCheckCoordinatorTest, AReleasedDetectorReportsNothing)
{
    coordinator->start();
    FakeDetector orphan(DistributionChannel::SourceMain, 99, log);
    {
        // Never started, so it makes no detector and registers no observer; it serves only as a
        // delegate that dies before its detector.
        UpdateCheckCoordinator shortLived(environment());
        orphan.setDelegate(&shortLived);
    }
    EXPECT_EQ(orphan.delegate(), nullptr);
    // Must neither reach the destroyed delegate nor find its way to the fixture's coordinator.
    orphan.send(UpdateDetectorState{true, QStringLiteral("x"), std::nullopt, false, std::nullopt});
    EXPECT_FALSE(coordinator->updateAvailable());
}

} // namespace
} // namespace zenquil
