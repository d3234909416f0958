#pragma once

#include "Platform/Invariants/Invariant.h"

#include <QList>

namespace zenquil {

// Every design rule the application reports. The reporting component takes its rule from
// here; the strings are a contract with the invariant dashboard and the diagnostics.
class InvariantCatalog {
public:
    enum class Rule {
        CursorAgentControlBridgeAvailable,
        AppLaunchAuxiliaryWindowsClosed,
        AppBundleIdentityPreferredUrl,
        OpenCodeTuiEndpointsUnused,
        OpenCodePortMissing,
        OpenCodeSessionRebindable,
        OpenCodeConfigContentAppControlled,
        OpenCodePortPolicy,
        GitHubCliAvailable,
        StatusLineWorktreeName,
        StatusLineLinesSource,
        TerminalClipboardCopyRequiresSelection,
    };

    static const Invariant& get(Rule rule);
    // In the order of Rule.
    static const QList<Invariant>& all();
};

} // namespace zenquil
