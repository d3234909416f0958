/*
 * Drives the notification list that AppState keeps: attention and pull-request entries are added,
 * folded into one another, cleared and acknowledged. The helpers call the state directly, and the
 * tests then compare the list with what the recording doubles saw of saves, trace events and
 * banner requests. A call that leaves the list and the pane's flags alone is expected to save
 * nothing as well, while the banner is still asked for when an attention event is folded away. The
 * doubles keep counting through a test, so a check on one step takes a baseline or clears them
 * first.
 */
#include "Workspace/AppState.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/PrivateFile.h"
#include "support/TestEnvironment.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;
using testing::ScopedWorkspaceDoubles;
using Source = PaneAttentionEvent::Source;
using Event = TracingService::RecordedEvent;

// Tab T with panes P and Q; the test home has no settings files unless a test writes one.
class NotificationListTest : public ::testing::Test {
public:
    // The body runs once the members are constructed, so tab already holds P and Q when the state
    // receives it.
    NotificationListTest() { state.setTabs({tab}); }

    // Goes straight to the state, with no terminal, monitor or queued handler between, so the
    // tests can check the list as soon as this returns.
    void attention(const Pane& pane, Source source, const QString& reason)
    {
        state.addNotification(pane.id(), pane.name(), tab->id(), tab->name(), false, PaneAttentionEvent(source, reason));
    }
    // The number and title are the same here and in closed(), so a merge followed by a close
    // concerns one pull request.
    void merged(const Pane& pane) { state.addPRMergedNotification(pane.id(), pane.name(), tab->id(), tab->name(), 7, "Fix"); }
    void closed(const Pane& pane) { state.addPRClosedNotification(pane.id(), pane.name(), tab->id(), tab->name(), 7, "Fix"); }

    // "<pane name>:<kind>" per entry, in list order.
    QStringList entries() const
    {
        // Joining name and kind lets one comparison check which panes are listed, with what kind
        // and in what order. Reasons and ids are left out and need checks of their own.
        QStringList out;
        for (const PaneNotification& n : state.notifications())
            out << n.paneName + QLatin1Char(':') + notificationKindRawValue(n.kind);
        return out;
    }
    // A failed ASSERT returns from this helper alone: the test is marked as failed, but the caller
    // goes on.
    static void writeNotificationSettings(const QByteArray& json)
    {
        ASSERT_TRUE(PrivateFile::write(SettingsPersistence::appSupportDir() + QStringLiteral("/notification-settings.json"), json));
    }

    // Members are built in this order and destroyed in reverse, so the test home is in place
    // before the doubles and the state exist and outlives both. In the same way tab must come
    // before p and q, whose initializers add to it.
    testing::ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    AppState state;
    std::shared_ptr<Tab> tab = makeTab("T");
    std::shared_ptr<Pane> p = addPane(tab, "P");
    std::shared_ptr<Pane> q = addPane(tab, "Q");
};

// The events arrive as P, Q, P. The third takes over index 0 instead of going to the end, but it
// gets a new id, so an id kept from the first event no longer names the entry.
TEST_F(NotificationListTest, ANewerAttentionEventReplacesThePanesEntryInPlace)
{
    attention(*p, Source::RawBell, "first");
    const QUuid firstID = state.notifications()[0].id;
    attention(*q, Source::Osc777, "q");
    attention(*p, Source::OpenCodePermissionRequest, "second");

    EXPECT_EQ(entries(), (QStringList{"P:opencodePermissionRequest", "Q:terminalBell"}));
    EXPECT_EQ(state.notifications()[0].reason, QStringLiteral("second"));
    EXPECT_NE(state.notifications()[0].id, firstID);
    // One save per event, the replacement included; the next line shows that the three took the
    // delayed route.
    EXPECT_EQ(doubles.sessionSaver->saves(), 3);
    EXPECT_EQ(doubles.sessionSaver->soonSaves, 3) << "attention entries may wait for the next ones";
    EXPECT_EQ(doubles.notifications->calls.last(), QStringLiteral("postAttention ") + Uuid::format(p->id()) + " second");

    const QList<Event> events = doubles.events();
    ASSERT_EQ(events.size(), 3);
    // A replacement is traced as an addition, with the new entry's values. Kind and source are
    // spelled differently in the trace, so the two attributes can't be swapped unnoticed.
    EXPECT_EQ(events[2], (Event{QStringLiteral("pane.notification.added"),
                                {{"pane.name", "P"},
                                 {"tab.name", "T"},
                                 {"notification.kind", "opencodePermissionRequest"},
                                 {"notification.source", "opencode_permission_request"},
                                 {"notification.reason", "second"}}}));
}

TEST_F(NotificationListTest, SourcesMapToKinds)
{
    // A Claude permission request is listed as TerminalBell, the kind that RawBell and Osc777 get
    // in the test above.
    const std::vector<std::pair<Source, NotificationKind>> cases{
        {Source::ClaudePermissionRequest, NotificationKind::TerminalBell},
        {Source::ClaudeStop, NotificationKind::ClaudeStop},
        {Source::CursorStop, NotificationKind::CursorStop},
        {Source::OpenCodeStop, NotificationKind::OpenCodeStop},
    };
    for (const auto& [source, kind] : cases) {
        // Without the reset the previous round's entry would take part: a ClaudeStop arriving
        // after the permission request would be folded away, and the kind found would still be
        // TerminalBell.
        state.setNotifications({});
        attention(*p, source, "x");
        EXPECT_EQ(state.notifications().last().kind, kind) << PaneAttentionEvent::rawValue(source).toStdString();
    }
}

// The row says what the banner says: a turn's end never hides a more specific message.
TEST_F(NotificationListTest, AGenericStopDoesNotReplaceASpecificEntry)
{
    // The two events always carry the reasons "first" and "second", so shown tells which one must
    // survive. It also decides the expected number of saves: one more for "second", none for
    // "first".
    const struct {
        const char* name;
        Source first;
        Source second;
        const char* shown;
    } cases[] = {
        {"permission, then Claude's stop", Source::ClaudePermissionRequest, Source::ClaudeStop, "first"},
        {"bell, then Cursor's stop", Source::RawBell, Source::CursorStop, "first"},
        {"OpenCode permission, then Claude's stop", Source::OpenCodePermissionRequest, Source::ClaudeStop, "first"},
        {"Claude's stop, then a permission", Source::ClaudeStop, Source::ClaudePermissionRequest, "second"},
        {"two stops", Source::ClaudeStop, Source::ClaudeStop, "second"},
        {"a stop, then OpenCode's stop", Source::CursorStop, Source::OpenCodeStop, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.setNotifications({});
        attention(*p, c.first, "first");
        // Taken after the first event, because the counter runs on through the cases and the first
        // event saves too.
        const int saves = doubles.sessionSaver->saves();
        attention(*p, c.second, "second");
        ASSERT_EQ(state.notifications().size(), 1);
        EXPECT_EQ(state.notifications()[0].reason, QString::fromLatin1(c.shown));
        // The banner is asked for either way; it folds by the same rule.
        EXPECT_EQ(doubles.notifications->calls.last(), QStringLiteral("postAttention ") + Uuid::format(p->id()) + " second");
        // Nothing changed, nothing to write.
        EXPECT_EQ(doubles.sessionSaver->saves(), saves + (QLatin1String(c.shown) == QLatin1String("second") ? 1 : 0));
    }
}

// Unlike an attention event, a pull-request event doesn't reuse the pane's place: P's bell is
// removed and the new entry goes to the end, turning P, Q into Q, P.
TEST_F(NotificationListTest, APullRequestEntryShutsOutAttentionAndReplacesThePanesEntries)
{
    attention(*p, Source::RawBell, "bell");
    attention(*q, Source::RawBell, "bell");
    merged(*p);
    EXPECT_EQ(entries(), (QStringList{"Q:terminalBell", "P:prMerged"}));
    EXPECT_FALSE(state.notifications().last().isPriority);
    EXPECT_EQ(state.notifications().last().prNumber, 7);
    // The pane carries a merged flag besides the list entry, and the one call sets both.
    EXPECT_TRUE(p->isMerged());

    // From here on both the bell and the repeated merge must be dropped without trace: same list,
    // same save count, no events.
    const int saves = doubles.sessionSaver->saves();
    doubles.clearEvents();
    attention(*p, Source::RawBell, "ignored");
    merged(*p);
    EXPECT_EQ(entries(), (QStringList{"Q:terminalBell", "P:prMerged"}));
    EXPECT_EQ(doubles.sessionSaver->saves(), saves);
    EXPECT_TRUE(doubles.events().isEmpty());

    // A close does get past the merge entry and replaces it. The merged flag stays set, so the
    // flags can both be true while the list shows just the latest kind.
    closed(*p);
    EXPECT_EQ(entries(), (QStringList{"Q:terminalBell", "P:prClosed"}));
    EXPECT_TRUE(p->isMerged());
    EXPECT_TRUE(p->isClosed());
}

TEST_F(NotificationListTest, PullRequestEntriesFollowTheNotificationSettingsFile)
{
    struct Case {
        // The file has one switch per kind. A switch it doesn't mention counts as on, and so does
        // a file that can't be parsed, which is why "not json" expects the same as no file.
        const char* file; // null: no file
        bool mergedAdded;
        bool closedAdded;
    };
    const std::vector<Case> cases{
        {nullptr, true, true},
        {R"({"isPRMergedNotificationsEnabled":false})", false, true},
        {R"({"isPRClosedNotificationsEnabled":false})", true, false},
        {"not json", true, true},
    };
    // The same state serves the whole table while the file changes under it, so the settings have
    // to be looked up when an entry is added, not once at construction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // The result is ignored because there is no file to remove in the first round.
        QFile::remove(SettingsPersistence::appSupportDir() + QStringLiteral("/notification-settings.json"));
        if (c.file)
            writeNotificationSettings(c.file);
        state.setNotifications({});
        // The panes outlive a round. Without this, P would still be marked as merged from the
        // first case when the second expects false, and Q likewise in the third.
        p->setIsMerged(false);
        q->setIsClosed(false);
        doubles.notifications->calls.clear();

        // Two panes are used because a close on the same pane would replace its merge entry and
        // spoil the count: with merges switched off, 0 + 1 entries are expected.
        merged(*p);
        closed(*q);
        EXPECT_EQ(p->isMerged(), c.mergedAdded);
        EXPECT_EQ(q->isClosed(), c.closedAdded);
        EXPECT_EQ(doubles.notifications->calls.contains("postMerged " + Uuid::format(p->id())), c.mergedAdded);
        EXPECT_EQ(doubles.notifications->calls.contains("postClosed " + Uuid::format(q->id())), c.closedAdded);
        EXPECT_EQ(state.notifications().size(), int(c.mergedAdded) + int(c.closedAdded));
    }
}

// A clear naming a kind that the pane's entry doesn't have is no change at all, so it must neither
// save nor trace. The matching kind then removes the entry with one save and one event, whose
// reason tells this way of clearing apart.
TEST_F(NotificationListTest, ClearingOneKind)
{
    attention(*p, Source::OpenCodeStop, "stop");
    const int saves = doubles.sessionSaver->saves();
    doubles.clearEvents();
    state.clearNotification(p->id(), NotificationKind::OpenCodePermissionRequest);
    EXPECT_EQ(entries(), QStringList{"P:opencodeStop"});
    EXPECT_EQ(doubles.sessionSaver->saves(), saves);
    EXPECT_TRUE(doubles.events().isEmpty());

    state.clearNotification(p->id(), NotificationKind::OpenCodeStop);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);
    EXPECT_EQ(doubles.events(), (QList<Event>{{"pane.notification.cleared",
                                               {{"pane.id", Uuid::format(p->id())},
                                                {"notification.kind", "opencodeStop"},
                                                {"reason", "kind_specific"}}}}));
}

TEST_F(NotificationListTest, ClearingAPullRequestStateByEntryOrFlag)
{
    // The flag can stand without an entry, and clearing must undo it all the same. Setting it
    // directly saves nothing, so the count of 1 below belongs to the clear.
    p->setIsMerged(true); // flag only, no entry
    state.clearPRMergedNotification(p->id());
    EXPECT_FALSE(p->isMerged());
    EXPECT_EQ(doubles.events(), (QList<Event>{{"pane.pr_merged.cleared", {{"pane.id", Uuid::format(p->id())}}}}));
    EXPECT_EQ(doubles.sessionSaver->saves(), 1);

    state.clearPRMergedNotification(p->id()); // nothing left to undo
    EXPECT_EQ(doubles.sessionSaver->saves(), 1);

    // Clearing Q's close must take Q's entry and flag and leave the bell of P in the list.
    closed(*q);
    attention(*p, Source::RawBell, "bell");
    state.clearPRClosedNotification(q->id());
    EXPECT_EQ(entries(), QStringList{"P:terminalBell"});
    EXPECT_FALSE(q->isClosed());
}

TEST_F(NotificationListTest, AcknowledgingAPullRequestEntryNavigatesAndAsksForResolution)
{
    // Another tab and pane are made active so that acknowledging has to change both.
    auto other = makeTab("O");
    auto o1 = addPane(other, "O1");
    state.appendTab(other);
    state.setActiveTabID(other->id());
    state.setActivePaneID(o1->id());
    // Q is the focused pane of the tab while the entry belongs to P, so showing P requires leaving
    // focus mode; the check that focusedPaneID is empty covers that.
    tab->setFocusedPane(q->id(), "test");
    closed(*p);
    attention(*q, Source::RawBell, "bell");
    // P's entry was added first and so is at index 0.
    const QUuid entryID = state.notifications()[0].id;

    // A spy records just the signals sent after it was made, so it has to exist before the
    // acknowledgement.
    QSignalSpy requests(&AppEvents::shared(), &AppEvents::prResolutionActionRequested);
    // The entry comes back by value, so it can still be read after it has left the list.
    const std::optional<PaneNotification> acknowledged = state.acknowledgeNotification(entryID);
    ASSERT_TRUE(acknowledged);
    EXPECT_EQ(acknowledged->kind, NotificationKind::PRClosed);
    EXPECT_EQ(state.activeTabID(), tab->id());
    EXPECT_EQ(state.activePaneID(), p->id());
    EXPECT_FALSE(tab->focusedPaneID());
    EXPECT_EQ(entries(), QStringList{"Q:terminalBell"});
    ASSERT_EQ(requests.size(), 1);
    // Ids travel as formatted strings and the kind as its raw value, so a receiver needs none of
    // the workspace types.
    const QVariantMap info = requests[0][0].toMap();
    EXPECT_EQ(info, (QVariantMap{{"paneID", Uuid::format(p->id())}, {"tabID", Uuid::format(tab->id())}, {"kind", "prClosed"}}));

    // Attention entries navigate without the request; unknown ids and closed panes do nothing.
    const QUuid attentionID = state.notifications()[0].id;
    EXPECT_TRUE(state.acknowledgeNotification(attentionID));
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(state.acknowledgeNotification(Uuid::create()));
    // removePane takes Q out of the tab but leaves its entry behind. That gives an entry whose
    // pane can't be found: acknowledging it must return nothing and keep it listed.
    attention(*q, Source::RawBell, "again");
    tab->removePane(q->id());
    EXPECT_FALSE(state.acknowledgeNotification(state.notifications()[0].id));
    EXPECT_EQ(state.notifications().size(), 1);
}

} // namespace
} // namespace zenquil
