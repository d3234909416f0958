#pragma once

#include "Models/ProfileCLIOption.h"
#include "Models/ProfileEnvVar.h"
#include "Models/ProfileOptionDraft.h"

#include <QHash>
#include <QList>
#include <QString>

namespace zenquil {

struct CLIOptionConfig;
struct EnvVarConfig;

// Turns the editors' drafts back into the entries a profile stores.
class ProfileSnapshotBuilder {
public:
    ProfileSnapshotBuilder() = delete;

    // Walks the catalog in its order; an entry without a draft uses the empty draft. A shown
    // entry is always stored, a hidden one only when its draft is enabled; drafts for ids
    // outside the catalog are ignored. Only an empty value (or list) becomes absent.
    static QList<ProfileCLIOption> cliOptions(const QList<CLIOptionConfig>& catalog,
                                              const QHash<QString, ProfileOptionDraft>& states);
    // The same walk and keep rule; the value is stored unchanged.
    static QList<ProfileEnvVar> environmentVariables(const QList<EnvVarConfig>& catalog,
                                                     const QHash<QString, ProfileOptionDraft>& states);
};

} // namespace zenquil
