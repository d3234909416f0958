#pragma once

#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlPaneCleanupArguments.h"
#include "AgentControl/Router/AgentControlPaneIDArguments.h"
#include "AgentControl/Router/AgentControlPaneReorderArguments.h"

#include <QList>

namespace zenquil {

// "panes_delete", "panes_focus", "panes_restart" and "panes_reorder": the pane grid's own
// operations on a pane the caller can see, each followed by the session file. Only the delete
// waits, after the close, while the pane's managed worktree is removed.
class AgentControlPaneTools {
public:
    static QList<AgentControlMutationTool> tools();

private:
    static QCoro::Task<AgentControlMutationResult> deletePane(AgentControlMutationContext& context,
                                                              AgentControlPaneCleanupArguments arguments,
                                                              AgentControlSource source, CancelToken cancel);
    static AgentControlMutationResult focusPane(AgentControlMutationContext& context,
                                                const AgentControlPaneIDArguments& arguments,
                                                const AgentControlSource& source);
    static AgentControlMutationResult restartPane(AgentControlMutationContext& context,
                                                  const AgentControlPaneIDArguments& arguments,
                                                  const AgentControlSource& source);
    static AgentControlMutationResult reorderPane(AgentControlMutationContext& context,
                                                  const AgentControlPaneReorderArguments& arguments,
                                                  const AgentControlSource& source);
};

} // namespace zenquil
