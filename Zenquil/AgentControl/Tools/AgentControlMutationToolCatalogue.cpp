/*
 * Builds the fixed table of Agent Control tools that change the workspace and hands it out as
 * finished definitions. Small helpers turn literals into schemas, makeEntries() lists the tools
 * with them, and definitions() converts that list once into a static that tools() and
 * mutationNames() both read. The value lists and element schemas are statics of their own, created
 * when the table first asks for them. Dependencies therefore run one way, from the table to the
 * lists and schemas, and must stay so.
 */
#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"

#include "Models/Harness.h"
#include "Models/WorktreeBaseRef.h"

namespace zenquil {

namespace {

using Schema = AgentControlToolSchema;

// With the default empty list the schema carries no "enum" and admits any string. Descriptions are
// decoded as Latin-1, one character per byte, so keep the literals to ASCII: a UTF-8 "é" is two
// bytes and would reach agents as two wrong characters.
Schema text(const char* description, QStringList values = {})
{
    return Schema::string(QString::fromLatin1(description), std::move(values));
}

Schema flag(const char* description)
{
    return Schema::boolean(QString::fromLatin1(description));
}

// No maximum is passed, and the schema vocabulary has no lower bound, so the description is the
// one place where an agent learns what range the index has.
Schema index(const char* description)
{
    return Schema::integer(QString::fromLatin1(description));
}

// The item schema is taken by value, but copying a schema copies a shared pointer, so passing one
// of the static element schemas to several tools does not duplicate its contents.
Schema listOf(const char* description, Schema items)
{
    return Schema::array(QString::fromLatin1(description), std::move(items));
}

// Keeps the order given, and that order reaches agents in "required" and "enum": names({"tabID",
// "cleanup"}) yields "tabID" first. Repeated names are not removed.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

// Shared by the delete tools for tabs and panes, so both offer the same two words. The static is
// built on the first call and lives until the process ends, which makes returning a reference
// valid.
const QStringList& cleanupValues()
{
    static const QStringList values = names({"keep", "delete"});
    return values;
}

// An object without named properties renders as "properties":{} with no "required". Nested objects
// are also written without "additionalProperties", unlike a tool's top-level input schema, so this
// one admits any members and the description alone tells agents what to send.
Schema statusLineConfiguration()
{
    return Schema::object(QStringLiteral("Status line configuration"), {});
}

// One row of the table before conversion. The rows are brace-initialised by position, so
// reordering these fields means reordering every row; swapping name and description would still
// compile, since both have the same type.
struct ToolEntry {
    const char* name;
    const char* description;
    Schema::Properties properties;
    QStringList required;
};

// The catalogue. Every description is what agents read; the ones ending in "Global scope
// required." belong to the tools that refuse any narrower scope first.
QList<ToolEntry> makeEntries()
{
    using C = AgentControlMutationToolCatalogue;
    // This runs while the static in definitions() is being initialised. Neither harnessNames() nor
    // the other lists and schemas used below may call tools() or mutationNames(): that would
    // re-enter the unfinished initialisation, which C++ leaves undefined.
    const QStringList& harnesses = C::harnessNames();
    // Row order becomes the order of tools() and mutationNames(). Each row's last list names the
    // mandatory arguments and must repeat property names letter for letter, as nothing checks one
    // against the other. In "tabs_create" the properties are name, directory and baseBranch and
    // the list holds the first two, so "baseBranch" is optional.
    return {
        {"tabs_create",
         "Create a tab in the Zenquil workspace. Global scope required.",
         {{"name", text("Tab name")},
          {"directory", text("Existing directory to open the tab in")},
          {"baseBranch", text("Base branch override for worktrees created in this tab")}},
         names({"name", "directory"})},
        {"tabs_delete",
         "Delete a tab and optionally clean up its managed worktrees. Global scope required.",
         {{"tabID", text("Tab UUID")},
          {"cleanup", text("Whether to keep or delete managed worktrees", cleanupValues())}},
         names({"tabID"})},
        {"tabs_focus", "Activate a visible tab.", {{"tabID", text("Tab UUID")}}, names({"tabID"})},
        {"tabs_reorder",
         "Move a tab to an insertion index. Global scope required.",
         {{"tabID", text("Tab UUID")}, {"destinationIndex", index("Insertion index within the tab list")}},
         names({"tabID", "destinationIndex"})},
        {"panes_create",
         "Create a pane after resolving and preparing its worktree and harness.",
         {{"tabID", text("Tab UUID to create the pane in")},
          {"worktreeRef", text("Branch, worktree path, or reference to resolve")},
          {"harness", text("Harness to run in the pane", harnesses)},
          {"profileID", text("Profile UUID to apply")},
          {"cliOptions", listOf("CLI options to enable or disable", C::cliOptionInputSchema())},
          {"environment", listOf("Environment variables to set", C::environmentInputSchema())},
          {"defaultBranch", text("Default branch override for the resolved worktree")},
          {"baseRef", text("Base ref to create a new worktree from", C::baseRefValues())},
          {"priority", flag("Whether notifications from this pane are treated as priority")},
          {"agentControlInjectionEnabled", flag("Whether to inject Agent Control into the pane")},
          {"manageExistingWorktree",
           flag("Whether to manage an existing worktree's lifecycle, when takeover is ambiguous")}},
         names({"tabID", "worktreeRef", "harness"})},
        {"panes_delete",
         "Delete a pane and optionally clean up its managed worktree.",
         {{"paneID", text("Pane UUID")},
          {"cleanup", text("Whether to keep or delete a managed worktree", cleanupValues())}},
         names({"paneID"})},
        {"panes_focus", "Activate and focus a visible pane.", {{"paneID", text("Pane UUID")}}, names({"paneID"})},
        {"panes_restart",
         "Restart a visible pane using its existing harness configuration.",
         {{"paneID", text("Pane UUID")}},
         names({"paneID"})},
        {"panes_reorder",
         "Move a pane within its current tab.",
         {{"paneID", text("Pane UUID")}, {"destinationIndex", index("Insertion index within the tab's pane list")}},
         names({"paneID", "destinationIndex"})},
        {"profiles_create",
         "Create a reusable harness profile. Global scope required.",
         {{"name", text("Profile name")},
          {"harness", text("Harness the profile applies to", harnesses)},
          {"cliOptions", listOf("CLI option patches", C::profileOptionPatchSchema())},
          {"environment", listOf("Environment variable patches", C::profileEnvironmentPatchSchema())}},
         names({"name", "harness"})},
        {"profiles_update",
         "Patch a reusable harness profile. Global scope required.",
         {{"profileID", text("Profile UUID")},
          {"name", text("Profile name")},
          {"harness", text("Harness the profile applies to", harnesses)},
          {"cliOptions", listOf("CLI option patches", C::profileOptionPatchSchema())},
          {"environment", listOf("Environment variable patches", C::profileEnvironmentPatchSchema())}},
         names({"profileID"})},
        {"profiles_delete",
         "Delete a reusable harness profile. Global scope required.",
         {{"profileID", text("Profile UUID")}},
         names({"profileID"})},
        {"profiles_reorder",
         "Move a profile to an insertion index. Global scope required.",
         {{"profileID", text("Profile UUID")},
          {"destinationIndex", index("Insertion index within the profile list")}},
         names({"profileID", "destinationIndex"})},
        {"status_lines_update_global",
         "Replace the global status-line configuration. Global scope required.",
         {{"configuration", statusLineConfiguration()}},
         names({"configuration"})},
        {"status_lines_update_profile",
         "Replace a profile's custom status-line configuration. Global scope required.",
         {{"profileID", text("Profile UUID")}, {"configuration", statusLineConfiguration()}},
         names({"profileID", "configuration"})},
        {"status_lines_clear_profile_override",
         "Restore a profile's status line to the global configuration. Global scope required.",
         {{"profileID", text("Profile UUID")}},
         names({"profileID"})},
        {"notifications_acknowledge",
         "Navigate to and acknowledge a visible notification.",
         {{"notificationID", text("Notification UUID")}},
         names({"notificationID"})},
        {"harnesses_set_enabled",
         "Enable or disable a harness for future pane creation. Global scope required.",
         {{"harness", text("Harness to update", harnesses)},
          {"enabled", flag("Whether the harness is available for pane creation")}},
         names({"harness", "enabled"})},
        {"harnesses_configure_cli_option",
         "Update one harness CLI option catalog entry. Global scope required.",
         {{"harness", text("Harness that owns the CLI option", harnesses)},
          {"optionID", text("CLI option catalog ID")},
          {"isAvailable", flag("Whether the option is offered for pane creation")},
          {"isDefaultEnabled", flag("Whether the option is enabled by default")},
          {"presetValues", listOf("Preset values offered for the option", text("Preset value"))},
          {"allowsMultipleValues", flag("Whether the option accepts multiple values")}},
         names({"harness", "optionID"})},
    };
}

// The single table behind tools() and mutationNames(). A function-local static is initialised on
// first use and, by the C++ rules, by one thread while others wait, so no separate locking or
// start-up call is needed.
const QList<AgentControlToolDefinition>& definitions()
{
    static const QList<AgentControlToolDefinition> all = [] {
        QList<AgentControlToolDefinition> tools;
        // The range-for keeps the returned temporary list alive for the whole loop. Entries are
        // taken by non-const reference so that their properties and required names can be moved
        // into the definition instead of copied; the list is discarded afterwards, so the emptied
        // entries are not seen again.
        for (ToolEntry& entry : makeEntries())
            tools.append(AgentControlToolDefinition{QString::fromLatin1(entry.name), QString::fromLatin1(entry.description),
                          Schema::inputSchema(std::move(entry.properties), std::move(entry.required))});
        return tools;
    }();
    return all;
}

} // namespace

// Returns the list by value. QList shares its storage until one side writes, so the copy is cheap
// and a caller that edits its own list leaves the table as it was.
QList<AgentControlToolDefinition> AgentControlMutationToolCatalogue::tools()
{
    return definitions();
}

// Derived from the table rather than typed out again, so adding, renaming or moving a row changes
// the names with it. The list starts "tabs_create", "tabs_delete", "tabs_focus", as the rows do.
const QStringList& AgentControlMutationToolCatalogue::mutationNames()
{
    static const QStringList all = [] {
        QStringList out;
        for (const AgentControlToolDefinition& tool : definitions())
            out << tool.name;
        return out;
    }();
    return all;
}

// Collects the raw value of each entry of allHarnesses(), in that order, so a harness added there
// shows up in every "harness" argument without an edit to the table. The table builder holds a
// reference to this static.
const QStringList& AgentControlMutationToolCatalogue::harnessNames()
{
    static const QStringList all = [] {
        QStringList out;
        for (const Harness harness : allHarnesses())
            out << harnessRawValue(harness);
        return out;
    }();
    return all;
}

// Same pattern as harnessNames(), over allWorktreeBaseRefs(). It limits "baseRef" of
// "panes_create" to a fixed list, while "defaultBranch" beside it stays free text.
const QStringList& AgentControlMutationToolCatalogue::baseRefValues()
{
    static const QStringList all = [] {
        QStringList out;
        for (const WorktreeBaseRef ref : allWorktreeBaseRefs())
            out << worktreeBaseRefRawValue(ref);
        return out;
    }();
    return all;
}

// Only "id" and "enabled" are mandatory. {"id":"x","enabled":true} fits as it stands; "value" and
// "values" are both optional, and the schema does not exclude sending them together. That choice
// is left to the wording of their descriptions.
const AgentControlToolSchema& AgentControlMutationToolCatalogue::cliOptionInputSchema()
{
    static const Schema schema = Schema::object(
        QStringLiteral("A CLI option to enable or disable for the new pane"),
        {{"id", text("CLI option catalog ID")},
         {"enabled", flag("Whether the option is enabled")},
         {"value", text("Single option value, for options that accept one")},
         {"values", listOf("Option values, for options that accept several", text("Option value"))}},
        names({"id", "enabled"}));
    return schema;
}

// Here "value" is mandatory as well, so an entry with "enabled" false still has to carry one to
// fit the schema. The patch schema for profiles is looser on this point.
const AgentControlToolSchema& AgentControlMutationToolCatalogue::environmentInputSchema()
{
    static const Schema schema = Schema::object(QStringLiteral("An environment variable to set for the new pane"),
                                                {{"id", text("Environment variable catalog ID")},
                                                 {"enabled", flag("Whether the variable is set")},
                                                 {"value", text("Environment variable value")}},
                                                names({"id", "enabled", "value"}));
    return schema;
}

// Shared by "profiles_create" and "profiles_update", so a change here alters both tools. It has
// the members of cliOptionInputSchema() plus an optional "showOnPaneCreate"; the two are written
// out separately, and a member meant for both has to be added twice.
const AgentControlToolSchema& AgentControlMutationToolCatalogue::profileOptionPatchSchema()
{
    static const Schema schema = Schema::object(
        QStringLiteral("A CLI option patch to apply to the profile"),
        {{"id", text("CLI option catalog ID")},
         {"enabled", flag("Whether the option is enabled")},
         {"value", text("Single option value, for options that accept one")},
         {"values", listOf("Option values, for options that accept several", text("Option value"))},
         {"showOnPaneCreate", flag("Whether to surface this option when creating a pane from the profile")}},
        names({"id", "enabled"}));
    return schema;
}

// Differs from environmentInputSchema() in leaving "value" optional: {"id":"x","enabled":false}
// fits here but not there. "showOnPaneCreate" may also be left out. Used by both "profiles_create"
// and "profiles_update".
const AgentControlToolSchema& AgentControlMutationToolCatalogue::profileEnvironmentPatchSchema()
{
    static const Schema schema = Schema::object(
        QStringLiteral("An environment variable patch to apply to the profile"),
        {{"id", text("Environment variable catalog ID")},
         {"enabled", flag("Whether the variable is set")},
         {"value", text("Environment variable value")},
         {"showOnPaneCreate", flag("Whether to surface this variable when creating a pane from the profile")}},
        names({"id", "enabled"}));
    return schema;
}

} // namespace zenquil
