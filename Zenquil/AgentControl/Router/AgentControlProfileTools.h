#pragma once

#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlProfileCreateArguments.h"
#include "AgentControl/Router/AgentControlProfileIDArguments.h"
#include "AgentControl/Router/AgentControlProfileReorderArguments.h"
#include "AgentControl/Router/AgentControlProfileUpdateArguments.h"
#include "Models/Profile.h"

#include <QList>

namespace zenquil {

// "profiles_create", "profiles_update", "profiles_delete" and "profiles_reorder": launch
// profiles edited in memory, written to the profiles file at once, and put back as they were
// when that write fails. Every check comes before the first change.
class AgentControlProfileTools {
public:
    static QList<AgentControlMutationTool> tools();

    // A new profile's entries: the shown catalogue options (on where the catalogue says so),
    // and the shown variables the application does not set itself, with their default values.
    static QList<ProfileCLIOption> defaultProfileCLIOptions(const AgentControlMutationContext& context, Harness harness);
    static QList<ProfileEnvVar> defaultProfileEnvironment(const AgentControlMutationContext& context, Harness harness);
    // Partial edits merged into the entries in place; throws on the first bad patch.
    static void applyOptionPatches(const AgentControlMutationContext& context,
                                   const std::optional<QList<AgentControlProfileOptionPatch>>& patches,
                                   QList<ProfileCLIOption>& options, Harness harness);
    static void applyEnvironmentPatches(const AgentControlMutationContext& context,
                                        const std::optional<QList<AgentControlProfileEnvironmentPatch>>& patches,
                                        QList<ProfileEnvVar>& variables, Harness harness);
    // The index of the first profile with this id (either letter case), or "Profile was not found".
    static qsizetype profileIndex(const AgentControlMutationContext& context, const QString& profileID);

private:
    static AgentControlMutationResult createProfile(AgentControlMutationContext& context,
                                                    const AgentControlProfileCreateArguments& arguments,
                                                    const AgentControlSource& source);
    static AgentControlMutationResult updateProfile(AgentControlMutationContext& context,
                                                    const AgentControlProfileUpdateArguments& arguments,
                                                    const AgentControlSource& source);
    static AgentControlMutationResult deleteProfile(AgentControlMutationContext& context,
                                                    const AgentControlProfileIDArguments& arguments,
                                                    const AgentControlSource& source);
    static AgentControlMutationResult reorderProfile(AgentControlMutationContext& context,
                                                     const AgentControlProfileReorderArguments& arguments,
                                                     const AgentControlSource& source);
};

} // namespace zenquil
