#pragma once

#include "AgentControl/Tokens/AgentControlSource.h"
#include "Models/Profile.h"

#include <QList>
#include <QUuid>

#include <memory>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class Tab;

// What an Agent Control caller may see of the live workspace: a global caller everything, a
// tab caller its own tab with all its panes, a pane caller its own tab holding only its own
// pane. Whatever lies outside is to be answered as if it did not exist. Every call reads the
// model as it is at that moment; nothing fails. GUI thread only.
class AgentControlScopeFilters {
public:
    AgentControlScopeFilters(const AppState& appState, const AppSettings& appSettings);

    // Global: every tab in tab-bar order. Otherwise the caller's tab, or none once it is gone.
    QList<std::shared_ptr<Tab>> visibleTabs(const AgentControlSource& source) const;
    // The pane with this id among the visible tabs; for a pane caller only its own.
    std::shared_ptr<Pane> visiblePane(const QUuid& id, const AgentControlSource& source) const;
    // Global: every profile. Otherwise the profiles the visible panes were created from, in
    // the settings' order; a pane's id that names no profile adds nothing.
    QList<Profile> visibleProfiles(const AgentControlSource& source) const;

    // The panes of one tab the caller sees, in grid order: a pane caller only its own.
    static QList<std::shared_ptr<Pane>> visiblePanes(const Tab& tab, const AgentControlSource& source);

private:
    const AppState& appState_;
    const AppSettings& appSettings_;
};

} // namespace zenquil
