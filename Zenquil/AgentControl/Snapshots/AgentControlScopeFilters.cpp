/*
 * Decides which tabs, panes and profiles a caller's scope reaches. visibleTabs is the base: the
 * pane lookup and the profile list both start from its result and narrow it further for a pane
 * caller. An id out of reach gives the same null or empty answer as an id that does not exist.
 */
#include "AgentControl/Snapshots/AgentControlScopeFilters.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QSet>

namespace zenquil {

AgentControlScopeFilters::AgentControlScopeFilters(const AppState& appState, const AppSettings& appSettings)
    : appState_(appState)
    , appSettings_(appSettings)
{
}

QList<std::shared_ptr<Tab>> AgentControlScopeFilters::visibleTabs(const AgentControlSource& source) const
{
    if (source.scope == AgentControlScope::Global)
        return appState_.tabs();
    for (const std::shared_ptr<Tab>& tab : appState_.tabs()) {
        if (tab->id() == source.tabID)
            return {tab};
    }
    return {};
}

std::shared_ptr<Pane> AgentControlScopeFilters::visiblePane(const QUuid& id, const AgentControlSource& source) const
{
    // Refuses a foreign id before searching. The caller's own pane must still be found in the tab
    // the source names, so a pane that is no longer there gives null.
    if (source.scope == AgentControlScope::Pane && id != source.paneID)
        return nullptr;
    for (const std::shared_ptr<Tab>& tab : visibleTabs(source)) {
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            if (pane->id() == id)
                return pane;
        }
    }
    return nullptr;
}

QList<Profile> AgentControlScopeFilters::visibleProfiles(const AgentControlSource& source) const
{
    if (source.scope == AgentControlScope::Global)
        return appSettings_.profiles();
    // Ids are collected in a set first, so two panes made from one profile yield a single entry,
    // and the pass over the settings below fixes the order.
    QSet<QUuid> used;
    for (const std::shared_ptr<Tab>& tab : visibleTabs(source)) {
        for (const std::shared_ptr<Pane>& pane : visiblePanes(*tab, source)) {
            if (pane->profileID())
                used.insert(*pane->profileID());
        }
    }
    QList<Profile> profiles;
    for (const Profile& profile : appSettings_.profiles()) {
        if (used.contains(profile.id))
            profiles.append(profile);
    }
    return profiles;
}

QList<std::shared_ptr<Pane>> AgentControlScopeFilters::visiblePanes(const Tab& tab, const AgentControlSource& source)
{
    if (source.scope != AgentControlScope::Pane)
        return tab.panes();
    for (const std::shared_ptr<Pane>& pane : tab.panes()) {
        if (pane->id() == source.paneID)
            return {pane};
    }
    return {};
}

} // namespace zenquil
