/*
 * Checks how the coordinator turns pane events into banners, using a fake back end in memory and a
 * clock that the test sets. A test posts through CoordinatorHarness and then reads what the fake
 * was asked to add or remove, what tracing recorded and what the coordinator still holds for the
 * pane. The fake normally answers at once, so a post is finished when the call returns; holdAdds
 * and settingsGate delay the answers so that a test can act in between. Clicks are handled on a
 * later turn, so settle() has to run before their effects are checked. Tables of cases cover the
 * gates, the folding of text and sound, and clicks with unusable context.
 */
#include "Services/Notifications/DesktopNotificationCoordinator.h"

#include "FakeNotificationBackend.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/AppEvents.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "support/QueuedTurns.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace zenquil {
namespace {

using testing::FakeNotificationBackend;
using Source = PaneAttentionEvent::Source;
using Event = TracingService::RecordedEvent;
using namespace std::chrono_literals;

// Sets the link in both directions, from the pane to its tab through the creation data and from
// the tab to the pane through appendPane().
std::shared_ptr<Pane> addNamedPane(const std::shared_ptr<Tab>& tab, const QString& name)
{
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = name;
    creation.tab = tab;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    tab->appendPane(pane);
    return pane;
}

// Tabs "Alpha" (panes "one", "two") and "Beta" (pane "three"); Alpha and "one" selected. The
// coordinator is the workspace's notification service, so focusing withdraws through it.
class CoordinatorHarness {
public:
    // The default arguments leave out "--uitesting", so banners are allowed unless a test passes
    // its own list.
    explicit CoordinatorHarness(QStringList arguments = {QStringLiteral("zenquil")})
    {
        auto backend = std::make_unique<FakeNotificationBackend>();
        // Taken before ownership moves into the coordinator, and usable for as long as the
        // coordinator lives.
        fake = backend.get();
        DesktopNotificationCoordinator::Options options;
        options.launchArguments = std::move(arguments);
        // Time stands still until a test assigns elapsed. The lambda holds this harness's address,
        // so a harness must stay where it was built, which is why the lifetime test constructs one
        // in place.
        options.clock = [this] { return start + elapsed; };
        coordinator = std::make_shared<DesktopNotificationCoordinator>(std::move(backend), options);
        coordinator->setAppState(&state);
        coordinator->setAppSettings(&settings);
        // Notes for each raise whether the coordinator says it is handling a response at that
        // moment. The flag is down again afterwards, so it can be seen only from in here.
        coordinator->setMainWindowRaiser([this](const QByteArray& activationToken) {
            raisedWhileHandling << coordinator->isHandlingNotificationResponse();
            raisedWithTokens << activationToken;
        });
        // From here on the workspace's own notification calls reach this coordinator. Tests in
        // which focusing a pane withdraws its banner depend on it.
        services_.emplace(WorkspaceServices::Set{.notifications = coordinator});

        state.setTabs({alpha, beta});
        state.setActiveTabID(alpha->id());
        state.setActivePaneID(one->id());
        // Capture starts after the workspace is set up and from an empty list, so eventCount()
        // begins at zero for the test.
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    // The body runs before any member is destroyed, so the override is dropped while the
    // coordinator, the state and the panes are still whole. The recorder is process-wide and has
    // to be left empty for the next test.
    ~CoordinatorHarness()
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        services_.reset();
    }

    // With the fake answering at once, the request is in fake->added when this returns. With
    // holdAdds or settingsGate set it is not there yet.
    void attention(const Pane& pane, const Tab& tab, Source source, const QString& reason)
    {
        coordinator->postPaneAttentionIfNeeded(pane.id(), pane.name(), tab.id(), tab.name(), reason, source);
    }

    // Keeps the recorded order, so last() is the newest match. Callers often use value(0), which
    // gives an empty event instead of crashing when nothing was recorded.
    QList<Event> events(const QString& name) const
    {
        QList<Event> out;
        for (const Event& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == name)
                out << e;
        }
        return out;
    }
    // Counts events of every name, which lets a test show that a step recorded nothing at all.
    qsizetype eventCount() const { return TracingService::shared().recordedEventsForTesting().size(); }

    // Clicks are handled on a later turn of the event loop.
    void settle() { QCoreApplication::processEvents(); }

    // Members are destroyed from the bottom up, so what the coordinator points to, the state, the
    // settings and the clock values, is declared above it and outlives it.
    testing::ScopedTestHome home;
    AppState state;
    AppSettings settings;
    std::shared_ptr<Tab> alpha = Tab::create(Uuid::create(), QStringLiteral("Alpha"), QStringLiteral("/src/a"));
    std::shared_ptr<Pane> one = addNamedPane(alpha, QStringLiteral("one"));
    std::shared_ptr<Pane> two = addNamedPane(alpha, QStringLiteral("two"));
    std::shared_ptr<Tab> beta = Tab::create(Uuid::create(), QStringLiteral("Beta"), QStringLiteral("/src/b"));
    std::shared_ptr<Pane> three = addNamedPane(beta, QStringLiteral("three"));

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // The time since start, not since the last event: assigning 10 s and later 12 s moves the
    // clock by two seconds.
    std::chrono::milliseconds elapsed{0};
    // Not owned; the coordinator holds the back end. Do not use it after the coordinator has gone.
    FakeNotificationBackend* fake = nullptr;
    std::shared_ptr<DesktopNotificationCoordinator> coordinator;
    // Gets one entry per raise, so its size is also the number of raises. raisedWithTokens runs
    // parallel to it.
    QList<bool> raisedWhileHandling;
    QList<QByteArray> raisedWithTokens;

private:
    // Declared last, so that it would also be the first member to go.
    std::optional<WorkspaceServices::ScopedOverride> services_;
};

// Deriving from the harness lets a test body use its members directly. The parameterised tests
// build a harness themselves, because the gate cases need different launch arguments.
class CoordinatorTest : public ::testing::Test, public CoordinatorHarness {};

// --- Gates -------------------------------------------------------------------------------

struct GateCase {
    const char* name;
    bool hasSettings;
    bool bannersEnabled;
    QStringList arguments;
    // What the fake reports as the service's permission and alert settings.
    NotificationSettings service;
    // Posting and removing are separate answers, because some gates stop new banners but still let
    // old ones be withdrawn.
    bool posts;
    bool removes;
};

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, DecidesWhatIsShownRemovedAndAsked)
{
    const GateCase& c = GetParam();
    CoordinatorHarness f(c.arguments);
    // The fake's answer must be in place before the first post, since the decision to show a
    // banner rests on it.
    f.fake->currentSettings = c.service;
    f.settings.setIsMacOSBannerNotificationsEnabled(c.bannersEnabled);
    if (!c.hasSettings)
        f.coordinator->setAppSettings(nullptr);

    // One banner of each kind is posted, so a case that allows them expects three requests and one
    // that does not expects none.
    f.attention(*f.two, *f.alpha, Source::ClaudeNotification, QStringLiteral("Needs input"));
    f.coordinator->postPRMergedBannerIfNeeded(f.two->id(), f.two->name(), f.alpha->id(), f.alpha->name(), 7,
                                              QStringLiteral("Fix"));
    f.coordinator->postPRClosedBannerIfNeeded(f.two->id(), f.two->name(), f.alpha->id(), f.alpha->name(), 8,
                                              QStringLiteral("Drop"));
    EXPECT_EQ(f.fake->added.size(), c.posts ? 3 : 0);
    if (!c.posts) {
        EXPECT_EQ(f.eventCount(), 0) << "nothing recorded when nothing is shown";
    }

    f.coordinator->removeDeliveredNotifications(f.two->id());
    EXPECT_FALSE(f.coordinator->outstandingForTesting(f.two->id())) << "outstanding goes before any gate";
    // One removal call carries all three of the pane's identifiers, so the count is one and not
    // three.
    EXPECT_EQ(f.fake->removed.size(), c.removes ? 1 : 0);

    // Replaces the case's own permission, so that whether the user is asked depends on the
    // settings, the switch and the launch argument alone. The "Denied" case therefore asks here,
    // although it neither posted nor removed anything.
    f.fake->currentSettings.authorization = NotificationAuthorization::NotDetermined;
    startDetached(f.coordinator->requestAuthorizationIfNeeded());
    // For "BannersOff" this is false even though that case removes banners: withdrawing is still
    // wanted there, but asking for permission is not. The service probe sits behind the same gate
    // as the question.
    const bool asks = c.hasSettings && c.bannersEnabled && !c.arguments.contains(QStringLiteral("--uitesting"));
    EXPECT_EQ(f.fake->probes, asks ? 1 : 0);
    EXPECT_EQ(f.fake->authorizationRequests, asks ? 1 : 0);
}

// The second value says whether alerts are on. With it off nothing is shown, but withdrawal still
// works, as the "AlertsOff" case expects.
const NotificationSettings kAuthorized{NotificationAuthorization::Authorized, true};

// The last two flags of a row are the expected posting and removal. Permission has to be exactly
// Authorized for either to happen, so "Provisional" behaves like "Denied". The name function
// labels each case in the test output, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GateTest,
    ::testing::Values(
        GateCase{"Allowed", true, true, {QStringLiteral("zenquil")}, kAuthorized, true, true},
        GateCase{"NoSettings", false, true, {QStringLiteral("zenquil")}, kAuthorized, false, false},
        // Turning banners off still withdraws what was shown.
        GateCase{"BannersOff", true, false, {QStringLiteral("zenquil")}, kAuthorized, false, true},
        GateCase{"UITesting", true, true, {QStringLiteral("zenquil"), QStringLiteral("--uitesting")}, kAuthorized,
                 false, false},
        // Only the exact argument counts.
        GateCase{"SkipRestoreIsNotUITesting", true, true,
                 {QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore")}, kAuthorized, true, true},
        GateCase{"Denied", true, true, {QStringLiteral("zenquil")}, {NotificationAuthorization::Denied, true}, false,
                 false},
        GateCase{"Provisional", true, true, {QStringLiteral("zenquil")},
                 {NotificationAuthorization::Provisional, true}, false, false},
        GateCase{"AlertsOff", true, true, {QStringLiteral("zenquil")}, {NotificationAuthorization::Authorized, false},
                 false, true}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// --- Folding -----------------------------------------------------------------------------

struct Step {
    // Seconds since the harness was built, not since the previous step.
    int atSeconds;
    Source source;
    const char* reason;
    bool removeFirst; // the user attends to the pane just before this event
    // The expected text as handed to the back end, with percent signs doubled.
    const char* body;
    // Also fixes the event's "coalesced" attribute, which is expected to be its exact opposite.
    bool sounds;
};

struct FoldingCase {
    const char* name;
    // The steps run in order on one harness, so each sees the banner and the chime time that the
    // earlier ones left behind.
    QList<Step> steps;
};

class FoldingTest : public ::testing::TestWithParam<FoldingCase> {};

TEST_P(FoldingTest, DecidesTextAndSound)
{
    CoordinatorHarness f;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(step.reason);
        f.elapsed = std::chrono::seconds(step.atSeconds);
        if (step.removeFirst)
            f.coordinator->removeDeliveredNotifications(f.two->id());
        // Every event must send one request, even a folded one. Folding changes the text and the
        // sound; it does not hold the banner back.
        const qsizetype before = f.fake->added.size();
        f.attention(*f.two, *f.alpha, step.source, QString::fromUtf8(step.reason));
        ASSERT_EQ(f.fake->added.size(), before + 1);
        const NotificationRequest& shown = f.fake->added.last();
        EXPECT_EQ(shown.body, QString::fromUtf8(step.body));
        EXPECT_EQ(shown.playsSound, step.sounds);
        const Event posted = f.events(QStringLiteral("notification.pane_attention.posted")).last();
        // A silent banner counts as coalesced even if it is new on screen, as in the case where
        // the user attended and the next event came four seconds later.
        EXPECT_EQ(posted.attributes.value(QStringLiteral("coalesced")), step.sounds ? "false" : "true");
        // The event carries the reason with the doubling undone: "5%%%% left" in the banner is
        // "5%% left" here.
        EXPECT_EQ(posted.attributes.value(QStringLiteral("reason")), QString::fromUtf8(step.body).replace("%%", "%"));
    }
}

// A banner is silent while an earlier one is outstanding, however old that is, and also when the
// last chime is too recent: after attending, four seconds is too soon and ten is enough.
// ClaudeStop and CursorStop count as generic, so "Finished" leaves "Allow Bash?" in place, while
// OpenCodeStop brings its own text and replaces what was there. Every percent sign is doubled,
// even in text that already has pairs, so "5%%" becomes "5%%%%".
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldingTest,
    ::testing::Values(
        FoldingCase{"SecondEventWhileShownIsSilent",
                    {{0, Source::RawBell, "Bell", false, "Bell", true},
                     {3, Source::ClaudeNotification, "Needs input", false, "Needs input", false}}},
        // Even long after the chime: a banner is still shown.
        FoldingCase{"StillShownStaysSilentLater",
                    {{0, Source::RawBell, "Bell", false, "Bell", true},
                     {60, Source::RawBell, "Bell again", false, "Bell again", false}}},
        FoldingCase{"AfterAttendingTenSecondsLaterSounds",
                    {{0, Source::RawBell, "Bell", false, "Bell", true},
                     {10, Source::RawBell, "Again", true, "Again", true}}},
        FoldingCase{"AfterAttendingFourSecondsLaterIsSilent",
                    {{0, Source::RawBell, "Bell", false, "Bell", true},
                     {4, Source::RawBell, "Again", true, "Again", false}}},
        FoldingCase{"GenericStopKeepsSpecificText",
                    {{0, Source::ClaudePermissionRequest, "Allow Bash?", false, "Allow Bash?", true},
                     {1, Source::ClaudeStop, "Finished", false, "Allow Bash?", false},
                     {2, Source::CursorStop, "Done", false, "Allow Bash?", false}}},
        FoldingCase{"SpecificReplacesGeneric",
                    {{0, Source::ClaudeStop, "Finished", false, "Finished", true},
                     {1, Source::ClaudePermissionRequest, "Allow Bash?", false, "Allow Bash?", false},
                     {2, Source::ClaudeStop, "Finished", false, "Allow Bash?", false}}},
        FoldingCase{"OpenCodeStopIsSpecific",
                    {{0, Source::OpenCodePermissionRequest, "Allow edit?", false, "Allow edit?", true},
                     {1, Source::OpenCodeStop, "Session idle", false, "Session idle", false}}},
        FoldingCase{"PercentIsDoubled",
                    {{0, Source::Osc777, "Build 100% done, 5%% left", false, "Build 100%% done, 5%%%% left", true}}}),
    [](const ::testing::TestParamInfo<FoldingCase>& info) { return std::string(info.param.name); });

TEST_F(CoordinatorTest, AttentionBannerCarriesItsPaneAndTab)
{
    attention(*two, *alpha, Source::ClaudeNotification, QStringLiteral("Needs input"));
    ASSERT_EQ(fake->added.size(), 1);
    const NotificationRequest& shown = fake->added.first();
    // Built from the pane's id alone, so a later attention banner for the same pane has the same
    // identifier and takes this one's place.
    EXPECT_EQ(shown.identifier, QStringLiteral("pane-") + Uuid::format(two->id()));
    EXPECT_EQ(shown.title, QStringLiteral("Alpha"));
    EXPECT_EQ(shown.subtitle, QStringLiteral("two"));
    // The last field is the kind. It is empty for attention banners, and a click on one is then
    // traced as "attention".
    EXPECT_EQ(shown.userInfo, (NotificationUserInfo{Uuid::format(two->id()), Uuid::format(alpha->id()), std::nullopt}));

    const Event posted = events(QStringLiteral("notification.pane_attention.posted")).value(0);
    // The whole map is compared, so an extra attribute fails the test as much as a missing one.
    EXPECT_EQ(posted.attributes, (SpanAttributes{
                                     {QStringLiteral("pane.id"), Uuid::format(two->id())},
                                     {QStringLiteral("pane.name"), QStringLiteral("two")},
                                     {QStringLiteral("tab.id"), Uuid::format(alpha->id())},
                                     {QStringLiteral("tab.name"), QStringLiteral("Alpha")},
                                     {QStringLiteral("reason"), QStringLiteral("Needs input")},
                                     {QStringLiteral("source"), QStringLiteral("claude_notification")},
                                     {QStringLiteral("result"), QStringLiteral("posted")},
                                     {QStringLiteral("coalesced"), QStringLiteral("false")},
                                 }));
}

TEST_F(CoordinatorTest, RefusedBannerIsRecordedAndChangesNothing)
{
    // The error name is 36 characters plus 200, so 236 in all. The traced domain below has to be
    // cut to 128.
    fake->refusal = NotificationError{QStringLiteral("org.freedesktop.Notifications.Error.") + QString(200, 'x'), 3};
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    coordinator->postPRClosedBannerIfNeeded(two->id(), two->name(), alpha->id(), alpha->name(), 4, QStringLiteral("T"));

    const Event skipped = events(QStringLiteral("notification.pane_attention.skipped")).value(0);
    EXPECT_EQ(skipped.attributes.value(QStringLiteral("result")), QStringLiteral("schedule_error"));
    EXPECT_EQ(skipped.attributes.value(QStringLiteral("error.code")), QStringLiteral("3"));
    EXPECT_EQ(skipped.attributes.value(QStringLiteral("error.domain")).size(), 128);
    EXPECT_EQ(skipped.attributes.value(QStringLiteral("pane.name")), QStringLiteral("two"));
    EXPECT_EQ(events(QStringLiteral("notification.pr_closed.skipped")).size(), 1);
    EXPECT_TRUE(events(QStringLiteral("notification.pane_attention.posted")).isEmpty());
    // A refused banner must leave neither an outstanding record nor a chime time. Either one would
    // silence the next event.
    EXPECT_FALSE(coordinator->outstandingForTesting(two->id()));
    EXPECT_FALSE(coordinator->hasLastChimeForTesting(two->id()));

    // Nothing was believed shown: the next one is accepted and sounds.
    fake->refusal.reset();
    // One second is well inside the quiet time after a chime, so a sound here shows that the
    // refused attempt was not counted as one.
    elapsed = 1s;
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    EXPECT_TRUE(fake->added.last().playsSound);
}

TEST_F(CoordinatorTest, PullRequestBannersAlwaysSoundAndLeaveAttentionAlone)
{
    // Leaves an attention banner outstanding and its chime fresh, which would silence another
    // attention event at this moment. The pull request banners below must sound all the same.
    attention(*two, *alpha, Source::ClaudePermissionRequest, QStringLiteral("Allow?"));
    coordinator->postPRMergedBannerIfNeeded(two->id(), two->name(), alpha->id(), alpha->name(), 42,
                                            QStringLiteral("Cut 50% of <latency>"));
    coordinator->postPRClosedBannerIfNeeded(two->id(), two->name(), alpha->id(), alpha->name(), 43,
                                            QStringLiteral("Abandon"));
    ASSERT_EQ(fake->added.size(), 3);
    const NotificationRequest& merged = fake->added.at(1);
    EXPECT_EQ(merged.identifier, QStringLiteral("pr-merged-") + Uuid::format(two->id()));
    // The coordinator doubles the percent sign but leaves the angle brackets alone. Escaping
    // markup is up to the back end, which knows whether the server reads it.
    EXPECT_EQ(merged.body, QStringLiteral("PR #42 merged: Cut 50%% of <latency>"));
    EXPECT_TRUE(merged.playsSound);
    // The kind travels with the banner, so that a click on it can ask for the matching prompt.
    EXPECT_EQ(merged.userInfo.kind, QStringLiteral("prMerged"));
    const NotificationRequest& closed = fake->added.at(2);
    EXPECT_EQ(closed.identifier, QStringLiteral("pr-closed-") + Uuid::format(two->id()));
    EXPECT_EQ(closed.body, QStringLiteral("PR #43 closed: Abandon"));
    EXPECT_EQ(closed.userInfo.kind, QStringLiteral("prClosed"));
    EXPECT_EQ(fake->shown.size(), 3) << "three identifiers, none replacing another";

    // Tracing gets the title as it was given, with a single percent sign.
    EXPECT_EQ(events(QStringLiteral("notification.pr_merged.posted")).value(0).attributes.value(QStringLiteral("pr.title")),
              QStringLiteral("Cut 50% of <latency>"));
    EXPECT_EQ(events(QStringLiteral("notification.pr_closed.posted")).size(), 1);
    // The pane's record still holds the permission text, so neither pull request banner took its
    // place.
    EXPECT_EQ(coordinator->outstandingForTesting(two->id()),
              (DesktopNotificationCoordinator::Outstanding{QStringLiteral("Allow?"), true}));
}

TEST_F(CoordinatorTest, RemovalWithdrawsAllThreeAndKeepsTheChimeTime)
{
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    // Taken after the post, so that the later comparison covers the removal alone.
    const qsizetype recorded = eventCount();
    coordinator->removeDeliveredNotifications(two->id());
    ASSERT_EQ(fake->removed.size(), 1);
    const QString id = Uuid::format(two->id());
    // The pull request identifiers are included although no such banner was posted here.
    EXPECT_EQ(fake->removed.first(), (QStringList{QStringLiteral("pane-") + id, QStringLiteral("pr-merged-") + id,
                                                  QStringLiteral("pr-closed-") + id}));
    EXPECT_EQ(eventCount(), recorded) << "removal records nothing";
    EXPECT_FALSE(coordinator->outstandingForTesting(two->id()));

    // Removal cleared the outstanding record but kept the chime time, and two seconds later that
    // alone is enough to silence the new banner.
    elapsed = 2s;
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    EXPECT_FALSE(fake->added.last().playsSound) << "the last chime is still recent";
}

// Typing asks for removal on every key: when the service shows nothing for the pane, no
// task starts and the service is not even asked for its settings.
TEST_F(CoordinatorTest, RemovalStartsNothingWhenTheServiceShowsNothingForThePane)
{
    // Leaves an outstanding record, so the first round below has something to clear.
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    const QString id = Uuid::format(two->id());
    const QStringList identifiers{QStringLiteral("pane-") + id, QStringLiteral("pr-merged-") + id,
                                  QStringLiteral("pr-closed-") + id};
    struct Case {
        const char* name;
        bool shown;
        int removals;
        int settingsAsked;
    };
    // The two numbers are running totals, as neither counter is reset between rounds. The second
    // row raises both to 1 and the third leaves them there.
    const Case cases[] = {{"nothing shown", false, 0, 0}, {"a banner shown", true, 1, 1}, {"nothing again", false, 1, 1}};
    // The post above has already asked for the settings, so the count is measured from here.
    const int settingsBefore = *fake->settingsAnswered;
    for (const Case& c : cases) {
        // Sets the fake's answer directly, whatever it has really been given to show.
        fake->mayHaveDeliveredAnswer = c.shown;
        fake->mayHaveDeliveredAsked.clear();
        coordinator->removeDeliveredNotifications(two->id());
        // Gives a task that was wrongly started the chance to run and be counted.
        settle();
        EXPECT_FALSE(coordinator->outstandingForTesting(two->id())) << c.name << ": outstanding goes either way";
        // The service is asked once, about all three identifiers together.
        EXPECT_EQ(fake->mayHaveDeliveredAsked, QList<QStringList>{identifiers}) << c.name;
        EXPECT_EQ(fake->removed.size(), c.removals) << c.name;
        EXPECT_EQ(*fake->settingsAnswered - settingsBefore, c.settingsAsked) << c.name;
    }
}

TEST_F(CoordinatorTest, ForgettingDiffersFromRemoving)
{
    attention(*two, *alpha, Source::ClaudePermissionRequest, QStringLiteral("Allow?"));
    // Clears what is outstanding and keeps the chime time, so an event soon afterwards would still
    // be silent.
    coordinator->forgetOutstandingAttention(two->id());
    EXPECT_FALSE(coordinator->outstandingForTesting(two->id()));
    EXPECT_TRUE(coordinator->hasLastChimeForTesting(two->id()));
    EXPECT_TRUE(fake->removed.isEmpty()) << "forgetting withdraws nothing";

    attention(*two, *alpha, Source::ClaudePermissionRequest, QStringLiteral("Allow?"));
    // Clears the chime time as well, which is the difference between the two calls. Neither one
    // withdraws a banner from the service.
    coordinator->forgetPane(two->id());
    EXPECT_FALSE(coordinator->outstandingForTesting(two->id()));
    EXPECT_FALSE(coordinator->hasLastChimeForTesting(two->id()));
    EXPECT_TRUE(fake->removed.isEmpty());

    // At one second a remembered chime would have kept this banner silent.
    elapsed = 1s;
    attention(*two, *alpha, Source::RawBell, QStringLiteral("Bell"));
    EXPECT_TRUE(fake->added.last().playsSound) << "a forgotten pane starts afresh";
}

TEST_F(CoordinatorTest, AttendingWhileTheServiceAnswersLeavesNothingOutstanding)
{
    // The service's answer is held back, so that the removal falls between the request and its
    // reply.
    fake->holdAdds = true;
    attention(*two, *alpha, Source::ClaudePermissionRequest, QStringLiteral("Allow?"));
    coordinator->removeDeliveredNotifications(two->id());
    fake->release();
    settle();
    EXPECT_EQ(fake->added.size(), 1);
    // The late answer must not mark the banner as outstanding again, because the user has already
    // attended to the pane.
    EXPECT_FALSE(coordinator->outstandingForTesting(two->id()));
    // The service did accept the banner, so the post is recorded all the same.
    EXPECT_EQ(events(QStringLiteral("notification.pane_attention.posted")).size(), 1);
}

TEST_F(CoordinatorTest, AFloodWhileTheServiceAnswersWaitsAsOneBannerPerPane)
{
    fake->holdAdds = true;
    // Both panes take turns, so 4000 events arrive while no answer comes back. One pane's flood
    // must neither grow a queue nor hold up the other pane.
    for (int i = 0; i < 2000; ++i) {
        attention(*two, *alpha, Source::Osc777, QStringLiteral("step %1").arg(i));
        attention(*three, *beta, Source::RawBell, QStringLiteral("Bell"));
    }
    // One call out per pane; behind it only the latest event of each.
    fake->release();
    settle();
    // Each release() lets through what is held at that moment. The total therefore goes from 2,
    // the first event of each pane, to 4 with the latest of each, and then stays at 4.
    EXPECT_EQ(fake->added.size(), 2);
    fake->release();
    settle();
    ASSERT_EQ(fake->added.size(), 4);
    EXPECT_EQ(fake->added[2].body, QStringLiteral("step 1999"));
    EXPECT_FALSE(fake->added[2].playsSound) << "the first banner is still shown";
    EXPECT_EQ(fake->added[3].body, QStringLiteral("Bell"));
    fake->release();
    settle();
    EXPECT_EQ(fake->added.size(), 4) << "nothing else was waiting";
    // Events that were overwritten while waiting leave no trace: four are recorded out of 4000.
    EXPECT_EQ(events(QStringLiteral("notification.pane_attention.posted")).size(), 4);

    // The next event goes out at once again.
    fake->holdAdds = false;
    attention(*two, *alpha, Source::Osc777, QStringLiteral("later"));
    ASSERT_EQ(fake->added.size(), 5);
    EXPECT_EQ(fake->added.last().body, QStringLiteral("later"));
}

TEST_F(CoordinatorTest, AttendingToAPaneDropsTheBannerWaitingForIt)
{
    // Removing and forgetting a pane must both drop the waiting banner, so the same steps run once
    // for each.
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgotten" : "removed");
        fake->holdAdds = true;
        // The harness is shared by both rounds, so the first round's banner is cleared away before
        // the count.
        fake->added.clear();
        attention(*two, *alpha, Source::Osc777, QStringLiteral("first"));
        // Waits behind "first", whose call is already out. This is the one that attending to the
        // pane has to drop.
        attention(*two, *alpha, Source::Osc777, QStringLiteral("second"));
        if (forget)
            coordinator->forgetPane(two->id());
        else
            coordinator->removeDeliveredNotifications(two->id());
        fake->release();
        settle();
        // Released a second time so that "second", had it been kept, would come through and be
        // counted.
        fake->release();
        settle();
        ASSERT_EQ(fake->added.size(), 1);
        EXPECT_EQ(fake->added[0].body, QStringLiteral("first"));
    }
}

// --- Clicks ------------------------------------------------------------------------------

TEST_F(CoordinatorTest, ClickOnAttentionBannerFocusesItsPane)
{
    // Pane "three" is in the tab that is not selected, so the click has to change both the tab and
    // the pane.
    attention(*three, *beta, Source::RawBell, QStringLiteral("Bell"));
    fake->removed.clear();
    fake->click(QStringLiteral("pane-") + Uuid::format(three->id()), "launcher-token-1");
    EXPECT_NE(state.activePaneID(), three->id()) << "handled on a later turn, outside the service's signal";
    settle();

    EXPECT_EQ(state.activeTabID(), beta->id());
    EXPECT_EQ(state.activePaneID(), three->id());
    // One raise, and it happened while the coordinator reported that it was handling a response.
    EXPECT_EQ(raisedWhileHandling, QList<bool>{true});
    // The click's token goes to the window's activation.
    EXPECT_EQ(raisedWithTokens, QList<QByteArray>{"launcher-token-1"});
    EXPECT_FALSE(coordinator->isHandlingNotificationResponse());
    EXPECT_FALSE(coordinator->outstandingForTesting(three->id()));
    // The click code is not the one thing at work here: changing the focus reaches the coordinator
    // through the workspace's notification service, and that withdraws the banner.
    EXPECT_FALSE(fake->shown.contains(QStringLiteral("pane-") + Uuid::format(three->id())))
        << "focusing the pane withdraws its banner";

    const Event navigation = events(QStringLiteral("notification.response.navigation")).value(0);
    EXPECT_EQ(navigation.attributes, (SpanAttributes{
                                         {QStringLiteral("pane.id"), Uuid::format(three->id())},
                                         {QStringLiteral("tab.id"), Uuid::format(beta->id())},
                                         {QStringLiteral("pane.name"), QStringLiteral("three")},
                                         {QStringLiteral("tab.name"), QStringLiteral("Beta")},
                                         {QStringLiteral("notification.kind"), QStringLiteral("attention")},
                                         {QStringLiteral("result"), QStringLiteral("navigated")},
                                     }));
}

TEST_F(CoordinatorTest, ClickOnPullRequestBannerAsksForThePrompt)
{
    // The signal comes from a process-wide object, so the spy is set up before the click and
    // counts from there.
    QSignalSpy prompts(&AppEvents::shared(), &AppEvents::prResolutionActionRequested);
    coordinator->postPRClosedBannerIfNeeded(two->id(), two->name(), alpha->id(), alpha->name(), 9, QStringLiteral("X"));
    fake->click(QStringLiteral("pr-closed-") + Uuid::format(two->id()));
    settle();

    EXPECT_EQ(state.activePaneID(), two->id());
    ASSERT_EQ(prompts.size(), 1);
    // The signal carries a single map, which is why the first argument of the first emission is
    // read.
    EXPECT_EQ(prompts.first().first().toMap(), (QVariantMap{
                                                   {QStringLiteral("paneID"), Uuid::format(two->id())},
                                                   {QStringLiteral("tabID"), Uuid::format(alpha->id())},
                                                   {QStringLiteral("kind"), QStringLiteral("prClosed")},
                                               }));
    EXPECT_EQ(events(QStringLiteral("notification.response.navigation")).value(0).attributes.value(
                  QStringLiteral("notification.kind")),
              QStringLiteral("prClosed"));
}

// One click whose context is incomplete, malformed or has no workspace to land in, together with
// the result to be traced.
struct ClickCase {
    const char* name;
    std::optional<QString> paneID;
    std::optional<QString> tabID;
    bool dropWorkspace;
    const char* result;
    // Whether the window still comes forward. A click with a missing id does not raise it; one
    // with both ids present does, even if they lead nowhere.
    bool raises;
};

class ClickContextTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickContextTest, ReportsWhyNothingWasFocused)
{
    const ClickCase& c = GetParam();
    CoordinatorHarness f;
    QSignalSpy prompts(&AppEvents::shared(), &AppEvents::prResolutionActionRequested);
    if (c.dropWorkspace)
        f.coordinator->setAppState(nullptr);
    // Kept for comparison, since the focus must be the same after a click that cannot be resolved.
    const std::optional<QUuid> before = f.state.activePaneID();
    // The kind is that of a pull request banner, so a prompt wrongly requested would be caught by
    // the spy.
    f.fake->clickWith({c.paneID, c.tabID, QStringLiteral("prMerged")});
    f.settle();

    EXPECT_EQ(f.state.activePaneID(), before);
    EXPECT_EQ(prompts.size(), 0);
    EXPECT_EQ(f.raisedWhileHandling.size(), c.raises ? 1 : 0);
    const QList<Event> navigation = f.events(QStringLiteral("notification.response.navigation"));
    ASSERT_EQ(navigation.size(), 1);
    EXPECT_EQ(navigation.first().attributes.value(QStringLiteral("result")), QString::fromUtf8(c.result));
    if (!c.raises) {
        EXPECT_EQ(navigation.first().attributes.size(), 1) << "only the result without context";
    }
}

// Parses as an id but belongs to no pane or tab here, as those get fresh ones from Uuid::create().
const QString kSomeID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// QUuid itself would accept the form in braces, yet it counts as invalid here, so ids have to be
// in the plain form that Uuid::format() writes. In "WorkspaceGone" both ids parse, and it is the
// cleared state that ends the click.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickContextTest,
    ::testing::Values(ClickCase{"NoPane", std::nullopt, kSomeID, false, "missing_context", false},
                      ClickCase{"NoTab", kSomeID, std::nullopt, false, "missing_context", false},
                      ClickCase{"Unparsable", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), kSomeID, false,
                                "invalid_context", true},
                      ClickCase{"WorkspaceGone", kSomeID, kSomeID, true, "state_unavailable", true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// --- Permission --------------------------------------------------------------------------

TEST_F(CoordinatorTest, PermissionStepRecordsTheServiceAndAsksOnlyWhenUndecided)
{
    fake->info.available = true;
    fake->info.name = QStringLiteral("dunst");
    fake->info.vendor = QStringLiteral("knopwob");
    fake->info.version = QStringLiteral("1.9.0");
    fake->info.specVersion = QStringLiteral("1.2");
    fake->info.capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    // The fake answers at once, so the whole step is over when this returns and the checks need no
    // wait.
    startDetached(coordinator->requestAuthorizationIfNeeded());
    // The service is probed and recorded even when the permission is already settled; only the
    // question is left out.
    EXPECT_EQ(fake->authorizationRequests, 0) << "already decided";
    EXPECT_TRUE(events(QStringLiteral("notification.auth.requested")).isEmpty());
    EXPECT_EQ(events(QStringLiteral("notification.service.probed")).value(0).attributes,
              (SpanAttributes{
                  {QStringLiteral("result"), QStringLiteral("available")},
                  {QStringLiteral("server.name"), QStringLiteral("dunst")},
                  {QStringLiteral("server.vendor"), QStringLiteral("knopwob")},
                  {QStringLiteral("server.version"), QStringLiteral("1.9.0")},
                  {QStringLiteral("server.spec_version"), QStringLiteral("1.2")},
                  {QStringLiteral("capabilities"), QStringLiteral("actions,body")},
              }));

    struct Answer {
        bool granted;
        QString failure; // the service's error name, empty when it answered
        SpanAttributes attributes;
    };
    const QList<Answer> answers{
        {true, {}, {{QStringLiteral("result"), QStringLiteral("authorized")}}},
        {false, {}, {{QStringLiteral("result"), QStringLiteral("denied")}}},
        {false, QStringLiteral("Failed"),
         {{QStringLiteral("result"), QStringLiteral("request_error")},
          {QStringLiteral("error.domain"), QStringLiteral("Failed")},
          {QStringLiteral("error.code"), QStringLiteral("5")}}},
    };
    for (const Answer& a : answers) {
        // Cleared in each round, so that value(0) below is this round's event and not the first
        // one's.
        TracingService::shared().setRecordedEventsForTesting({});
        // Set again each time, because a question is put only while the permission is undecided.
        fake->currentSettings.authorization = NotificationAuthorization::NotDetermined;
        fake->answer.granted = a.granted;
        fake->answer.error.reset();
        // An error takes precedence over the answer: the third row is traced as "request_error"
        // with its name and code, not as "denied".
        if (!a.failure.isEmpty())
            fake->answer.error = NotificationError{a.failure, 5};
        startDetached(coordinator->requestAuthorizationIfNeeded());
        EXPECT_EQ(events(QStringLiteral("notification.auth.requested")).value(0).attributes, a.attributes);
    }
    // One question for each row, and none from the call at the top, where the permission was
    // already decided.
    EXPECT_EQ(fake->authorizationRequests, 3);
}

TEST_F(CoordinatorTest, PermissionStepRecordsAMissingService)
{
    // With the service unavailable the event carries the result and the reason, and none of the
    // server fields.
    fake->info.unavailableReason = QStringLiteral("no_session_bus");
    startDetached(coordinator->requestAuthorizationIfNeeded());
    EXPECT_EQ(events(QStringLiteral("notification.service.probed")).value(0).attributes,
              (SpanAttributes{{QStringLiteral("result"), QStringLiteral("unavailable")},
                              {QStringLiteral("reason"), QStringLiteral("no_session_bus")}}));
}

// --- Lifetime ----------------------------------------------------------------------------

TEST(CoordinatorLifetimeTest, ACoordinatorGoneWhileTheServiceAnswersTouchesNothingWhenTheAnswerComes)
{
    // Used as a gate: the fake holds back its settings until this is cancelled.
    CancelToken answer;
    std::shared_ptr<int> answered;
    // Optional, so that the harness can be destroyed in the middle of the test.
    std::optional<CoordinatorHarness> harness(std::in_place);
    harness->fake->settingsGate = answer;
    // Shares ownership of the counter, so it can still be read after the fake has gone.
    answered = harness->fake->settingsAnswered;
    // A delivery and a withdrawal, both waiting for the service's settings.
    harness->attention(*harness->two, *harness->alpha, Source::ClaudePermissionRequest, QStringLiteral("Allow?"));
    // Uses the other pane, so this withdrawal waits on its own and has nothing to do with the
    // delivery for "two".
    harness->coordinator->removeDeliveredNotifications(harness->one->id());
    // Destroys the coordinator while both tasks are still waiting for the settings.
    harness.reset();

    answer.cancel();
    // Two answers are due, one for the delivery and one for the withdrawal. Without this check the
    // test could pass with neither task ever resuming.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return *answered == 2; })) << "the service never answered";
    // Lets whatever follows the answers run to its end. A task that still reached for the
    // destroyed coordinator would do so here.
    ASSERT_TRUE(testing::finishQueuedTurns(2));
}

} // namespace
} // namespace zenquil
