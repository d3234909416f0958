#pragma once

#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlPaneCreateArguments.h"
#include "Models/Profile.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>

namespace zenquil {

// "panes_create": a new agent pane made through the same workspace steps as the New Pane
// sheet's, but with the worktree resolved before the pane appears. Every check, git's
// included, comes before the first change; after each wait the call stops when it was
// cancelled or its tab left the workspace, removing a worktree it created. Once the pane is
// added nothing fails: a launch that fails shows as the pane's failed state and the result's
// "failed" status.
class AgentControlPaneCreation {
public:
    static QList<AgentControlMutationTool> tools();

    // None without an id; "Profile was not found" for an id that is no UUID or names no
    // profile; "Profile harness does not match" for another tool's profile.
    static std::optional<Profile> resolveProfile(const AgentControlMutationContext& context,
                                                 const std::optional<QString>& profileID, Harness harness);
    // The command-line words: the profile's entries (else the catalogue's shown default-on
    // options), changed by the inputs, written in catalogue order.
    static QStringList resolveOptions(const AgentControlMutationContext& context,
                                      const std::optional<QList<AgentControlCLIOptionInput>>& inputs,
                                      const std::optional<Profile>& profile, Harness harness);
    // The profile's enabled, non-empty variables, changed by the inputs; no catalogue defaults.
    static QMap<QString, QString> resolveEnvironment(const AgentControlMutationContext& context,
                                                     const std::optional<QList<AgentControlEnvironmentInput>>& inputs,
                                                     const std::optional<Profile>& profile, Harness harness);

private:
    static QCoro::Task<AgentControlMutationResult> createPane(AgentControlMutationContext& context,
                                                              AgentControlPaneCreateArguments arguments,
                                                              AgentControlSource source, CancelToken cancel);
};

} // namespace zenquil
