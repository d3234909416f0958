/*
 * Checks the status line and notification documents that the builder gives. Golden files pin
 * complete documents, and tables pin what each scope may see. Status lines go through the live
 * tabs and panes, whereas notifications are admitted by the tab and pane ids stored in them, so
 * the two react differently when a tab is closed. Pane status is read from the pane's monitor each
 * time a snapshot is built.
 */
#include "SnapshotFixture.h"

namespace zenquil::snapshots {
namespace {

class AgentControlStatusLineSnapshotTest : public SnapshotFixture {
protected:
    QList<QUuid> statusPaneIDs(const AgentControlSource& source) const
    {
        QList<QUuid> ids;
        for (const AgentControlPaneStatusSnapshot& pane : builder.statusLineSnapshot(source).panes)
            ids << pane.paneID;
        return ids;
    }
    QList<QUuid> notificationIDs(const AgentControlSource& source) const
    {
        QList<QUuid> ids;
        for (const AgentControlNotificationSnapshot& notification : builder.notificationSnapshots(source))
            ids << notification.id;
        return ids;
    }
};

TEST_F(AgentControlStatusLineSnapshotTest, DocumentsMatchGolden)
{
    expectGolden(QStringLiteral("status-lines-global.json"),
                 [&](JsonWriter& w) { builder.statusLineSnapshot(globalCaller()).writeJson(w); });
    // The same kind of document for a single pane, to pin what a narrow caller is served in full.
    expectGolden(QStringLiteral("status-lines-pane-claude-main.json"), [&](JsonWriter& w) {
        builder.statusLineSnapshot(caller(AgentControlScope::Pane, frontendID, claudeMainID)).writeJson(w);
    });
    expectGolden(QStringLiteral("notifications-global.json"), [&](JsonWriter& w) {
        // The status line snapshot writes itself as one object, but notifications are separate
        // records and need the array around them.
        w.beginArray();
        for (const AgentControlNotificationSnapshot& notification : builder.notificationSnapshots(globalCaller()))
            notification.writeJson(w);
        w.endArray();
    });
}

TEST_F(AgentControlStatusLineSnapshotTest, StatusLinesFollowTheCallersScope)
{
    struct Case {
        const char* name;
        AgentControlSource source;
        bool global;
        QList<QUuid> panes;
        qsizetype profiles;
    };
    // Only the global caller gets the global configuration. The profile counts follow the panes in
    // scope: the shell has no profile and gives 0, while Backend's panes give 1. In the last row
    // the shell still exists, but the tab id beside it does not, so nothing is served.
    const Case cases[] = {
        {"global", globalCaller(), true,
         {claudeMainID, codexHelperID, shellID, opencodeID, cursorID, claudeStoppedID}, 3},
        {"tab", caller(AgentControlScope::Tab, backendID, cursorID), false, {opencodeID, cursorID, claudeStoppedID}, 1},
        {"pane without profile", caller(AgentControlScope::Pane, frontendID, shellID), false, {shellID}, 0},
        {"pane whose tab is gone", caller(AgentControlScope::Pane, fixedID("99999999-0000-4000-8000-000000000000"), shellID),
         false, {}, 0},
    };
    for (const Case& c : cases) {
        const AgentControlStatusLineSnapshot snapshot = builder.statusLineSnapshot(c.source);
        EXPECT_EQ(snapshot.globalConfiguration.has_value(), c.global) << c.name;
        // The optional and the written text must agree: without a value the key itself is missing.
        EXPECT_EQ(snapshot.toJson().contains("\"globalConfiguration\""), c.global) << c.name;
        EXPECT_EQ(statusPaneIDs(c.source), c.panes) << c.name;
        EXPECT_EQ(snapshot.profileConfigurations.size(), c.profiles) << c.name;
    }
}

TEST_F(AgentControlStatusLineSnapshotTest, PaneStatusReadsTheMonitorAsItIsNow)
{
    // Nothing has reported on the shell yet, so the status data key is left out, while the
    // lifecycle and the OpenCode flag are written with their starting values.
    EXPECT_EQ(builder.paneStatusSnapshot(*shell).toJson(),
              QByteArray(R"({"paneID":"A1A1A1A1-0000-4000-8000-000000000003","tabID":"F0F0F0F0-0000-4000-8000-00000000000A",)"
                         R"("claudeLifecycle":"unknown","isOpenCodeWorking":false})"));

    // This is the live pane's own monitor, so each change made through it must show in the next
    // snapshot without any refresh.
    PaneStatusMonitor* monitor = codexHelper->statusLineMonitor();
    EXPECT_EQ(builder.paneStatusSnapshot(*codexHelper).claudeLifecycle, QStringLiteral("unknown"));
    EXPECT_EQ(builder.paneStatusSnapshot(*codexHelper).data, std::nullopt);
    monitor->setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Working);
    EXPECT_EQ(builder.paneStatusSnapshot(*codexHelper).claudeLifecycle, QStringLiteral("working"));
    monitor->setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Stopped);
    EXPECT_EQ(builder.paneStatusSnapshot(*codexHelper).claudeLifecycle, QStringLiteral("stopped"));
    // A pane's activity is one tool's at a time: OpenCode's report replaces Claude's.
    monitor->setIsOpenCodeWorking(true);
    const AgentControlPaneStatusSnapshot later = builder.paneStatusSnapshot(*codexHelper);
    // The lifecycle was "stopped" just before, so "unknown" can only come from the OpenCode
    // report.
    EXPECT_EQ(later.claudeLifecycle, QStringLiteral("unknown"));
    EXPECT_TRUE(later.isOpenCodeWorking);
    EXPECT_EQ(later.tabID, frontendID);
}

TEST_F(AgentControlStatusLineSnapshotTest, NotificationsAreAdmittedByTheIdsTheyRecorded)
{
    const QUuid bell = fixedID("b0b0b0b0-0000-4000-8000-000000000001");
    const QUuid merged = fixedID("b0b0b0b0-0000-4000-8000-000000000002");
    struct Case {
        const char* name;
        AgentControlSource source;
        QList<QUuid> ids;
    };
    // A tab caller gets what was recorded for its tab, a pane caller only what was recorded for
    // its pane. Claude's main pane shares the tab with the notified pane and still gets nothing.
    const Case cases[] = {
        {"global", globalCaller(), {bell, merged}},
        {"tab Frontend", caller(AgentControlScope::Tab, frontendID, shellID), {bell}},
        // The merged pull request's pane is gone; its tab id still admits it.
        {"tab Backend", caller(AgentControlScope::Tab, backendID, cursorID), {merged}},
        {"the notified pane", caller(AgentControlScope::Pane, frontendID, codexHelperID), {bell}},
        {"another pane of that tab", caller(AgentControlScope::Pane, frontendID, claudeMainID), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notificationIDs(c.source), c.ids) << c.name;

    // Admission does not depend on the tab still existing.
    appState.setTabs({});
    // No tab is left at this point, so a filter that went through the open tabs would return an
    // empty list here.
    EXPECT_EQ(notificationIDs(caller(AgentControlScope::Tab, backendID, cursorID)), QList<QUuid>{merged});

    appState.setNotifications({});
    // With no notifications at all, the document is still a valid empty array.
    EXPECT_EQ(AgentControlNotificationSnapshot::toJson(builder.notificationSnapshots(globalCaller())), QByteArray("[]"));
}

} // namespace
} // namespace zenquil::snapshots
