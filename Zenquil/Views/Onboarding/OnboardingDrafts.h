#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Models/HarnessSet.h"
#include "Models/StatusLineConfig.h"

#include <QList>

#include <optional>

namespace zenquil {

class AppSettings;

// The setup wizard's drafts and the rules that compare, clear and reset them. The drafts of a
// tool start from the user's current catalog with the recommended options and variables
// shown, so user-added entries (and values typed earlier) survive a second run of the wizard.
class OnboardingDrafts {
public:
    OnboardingDrafts() = delete;

    // The agent tools in their fixed order that are in `checked`; Claude Code alone when none is.
    static QList<Harness> enabledTools(const HarnessSet& checked);
    // Only Claude Code and OpenCode have environment variables.
    static bool supportsEnvVars(Harness tool);

    // ---- Status line ----
    // Same label style, same alignment and the default rows' items (by id, label and symbol);
    // row ids, the percentages option and the custom fields do not count.
    static bool isDraftWizardDefault(const StatusLineConfig& draft);
    // The draft with no rows; everything else kept.
    static StatusLineConfig withoutRows(StatusLineConfig draft);

    // ---- Options and variables ----
    // The tool's current option catalog with the recommended shown state applied to every
    // built-in option (shown exactly when recommended, not switched on by default); user-added
    // options are kept as they are. Built-in options missing from the catalog are added.
    static QList<CLIOptionConfig> recommendedOptions(Harness tool, const AppSettings& settings);
    // The same for variables: built-in ones shown exactly when recommended, the rest kept.
    // Empty for tools without variables.
    static QList<EnvVarConfig> recommendedEnvVars(Harness tool, const AppSettings& settings);

    // Whether the tool's drafts still match `recommendedOptions` and, with variables,
    // `recommendedEnvVars`: options by count, then each by id with the same shown and
    // default-on marks; variables each by id with the same shown mark. A missing draft
    // compares as an empty list.
    static bool isRecommended(Harness tool, const std::optional<QList<CLIOptionConfig>>& options,
                              const std::optional<QList<EnvVarConfig>>& envVars, const AppSettings& settings);

    // Every entry hidden and not on by default, custom ones included.
    static QList<CLIOptionConfig> cleared(QList<CLIOptionConfig> options);
    static QList<EnvVarConfig> cleared(QList<EnvVarConfig> envVars);
};

} // namespace zenquil
