/*
 * Checks which tabs, panes and profiles the builder's filters let a caller reach. A caller is a
 * scope with a tab id and a pane id, and the helpers turn each answer of the filters into a list
 * of ids that can be compared with a table. The later tests change the settings, tabs and panes
 * under the same builder, to show that the filters read the live model and keep no copy.
 */
#include "SnapshotFixture.h"

namespace zenquil::snapshots {
namespace {

class AgentControlScopeFiltersTest : public SnapshotFixture {
protected:
    QList<QUuid> visibleTabIDs(const AgentControlSource& source) const
    {
        QList<QUuid> ids;
        for (const std::shared_ptr<Tab>& tab : builder.filters().visibleTabs(source))
            ids << tab->id();
        return ids;
    }
    // The filter answers for one pane id at a time, so each fixture pane is tried in turn. The
    // result follows the order of allPaneIDs(), and expected lists must be written in that order.
    QList<QUuid> reachablePaneIDs(const AgentControlSource& source) const
    {
        QList<QUuid> ids;
        for (const QUuid& id : allPaneIDs()) {
            if (const std::shared_ptr<Pane> pane = builder.filters().visiblePane(id, source)) {
                // A filter that returned some other pane the caller may see would otherwise pass
                // unnoticed.
                EXPECT_EQ(pane->id(), id);
                ids << id;
            }
        }
        return ids;
    }
    QList<QUuid> visibleProfileIDs(const AgentControlSource& source) const
    {
        QList<QUuid> ids;
        for (const Profile& profile : builder.filters().visibleProfiles(source))
            ids << profile.id;
        return ids;
    }
    // The three panes of Frontend come first, then the three of Backend. A pane missing here would
    // never be tried by reachablePaneIDs().
    QList<QUuid> allPaneIDs() const
    {
        return {claudeMainID, codexHelperID, shellID, opencodeID, cursorID, claudeStoppedID};
    }
};

TEST_F(AgentControlScopeFiltersTest, EachScopeSeesItsTabsPanesAndProfiles)
{
    const QUuid unknown = fixedID("99999999-0000-4000-8000-000000000000");
    struct Case {
        const char* name;
        AgentControlSource source;
        QList<QUuid> tabs;
        QList<QUuid> panes;
        QList<QUuid> profiles;
    };
    // Global scope ignores both ids. Tab scope goes by the tab id alone, so naming an existing
    // pane does not help when the tab is unknown. Pane scope needs both to agree: claudeStoppedID
    // lives in Backend, so a caller that pairs it with Frontend sees that tab but no pane and no
    // profile.
    const Case cases[] = {
        {"global", caller(AgentControlScope::Global, backendID, cursorID), {frontendID, backendID}, allPaneIDs(),
         {reviewerID, quickCodexID, unusedID}},
        {"global caller whose own tab is gone", caller(AgentControlScope::Global, unknown, unknown),
         {frontendID, backendID}, allPaneIDs(), {reviewerID, quickCodexID, unusedID}},
        {"tab Frontend", caller(AgentControlScope::Tab, frontendID, shellID), {frontendID},
         {claudeMainID, codexHelperID, shellID}, {reviewerID, quickCodexID}},
        // The deleted profile the loading pane names contributes nothing.
        {"tab Backend", caller(AgentControlScope::Tab, backendID, cursorID), {backendID},
         {opencodeID, cursorID, claudeStoppedID}, {reviewerID}},
        {"tab that does not exist", caller(AgentControlScope::Tab, unknown, claudeMainID), {}, {}, {}},
        {"pane with a profile", caller(AgentControlScope::Pane, frontendID, codexHelperID), {frontendID},
         {codexHelperID}, {quickCodexID}},
        {"pane without a profile", caller(AgentControlScope::Pane, frontendID, shellID), {frontendID}, {shellID}, {}},
        {"pane outside the caller's tab", caller(AgentControlScope::Pane, frontendID, claudeStoppedID), {frontendID},
         {}, {}},
        {"pane of a tab that does not exist", caller(AgentControlScope::Pane, unknown, claudeMainID), {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleTabIDs(c.source), c.tabs) << c.name;
        EXPECT_EQ(reachablePaneIDs(c.source), c.panes) << c.name;
        EXPECT_EQ(visibleProfileIDs(c.source), c.profiles) << c.name;
        // An id that belongs to no pane gives null for each caller, the global one included.
        EXPECT_EQ(builder.filters().visiblePane(unknown, c.source), nullptr) << c.name;
    }
}

TEST_F(AgentControlScopeFiltersTest, AClosedTabVanishesForItsCallersOnly)
{
    // Leaves Backend out of the model although both callers below still name it.
    appState.setTabs({frontend});

    const AgentControlSource tabCaller = caller(AgentControlScope::Tab, backendID, cursorID);
    const AgentControlSource paneCaller = caller(AgentControlScope::Pane, backendID, claudeStoppedID);
    for (const AgentControlSource& source : {tabCaller, paneCaller}) {
        EXPECT_TRUE(visibleTabIDs(source).isEmpty());
        EXPECT_TRUE(reachablePaneIDs(source).isEmpty());
        EXPECT_TRUE(visibleProfileIDs(source).isEmpty());
    }
    EXPECT_EQ(visibleTabIDs(globalCaller()), QList<QUuid>{frontendID});
    // The global caller loses just the three Backend panes.
    EXPECT_EQ(reachablePaneIDs(globalCaller()), (QList<QUuid>{claudeMainID, codexHelperID, shellID}));
}

TEST_F(AgentControlScopeFiltersTest, FiltersFollowTheLiveModelInItsOrder)
{
    // Profiles come in the settings' order, not in the order panes use them.
    QList<Profile> reordered = settings.profiles();
    // The order becomes Unused, Quick Codex, Reviewer. Frontend's panes use the last two, so its
    // caller must get Quick Codex before Reviewer.
    std::reverse(reordered.begin(), reordered.end());
    settings.setProfiles(reordered);
    const AgentControlSource frontendCaller = caller(AgentControlScope::Tab, frontendID, shellID);
    EXPECT_EQ(visibleProfileIDs(frontendCaller), (QList<QUuid>{quickCodexID, reviewerID}));

    // A pane given a profile later makes it visible to its tab at once.
    shell->setProfileID(unusedID);
    // The shell is the last pane of its tab, yet Unused comes first, because it now leads the
    // settings.
    EXPECT_EQ(visibleProfileIDs(frontendCaller), (QList<QUuid>{unusedID, quickCodexID, reviewerID}));

    // Moves the tab at index 1, Backend, to the front.
    appState.moveTabs({1}, 0);
    EXPECT_EQ(visibleTabIDs(globalCaller()), (QList<QUuid>{backendID, frontendID}));
}

} // namespace
} // namespace zenquil::snapshots
