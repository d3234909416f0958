#pragma once

#include "AgentControl/Router/AgentControlGlobalStatusLineArguments.h"
#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlProfileIDArguments.h"
#include "AgentControl/Router/AgentControlProfileStatusLineArguments.h"

#include <QList>

namespace zenquil {

// "status_lines_update_global", "status_lines_update_profile" and
// "status_lines_clear_profile_override". A layout is checked before anything else, then
// stored, written at once, and put back as it was when the write fails. Layouts may carry
// custom fields whose commands the status line runs: only global callers reach these tools.
class AgentControlStatusLineTools {
public:
    static QList<AgentControlMutationTool> tools();

private:
    static AgentControlMutationResult updateGlobalStatusLine(AgentControlMutationContext& context,
                                                             const AgentControlGlobalStatusLineArguments& arguments,
                                                             const AgentControlSource& source);
    static AgentControlMutationResult updateProfileStatusLine(AgentControlMutationContext& context,
                                                              const AgentControlProfileStatusLineArguments& arguments,
                                                              const AgentControlSource& source);
    static AgentControlMutationResult clearProfileStatusLine(AgentControlMutationContext& context,
                                                             const AgentControlProfileIDArguments& arguments,
                                                             const AgentControlSource& source);
    static AgentControlMutationResult replaceProfileLayout(AgentControlMutationContext& context, const QString& tool,
                                                           const QString& profileID,
                                                           const std::optional<StatusLineConfig>& layout,
                                                           const AgentControlSource& source);
};

} // namespace zenquil
