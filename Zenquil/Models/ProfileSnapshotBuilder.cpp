/*
 * Rebuilds the stored option and variable entries from drafts keyed by id. The catalog drives both
 * walks, so its order becomes the stored order, whatever order the hash has.
 */
#include "Models/ProfileSnapshotBuilder.h"

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"

namespace zenquil {

QList<ProfileCLIOption> ProfileSnapshotBuilder::cliOptions(const QList<CLIOptionConfig>& catalog,
                                                           const QHash<QString, ProfileOptionDraft>& states)
{
    QList<ProfileCLIOption> result;
    for (const CLIOptionConfig& entry : catalog) {
        // An id without a draft yields a default-constructed one: disabled, with nothing set.
        const ProfileOptionDraft draft = states.value(entry.id);
        // An enabled entry survives even when the catalog marks it unavailable, so saving does not
        // drop a setting in use.
        if (!entry.isAvailable && !draft.enabled)
            continue;
        ProfileCLIOption option;
        option.id = entry.id;
        option.isEnabled = draft.enabled;
        if (!draft.value.isEmpty())
            option.value = draft.value;
        if (!draft.values.isEmpty())
            option.values = draft.values;
        option.showOnPaneCreate = draft.showOnPaneCreate;
        result.append(option);
    }
    return result;
}

QList<ProfileEnvVar> ProfileSnapshotBuilder::environmentVariables(const QList<EnvVarConfig>& catalog,
                                                                  const QHash<QString, ProfileOptionDraft>& states)
{
    QList<ProfileEnvVar> result;
    for (const EnvVarConfig& entry : catalog) {
        const ProfileOptionDraft draft = states.value(entry.id);
        if (!entry.isAvailable && !draft.enabled)
            continue;
        // The braces fill ProfileEnvVar by position, so they must follow its field order.
        result.append({entry.id, draft.enabled, draft.value, draft.showOnPaneCreate});
    }
    return result;
}

} // namespace zenquil
