/*
 * Holds the design rules as a compile-time table and turns it, on first use, into one list of
 * Invariant values. A lookup uses the numeric value of a Rule as the index into that list, so the
 * table needs exactly one row per rule in enum order, and two static assertions stop the build
 * otherwise. Both accessors return references into the same static list.
 */
#include "Platform/Invariants/InvariantCatalog.h"

namespace zenquil {

namespace {

using Severity = Invariant::Severity;

// Only enums and plain character pointers, so the table can be constexpr and the assertions can
// read it; the QStrings are made later, in all().
struct Row {
    InvariantCatalog::Rule rule;
    const char* id;
    const char* integration;
    Severity severity;
    // all() stores this as a present value in every case, so a null pointer here would give an
    // empty event name and not the reporter's default.
    const char* traceEventName;
    const char* description;
};

using R = InvariantCatalog::Rule;

// clang-format off
constexpr Row kRows[] = {
    {R::CursorAgentControlBridgeAvailable, "cursor.agent_control.bridge_available", "Cursor", Severity::Error,
     "cursor.agent_control.bridge_missing",
     "A Cursor pane with Agent Control enabled must find an executable bundled bridge."},
    {R::AppLaunchAuxiliaryWindowsClosed, "app.launch.auxiliary_windows_closed", "App Launch", Severity::Error,
     "app.launch.auxiliary_window_opened",
     "An auxiliary dashboard window must not be open unless something explicitly requested it."},
    {R::AppBundleIdentityPreferredUrl, "app.bundle_identity.preferred_url", "App Bundle", Severity::Warning,
     "app.bundle_identity.preferred_url_mismatch",
     "Launch Services must prefer the running app bundle URL for its bundle identifier."},
    {R::OpenCodeTuiEndpointsUnused, "opencode.tui.endpoints_unused", "OpenCode", Severity::Error,
     "opencode.tui.endpoint_forbidden",
     "The app must not call OpenCode /tui/* endpoints; the terminal is the user surface."},
    {R::OpenCodePortMissing, "opencode.port_missing", "OpenCode", Severity::Error,
     "statusline.opencode.port_missing",
     "An OpenCode pane was started without a configured opencode port."},
    {R::OpenCodeSessionRebindable, "opencode.session.rebindable", "OpenCode", Severity::Warning,
     "opencode.session.rebindable_violated",
     "An OpenCode pane must bind to a session id and rebind to the same id across restore."},
    {R::OpenCodeConfigContentAppControlled, "opencode.config_content.app_controlled", "OpenCode", Severity::Warning,
     "opencode.config_content.user_override_silenced",
     "OPENCODE_CONFIG_CONTENT and OPENCODE_PERMISSION are app-injected per pane; user-provided values are silently overridden."},
    {R::OpenCodePortPolicy, "opencode.port.policy", "OpenCode", Severity::Error,
     "opencode.port.policy_violated",
     "An OpenCode pane must bind to localhost, use an ephemeral port, and disable mDNS."},
    {R::GitHubCliAvailable, "github.cli.available", "GitHub CLI", Severity::Warning,
     "github.cli.missing_executable",
     "PR tracking requires a discoverable GitHub CLI executable."},
    {R::StatusLineWorktreeName, "statusline.worktree.name", "Status Line", Severity::Warning,
     "statusline.worktree.name_mismatch",
     "The reported worktree name must match the pane working directory."},
    {R::StatusLineLinesSource, "statusline.lines.source", "Status Line", Severity::Warning,
     "statusline.lines.source_mismatch",
     "Displayed line counts must come from the pane's git diff."},
    {R::TerminalClipboardCopyRequiresSelection, "terminal.clipboard.copy_requires_selection", "Terminal", Severity::Warning,
     "terminal.clipboard.copy_without_selection",
     "A copy request must carry an active, non-empty selection; the pasteboard is never cleared without one."},
};
// clang-format on

constexpr bool rowsFollowRuleOrder()
{
    // Compares each row's rule with its position. If the first two rows changed places, index 0
    // would hold the rule with value 1 and the build would stop.
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (size_t(kRows[i].rule) != i)
            return false;
    }
    return true;
}
static_assert(rowsFollowRuleOrder(), "catalog rows must follow the order of Rule");
// The order check alone would accept a table whose last rows are absent. The last rule has value
// 11, so twelve rows are required; a rule added after it must take its place in this line.
static_assert(std::size(kRows) == size_t(R::TerminalClipboardCopyRequiresSelection) + 1);

} // namespace

const QList<Invariant>& InvariantCatalog::all()
{
    // A local static is initialised once even when several threads call first, and the list is
    // const afterwards, so it can be read without a lock.
    static const QList<Invariant> list = [] {
        QList<Invariant> out;
        for (const Row& row : kRows) {
            out.append(Invariant{QString::fromUtf8(row.id), QString::fromUtf8(row.integration), row.severity,
                                 QString::fromUtf8(row.description), QString::fromUtf8(row.traceEventName)});
        }
        return out;
    }();
    return list;
}

const Invariant& InvariantCatalog::get(Rule rule)
{
    // GitHubCliAvailable, for example, has value 8 and so reads the ninth row,
    // "github.cli.available".
    return all().at(qsizetype(rule));
}

} // namespace zenquil
