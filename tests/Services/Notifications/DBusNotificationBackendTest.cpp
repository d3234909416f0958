/*
 * Runs the D-Bus notification back end against a fake server on a private session bus and checks
 * both what reaches the server and what comes back. An event posted through attention() goes to
 * the coordinator, which hands a banner to the back end; the test then polls the server's record
 * or the back end's own ids, because replies arrive through the event loop. Server signals travel
 * the other way and show up as focus changes, window raises or tracing events. A fixture test
 * calls start() before it touches the coordinator, and serve() before it expects a banner to
 * arrive. The plain tests at the end do without a server.
 */
#include "Services/Notifications/DBusNotificationBackend.h"

#include "FakeNotificationServer.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Services/Notifications/DesktopNotificationCoordinator.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "support/QueuedTurns.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace zenquil {
namespace {

using testing::FakeNotificationServer;
using testing::PrivateSessionBus;
using Event = TracingService::RecordedEvent;

// A false result means the time ran out. Tests that go on to index a list wrap the call in
// ASSERT_TRUE, so that they stop instead of reading past its end.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return zenquil::testing::waitForCondition(done, timeoutMs);
}

// The link is made in both directions: the creation data tells the pane its tab, and appendPane()
// puts the pane in the tab's list.
std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const QString& name)
{
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = name;
    creation.tab = tab;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    tab->appendPane(pane);
    return pane;
}

// Filters the process-wide recorder and keeps its order, so first() is the oldest match. SetUp()
// empties that recorder, which is why the counts cover the current test alone.
QList<Event> eventsNamed(const QString& name)
{
    QList<Event> out;
    for (const Event& e : TracingService::shared().recordedEventsForTesting()) {
        if (e.name == name)
            out << e;
    }
    return out;
}

// A private bus with a fake notification server on one connection, the application on
// another and a stranger on a third. The workspace has tabs "Alpha" (panes "one", "two") and
// "Beta" (pane "three") and routes its notification calls to the coordinator under test.
class DBusNotificationTest : public ::testing::Test {
protected:
    // The bus has to run before the three connections can be made. The tracing record is cleared
    // last, so that nothing the workspace setup may have recorded is counted by a test.
    void SetUp() override
    {
        bus = std::make_unique<PrivateSessionBus>(home.runtimeDir());
        ASSERT_FALSE(bus->address().isEmpty()) << bus->error().toStdString();
        serverConnection.emplace(bus->connect(QStringLiteral("server")));
        client.emplace(bus->connect(QStringLiteral("client")));
        stranger.emplace(bus->connect(QStringLiteral("stranger")));
        ASSERT_TRUE(client->isConnected() && serverConnection->isConnected() && stranger->isConnected());

        // Pane "one" starts out active, so a click on a banner for "two" or "three" has a focus
        // change to show for it.
        state.setTabs({alpha, beta});
        state.setActiveTabID(alpha->id());
        state.setActivePaneID(one->id());
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        // The override is taken down before the fixture gives up its own pointer, so workspace
        // calls stop being routed here first. Both are set in start(), so a test that skipped it
        // has nothing to undo.
        if (coordinator)
            services.reset();
        coordinator.reset();
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    // Kept apart from start() so that a test can set the server's capabilities beforehand, or
    // bring the server up after the back end.
    void serve() { ASSERT_TRUE(server.serveOn(*serverConnection)); }

    // The coordinator over a D-Bus back end on the application's connection.
    DBusNotificationBackend& start()
    {
        DBusNotificationBackend::Options options;
        options.icon.themeName = QStringLiteral("com.talmoro.zenquil");
        auto backend = std::make_unique<DBusNotificationBackend>(*client, options);
        // The reference is taken before ownership moves into the coordinator. It stays usable
        // until TearDown() releases the coordinator.
        DBusNotificationBackend& raw = *backend;
        DesktopNotificationCoordinator::Options coordinatorOptions;
        // The list is given explicitly and has no "--uitesting" in it, since that argument keeps
        // the coordinator from showing banners.
        coordinatorOptions.launchArguments = QStringList{QStringLiteral("zenquil")};
        coordinator = std::make_shared<DesktopNotificationCoordinator>(std::move(backend), coordinatorOptions);
        coordinator->setAppState(&state);
        // Without settings the coordinator posts nothing, so this call is needed for a banner to
        // come out at all.
        coordinator->setAppSettings(&settings);
        services.emplace(WorkspaceServices::Set{.notifications = coordinator});
        return raw;
    }

    // Returning from here does not mean that the server has the banner. Wait on server.notifies or
    // use issuedID() before checking.
    void attention(const Pane& pane, const Tab& tab, PaneAttentionEvent::Source source, const QString& reason)
    {
        coordinator->postPaneAttentionIfNeeded(pane.id(), pane.name(), tab.id(), tab.name(), reason, source);
    }

    // The server id of the pane's attention banner, once the reply has come back.
    uint issuedID(const DBusNotificationBackend& backend, const Pane& pane)
    {
        // The server picks the id and the back end learns it from the reply, so it has to be
        // polled for. A timeout is reported as a failure and gives 0, which the notification
        // specification rules out as a real id. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        const QString identifier = DesktopNotificationCoordinator::attentionIdentifier(pane.id());
        EXPECT_TRUE(waitUntil([&] { return backend.deliveredID(identifier).has_value(); }));
        return backend.deliveredID(identifier).value_or(0);
    }

    // A server signal sent from the stranger's bus name, then a round trip through the bus: the
    // forgery has been routed before anything the server sends from here on.
    void forgeFromStranger(const QString& signal, uint id, const QString& argument)
    {
        // Path, interface and signal name equal those of the real service, so the sender is the
        // one thing that tells the forgery apart.
        QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), signal);
        // An id followed by a string is the argument layout of both ActionInvoked and
        // ActivationToken, so one helper serves for either signal. A failed assertion below leaves
        // this helper only, hence the ASSERT_NO_FATAL_FAILURE around its calls.
        forged << id << argument;
        ASSERT_TRUE(stranger->send(forged));
        ASSERT_EQ(stranger->call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                QStringLiteral("/org/freedesktop/DBus"),
                                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")))
                      .type(),
                  QDBusMessage::ReplyMessage);
    }

    // Members are destroyed from the bottom up. The home stands first because the bus is started
    // in its runtime directory, and the connections stand below the bus so that they go before it.
    testing::ScopedTestHome home;
    FakeNotificationServer server;
    std::unique_ptr<PrivateSessionBus> bus;
    // The connections are optional because QDBusConnection has no default constructor and the bus
    // exists only from SetUp() on.
    std::optional<QDBusConnection> serverConnection;
    std::optional<QDBusConnection> client;
    std::optional<QDBusConnection> stranger;

    AppState state;
    AppSettings settings;
    // Initialisers run in declaration order, so a tab must stay above the panes that are added to
    // it.
    std::shared_ptr<Tab> alpha = Tab::create(Uuid::create(), QStringLiteral("Alpha"), QStringLiteral("/src/a"));
    std::shared_ptr<Pane> one = addPane(alpha, QStringLiteral("one"));
    std::shared_ptr<Pane> two = addPane(alpha, QStringLiteral("two"));
    std::shared_ptr<Tab> beta = Tab::create(Uuid::create(), QStringLiteral("Beta"), QStringLiteral("/src/b"));
    std::shared_ptr<Pane> three = addPane(beta, QStringLiteral("three"));
    std::shared_ptr<DesktopNotificationCoordinator> coordinator;
    std::optional<WorkspaceServices::ScopedOverride> services;
};

TEST_F(DBusNotificationTest, NotifyCallsReplaceAndClose)
{
    // Follows one pane's banner through its life: new, replaced in place, withdrawn, and then new
    // again.
    serve();
    DBusNotificationBackend& backend = start();

    // The text mixes markup characters with a percent sign to cover both conversions. The
    // coordinator doubles the sign to "100%%", the back end turns it back into "100%", and since
    // this server offers body-markup, "<rm> &" goes out as "&lt;rm&gt; &amp;".
    attention(*two, *alpha, PaneAttentionEvent::Source::ClaudePermissionRequest,
              QStringLiteral("Run <rm> & use 100% of disk?"));
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }));
    // A copy, because the list grows with later calls and this banner is compared with the second
    // one.
    const testing::ReceivedNotify first = server.notifies.at(0);
    EXPECT_EQ(first.appName, QStringLiteral("Zenquil"));
    // In the Notify call, 0 asks for a new banner and any other value names the one to replace.
    EXPECT_EQ(first.replacesID, 0u);
    EXPECT_EQ(first.appIcon, QStringLiteral("com.talmoro.zenquil"));
    // The call has a single summary field, so the title "Alpha" and the subtitle "two" are joined
    // in it.
    EXPECT_EQ(first.summary, QStringLiteral("Alpha — two"));
    EXPECT_EQ(first.body, QStringLiteral("Run &lt;rm&gt; &amp; use 100% of disk?"));
    // Actions are a flat list of key and label pairs. The key "default" is the one a server
    // reports for a click on the banner itself.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    // A timeout of -1 leaves the time on screen to the server.
    EXPECT_EQ(first.expireTimeout, -1);
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.talmoro.zenquil"));
    // The specification wants the urgency as a byte. An int with the same value would travel as
    // another D-Bus type, so the type is checked as well as the number, where 1 is normal urgency.
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).toUInt(), 1u);
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_FALSE(first.hints.contains(QStringLiteral("suppress-sound")));
    // The id must be back before the next event, or the second banner would have nothing to name
    // as replaced.
    const uint id = issuedID(backend, *two);
    ASSERT_NE(id, 0u);

    // Folded: the same banner, silently, keeping the specific text.
    attention(*two, *alpha, PaneAttentionEvent::Source::ClaudeStop, QStringLiteral("Finished"));
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 2; }));
    const testing::ReceivedNotify second = server.notifies.at(1);
    EXPECT_EQ(second.replacesID, id);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_FALSE(second.hints.contains(QStringLiteral("sound-name")));

    coordinator->removeDeliveredNotifications(two->id());
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed.first(), id);
    EXPECT_FALSE(backend.deliveredID(DesktopNotificationCoordinator::attentionIdentifier(two->id())));

    // Nothing live any more: a second removal sends nothing, and the next banner is new.
    coordinator->removeDeliveredNotifications(two->id());
    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    // Reading the close count after the third banner has arrived gives a close wrongly sent by the
    // second removal time to show up.
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 3; }));
    EXPECT_EQ(server.closed.size(), 1);
    EXPECT_EQ(server.notifies.at(2).replacesID, 0u);
}

// The back end's record of what it showed is what spares a key its removal task.
TEST_F(DBusNotificationTest, KnowsWhichPanesMayHaveABannerShown)
{
    serve();
    DBusNotificationBackend& backend = start();
    // These are the three banners a pane can have, and the same three that a removal covers.
    const auto identifiers = [](const Pane& pane) {
        return QStringList{DesktopNotificationCoordinator::attentionIdentifier(pane.id()),
                           DesktopNotificationCoordinator::prMergedIdentifier(pane.id()),
                           DesktopNotificationCoordinator::prClosedIdentifier(pane.id())};
    };
    EXPECT_FALSE(backend.mayHaveDelivered(identifiers(*two))) << "nothing shown yet";

    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    const uint id = issuedID(backend, *two);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(backend.mayHaveDelivered(identifiers(*two)));
    EXPECT_FALSE(backend.mayHaveDelivered(identifiers(*three))) << "another pane's banner is not this one's";
    // One match in the list is enough: the first identifier is unknown and the second is live.
    EXPECT_TRUE(backend.mayHaveDelivered({QStringLiteral("pr-closed-x"), identifiers(*two).first()}));

    // Withdrawing the pane's banner empties its record.
    coordinator->removeDeliveredNotifications(two->id());
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed, QList<uint>{id});
    EXPECT_FALSE(backend.mayHaveDelivered(identifiers(*two))) << "withdrawn";
}

TEST_F(DBusNotificationTest, ClickFocusesTheBannersPaneAndForgeriesAreIgnored)
{
    serve();
    DBusNotificationBackend& backend = start();
    // Counts what the back end passes on. Four clicks are sent below and one may come through.
    QSignalSpy clicks(&backend, &NotificationBackend::clicked);
    attention(*three, *beta, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    const uint threeID = issuedID(backend, *three);
    // The two ids also serve to build one that matches neither: with 1 and 2, their sum plus 100
    // gives 103.
    const uint twoID = issuedID(backend, *two);

    // Another bus name claims a click on a banner we did issue.
    // It reaches us ahead of the one real click.
    ASSERT_NO_FATAL_FAILURE(forgeFromStranger(QStringLiteral("ActionInvoked"), threeID, QStringLiteral("default")));
    // The server itself, for an id we never got and for an action we never offered.
    server.click(threeID + twoID + 100);
    server.click(threeID, QStringLiteral("reply"));
    // The real click goes last. Signals from one sender arrive in order, so once its effect is
    // visible the server's two bad ones have been handled as well, and a count of one shows that
    // they were dropped.
    server.click(twoID);

    ASSERT_TRUE(waitUntil([&] { return state.activePaneID() == two->id(); }));
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(state.activeTabID(), alpha->id());
    EXPECT_EQ(state.activePaneID(), two->id());
    const QList<Event> navigation = eventsNamed(QStringLiteral("notification.response.navigation"));
    ASSERT_EQ(navigation.size(), 1);
    EXPECT_EQ(navigation.first().attributes.value(QStringLiteral("pane.id")), Uuid::format(two->id()));
    EXPECT_EQ(navigation.first().attributes.value(QStringLiteral("result")), QStringLiteral("navigated"));
    // Focusing the pane withdrew its banner.
    ASSERT_TRUE(waitUntil([&] { return server.closed.contains(twoID); }));
    // Pane "three" was not focused, so its banner has to stay. A forged click that got through
    // would have withdrawn it.
    EXPECT_FALSE(server.closed.contains(threeID));
}

// On Wayland the window comes forward only with the token the server sends for the click.
TEST_F(DBusNotificationTest, AClicksActivationTokenReachesTheWindowsActivationAndNoOtherClick)
{
    serve();
    DBusNotificationBackend& backend = start();
    QList<QByteArray> raisedWith;
    // Runs once for each raise, so the list's size counts the raises. An empty array stands for a
    // click without a token.
    coordinator->setMainWindowRaiser([&raisedWith](const QByteArray& token) { raisedWith << token; });
    attention(*three, *beta, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    const uint threeID = issuedID(backend, *three);
    const uint twoID = issuedID(backend, *two);

    // Another bus name hands a token for a banner we issued; the server one for another banner.
    ASSERT_NO_FATAL_FAILURE(forgeFromStranger(QStringLiteral("ActivationToken"), threeID, QStringLiteral("forged-token")));
    emit server.ActivationToken(twoID, QStringLiteral("sway-token-2"));
    // Clicked while a token for the other banner is waiting. Tokens are matched by id, so this
    // raise must get neither that one nor the forged one.
    server.click(threeID);
    ASSERT_TRUE(waitUntil([&] { return raisedWith.size() == 1; }));
    EXPECT_EQ(raisedWith.at(0), QByteArray());

    // The token for "two" has to outlast the click on "three" in between.
    server.click(twoID);
    ASSERT_TRUE(waitUntil([&] { return raisedWith.size() == 2; }));
    EXPECT_EQ(raisedWith.at(1), QByteArray("sway-token-2"));

    // What has no token's shape is not passed on.
    attention(*three, *beta, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell again"));
    attention(*one, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 4; }));
    // Focusing "three" withdrew its first banner, so this is the id of the new one.
    const uint threeAgainID = issuedID(backend, *three);
    const uint oneID = issuedID(backend, *one);
    server.clickWithToken(threeAgainID, QStringLiteral("two words"));
    ASSERT_TRUE(waitUntil([&] { return raisedWith.size() == 3; }));
    // Too long at 300 characters, as the one before was unfit for its space. The window is still
    // raised in both cases, just with an empty token.
    server.clickWithToken(oneID, QString(300, QLatin1Char('x')));
    ASSERT_TRUE(waitUntil([&] { return raisedWith.size() == 4; }));
    EXPECT_EQ(raisedWith.mid(2), (QList<QByteArray>{QByteArray(), QByteArray()}));
}

TEST_F(DBusNotificationTest, DismissedBannerIsNotReplacedAndPlainBodiesStayPlain)
{
    // Set before serve(), and without body-markup. The body must then go out unescaped, because
    // such a server would show "&lt;" literally.
    server.capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    serve();
    DBusNotificationBackend& backend = start();
    attention(*two, *alpha, PaneAttentionEvent::Source::Osc777, QStringLiteral("a < b & 5%"));
    const uint id = issuedID(backend, *two);
    EXPECT_EQ(server.notifies.value(0).body, QStringLiteral("a < b & 5%"));

    server.dismiss(id);
    // The dismissal comes back as a signal. Posting before it is handled would still name the
    // dismissed id as the one to replace.
    ASSERT_TRUE(waitUntil([&] {
        return !backend.deliveredID(DesktopNotificationCoordinator::attentionIdentifier(two->id()));
    }));
    attention(*two, *alpha, PaneAttentionEvent::Source::Osc777, QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 2; }));
    EXPECT_EQ(server.notifies.at(1).replacesID, 0u);
}

TEST_F(DBusNotificationTest, PermissionStepRecordsWhatTheServerOffers)
{
    serve();
    start();
    // The probe needs replies from the server, so the task runs detached and the test waits for
    // the event it records.
    startDetached(coordinator->requestAuthorizationIfNeeded());
    ASSERT_TRUE(waitUntil([] { return !eventsNamed(QStringLiteral("notification.service.probed")).isEmpty(); }));
    // The whole map is compared, so a missing or an extra attribute fails too. The capabilities
    // are joined with commas into one value.
    EXPECT_EQ(eventsNamed(QStringLiteral("notification.service.probed")).first().attributes,
              (SpanAttributes{
                  {QStringLiteral("result"), QStringLiteral("available")},
                  {QStringLiteral("server.name"), QStringLiteral("fake-server")},
                  {QStringLiteral("server.vendor"), QStringLiteral("Zenquil Tests")},
                  {QStringLiteral("server.version"), QStringLiteral("0.1")},
                  {QStringLiteral("server.spec_version"), QStringLiteral("1.2")},
                  {QStringLiteral("capabilities"), QStringLiteral("actions,body,body-markup,sound")},
              }));
    EXPECT_TRUE(eventsNamed(QStringLiteral("notification.auth.requested")).isEmpty()) << "nothing to ask on Linux";
}

TEST_F(DBusNotificationTest, WithoutAServiceBannersAreSkipped)
{
    DBusNotificationBackend& backend = start();
    // waitFor() runs an event loop until the task ends. A missing service is reported as denied
    // permission, which is what stops the coordinator from posting.
    EXPECT_EQ(QCoro::waitFor(backend.settings()).authorization, NotificationAuthorization::Denied);
    const NotificationServiceInfo info = QCoro::waitFor(backend.probe());
    EXPECT_FALSE(info.available);
    EXPECT_EQ(info.unavailableReason, QStringLiteral("no_service"));

    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    // The missing service is known already: the delivery ends without asking the bus.
    ASSERT_TRUE(testing::finishQueuedTurns());
    // Neither event may appear: "skipped" stands for a banner the service refused, and this one
    // was stopped before it was offered.
    EXPECT_TRUE(eventsNamed(QStringLiteral("notification.pane_attention.posted")).isEmpty());
    EXPECT_TRUE(eventsNamed(QStringLiteral("notification.pane_attention.skipped")).isEmpty());

    // A server that turns up later is found.
    serve();
    // The back end may notice the new server a little later, so the question is repeated until the
    // answer changes.
    ASSERT_TRUE(waitUntil([&] {
        return QCoro::waitFor(backend.settings()).authorization == NotificationAuthorization::Authorized;
    }));
    attention(*two, *alpha, PaneAttentionEvent::Source::RawBell, QStringLiteral("Bell"));
    // A count of one also shows that the banner posted without a service was not kept and sent
    // late.
    EXPECT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }));
}

// The log is shared by the whole process, so callers compare a count from before with one from
// after.
qsizetype linesContaining(const QString& text)
{
    qsizetype count = 0;
    for (const AppLog::Entry& entry : AppLog::entries()) {
        if (entry.message.contains(text))
            ++count;
    }
    return count;
}

TEST(DBusNotificationBackendNoBusTest, SkipsBannersWithOneLogLine)
{
    testing::ScopedTestHome home;
    // An empty optional in place of a connection stands for a session without a bus.
    DBusNotificationBackend backend(std::nullopt, {});
    const QString line = QStringLiteral("no D-Bus session bus");
    const qsizetype before = linesContaining(line);
    // Three rounds of three calls make nine chances to log, and one line is allowed. Removal has
    // to be harmless here as well.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QCoro::waitFor(backend.settings()).authorization, NotificationAuthorization::Denied);
        EXPECT_EQ(QCoro::waitFor(backend.probe()).unavailableReason, QStringLiteral("no_session_bus"));
        backend.removeDelivered({QStringLiteral("pane-x")});
    }
    EXPECT_EQ(linesContaining(line), before + 1);
}

TEST(DBusNotificationBackendBodyTest, UndoesPercentDoublingAndEscapesMarkupOnlyWhenAsked)
{
    struct Case {
        const char* body;
        bool escape;
        const char* expected;
    };
    // Each pair of percent signs collapses once, so "%%%%" gives "%%" and not "%". Escaping does
    // not look for existing entities: the ampersand of "&amp;" is escaped again, so the user sees
    // the text as it was written.
    const Case cases[] = {
        {"100%% done", false, "100% done"},
        {"%%%%", true, "%%"},
        {"<i>x</i> & y", true, "&lt;i&gt;x&lt;/i&gt; &amp; y"},
        {"<i>x</i> & y", false, "<i>x</i> & y"},
        {"&amp;", true, "&amp;amp;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBusNotificationBackend::serverBody(QString::fromUtf8(c.body), c.escape), QString::fromUtf8(c.expected))
            << c.body;
}

} // namespace
} // namespace zenquil
