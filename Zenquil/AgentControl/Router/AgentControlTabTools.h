#pragma once

#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlTabCleanupArguments.h"
#include "AgentControl/Router/AgentControlTabCreateArguments.h"
#include "AgentControl/Router/AgentControlTabIDArguments.h"
#include "AgentControl/Router/AgentControlTabReorderArguments.h"

#include <QList>

namespace zenquil {

// "tabs_create", "tabs_delete", "tabs_focus" and "tabs_reorder": the tab bar's own operations
// on the workspace, each followed by the session file. Only the delete waits, after the close,
// while managed worktrees are removed. Every check comes before the first change.
class AgentControlTabTools {
public:
    static QList<AgentControlMutationTool> tools();

private:
    static AgentControlMutationResult createTab(AgentControlMutationContext& context,
                                                const AgentControlTabCreateArguments& arguments,
                                                const AgentControlSource& source);
    static QCoro::Task<AgentControlMutationResult> deleteTab(AgentControlMutationContext& context,
                                                             AgentControlTabCleanupArguments arguments,
                                                             AgentControlSource source, CancelToken cancel);
    static AgentControlMutationResult focusTab(AgentControlMutationContext& context,
                                               const AgentControlTabIDArguments& arguments,
                                               const AgentControlSource& source);
    static AgentControlMutationResult reorderTab(AgentControlMutationContext& context,
                                                 const AgentControlTabReorderArguments& arguments,
                                                 const AgentControlSource& source);
};

} // namespace zenquil
