/*
 * Holds the built-in command-line options of the agent tools as constant tables and serves them as
 * Qt lists and hashes. The tables are plain C strings; the first call of each lookup converts what
 * it needs into a function-local static that is not changed afterwards. That lifetime is what lets
 * options() and recommendedFlags() hand out references and find() hand out a pointer into the list
 * that options() keeps. The tool table ties each tool to its rows and first-run flags and sets the
 * order in which find() searches, while value hints sit in a separate table keyed by flag alone. A
 * tool without an entry, such as the shell, gets an empty list.
 */
#include "Models/CLIOptionCatalog.h"

#include <QHash>

#include <array>
#include <span>

namespace zenquil {

namespace {

// One catalog entry as built in: everything else (enabled, user-added, presets) starts off.
struct CatalogRow {
    // The flag exactly as typed, leading dashes included, which doubles as the option's
    // identifier. It is unique within one tool's rows but not across tools: "--model" stands in
    // all four tables, so an id alone does not say which tool is meant.
    const char* id;
    const char* label;
    const char* description;
    // Copied to isAvailable. It is independent of the first-run flags in the tool table: Claude's
    // "--model" is recommended there although this is false in its row.
    bool shown;
    // Copied to allowsMultipleValues; "--mcp-config" of Claude is the only row that sets it.
    bool multipleValues;
};

// Each catalog is sorted by flag (code-point order); the working lists keep this order.
constexpr CatalogRow kClaudeRows[] = {
    {"--add-dir", "Add Directory", "Add additional working directories for Claude to read and edit files", false, false},
    {"--agent", "Agent", "Specify an agent for the current session", false, false},
    {"--agents", "Agents (JSON)", "Define custom subagents dynamically via JSON", false, false},
    {"--allow-dangerously-skip-permissions", "Allow Skip Permissions", "Add bypassPermissions to Shift+Tab mode cycle without starting in it", false, false},
    {"--allowedTools", "Allowed Tools", "Tools that execute without prompting for permission", false, false},
    {"--append-system-prompt", "Append System Prompt", "Append custom text to the end of the default system prompt", false, false},
    {"--append-system-prompt-file", "Append System Prompt File", "Append file contents to the end of the default system prompt", false, false},
    {"--bare", "Bare Mode", "Minimal mode: skip auto-discovery of hooks, skills, plugins, MCP servers, auto memory, and CLAUDE.md", false, false},
    {"--betas", "Betas", "Beta headers to include in API requests (API key users only)", false, false},
    {"--chrome", "Chrome", "Enable Chrome browser integration for web automation and testing", false, false},
    {"--continue", "Continue", "Load the most recent conversation in the current directory", true, false},
    {"--dangerously-skip-permissions", "Skip Permissions", "Skip all permission prompts \u2014 equivalent to bypassPermissions mode", false, false},
    {"--debug", "Debug", "Enable debug mode with optional category filtering (e.g. 'api,hooks')", false, false},
    {"--debug-file", "Debug File", "Write debug logs to a specific file path", false, false},
    {"--disable-slash-commands", "Disable Slash Commands", "Disable all skills and commands for this session", false, false},
    {"--disallowedTools", "Disallowed Tools", "Tools that are removed from the model's context and cannot be used", false, false},
    {"--effort", "Effort", "Set the effort level (low, medium, high, xhigh, max)", false, false},
    {"--ide", "IDE", "Automatically connect to IDE on startup if exactly one valid IDE is available", false, false},
    {"--max-budget-usd", "Max Budget (USD)", "Maximum dollar amount to spend on API calls before stopping (print mode only)", false, false},
    {"--max-turns", "Max Turns", "Limit the number of agentic turns (print mode only)", false, false},
    {"--mcp-config", "MCP Config", "Load MCP servers from JSON files or strings", false, true},
    {"--model", "Model", "Sets the model for the current session", false, false},
    {"--name", "Session Name", "Set a display name for this session", false, false},
    {"--no-chrome", "No Chrome", "Disable Chrome browser integration for this session", false, false},
    {"--no-session-persistence", "No Session Persistence", "Disable session persistence \u2014 sessions are not saved to disk (print mode only)", false, false},
    {"--permission-mode", "Permission Mode", "Begin in a specified permission mode", false, false},
    {"--permission-prompt-tool", "Permission Prompt Tool", "MCP tool to handle permission prompts in non-interactive mode", false, false},
    {"--plugin-dir", "Plugin Directory", "Load plugins from a directory for this session only", false, false},
    {"--resume", "Resume", "Resume a specific session by name or ID", true, false},
    {"--settings", "Settings", "Path to a settings JSON file or a JSON string to load additional settings from", false, false},
    {"--strict-mcp-config", "Strict MCP Config", "Only use MCP servers from --mcp-config, ignoring all other MCP configurations", false, false},
    {"--system-prompt", "System Prompt", "Replace the entire system prompt with custom text", false, false},
    {"--system-prompt-file", "System Prompt File", "Load system prompt from a file, replacing the default", false, false},
    {"--tools", "Tools", "Restrict which built-in tools Claude can use", false, false},
    {"--verbose", "Verbose", "Enable verbose logging with full turn-by-turn output", false, false},
};

// No Codex row starts as shown; its first-run flags come only from the recommended list in the
// tool table.
constexpr CatalogRow kCodexRows[] = {
    {"--ask-for-approval", "Ask for Approval", "Control approval timing: untrusted, on-request, or never", false, false},
    {"--config", "Config", "Override configuration values (JSON-parsed if possible)", false, false},
    {"--dangerously-bypass-approvals-and-sandbox", "Bypass Approvals and Sandbox", "Skip all approval prompts and sandbox restrictions (dangerous)", false, false},
    {"--disable", "Disable Feature", "Force-disable a named feature flag", false, false},
    {"--enable", "Enable Feature", "Force-enable a named feature flag", false, false},
    {"--image", "Image", "Attach image files to the initial prompt", false, false},
    {"--model", "Model", "Override the configured model for this session", false, false},
    {"--no-alt-screen", "No Alt Screen", "Disable alternate screen mode for the TUI", false, false},
    {"--oss", "OSS Provider", "Use a local open source provider (Ollama)", false, false},
    {"--profile", "Profile", "Load a named configuration profile", false, false},
    {"--sandbox", "Sandbox", "Sandbox policy: read-only, workspace-write, or danger-full-access", false, false},
    {"--search", "Web Search", "Enable live web search during the session", false, false},
};

// "--approve-mcps" is the one row here that starts as shown, though it is not among Cursor's
// recommended flags.
constexpr CatalogRow kCursorRows[] = {
    {"--api-key", "API Key", "API key for authentication (alternative to CURSOR_API_KEY env var)", false, false},
    {"--approve-mcps", "Approve MCPs", "Automatically approve all MCP servers without prompting, including Agent Control's injected server", true, false},
    {"--continue", "Continue", "Continue the previous session (alias for --resume=-1)", false, false},
    {"--force", "Force", "Force allow commands unless explicitly denied", false, false},
    {"--header", "Header", "Add a custom header to agent requests (format: Name: Value)", false, false},
    {"--list-models", "List Models", "List all available models and exit", false, false},
    {"--mode", "Mode", "Set agent mode: plan or ask (default is agent when unspecified)", false, false},
    {"--model", "Model", "Model to use for this session", false, false},
    {"--output-format", "Output Format", "Output format when using --print: text, json, or stream-json", false, false},
    {"--plan", "Plan Mode", "Start in plan mode (shorthand for --mode=plan)", false, false},
    {"--print", "Print Mode", "Print responses to console for non-interactive use (has access to all tools)", false, false},
    {"--resume", "Resume", "Resume a chat session by ID", false, false},
    {"--sandbox", "Sandbox", "Set sandbox mode: enabled or disabled", false, false},
    {"--stream-partial-output", "Stream Partial Output", "Stream partial output as individual text deltas (requires --print and stream-json)", false, false},
    {"--trust", "Trust", "Trust the workspace without prompting (headless mode only)", false, false},
    {"--workspace", "Workspace", "Workspace directory to use for this session", false, false},
    {"--yolo", "Yolo", "Alias for --force: force allow commands unless explicitly denied", false, false},
};

// Several of these flags also exist for other tools with another label or description, for
// instance "--agent" and "--continue". find() therefore needs the preferred tool to return the
// OpenCode text, as this table is searched last otherwise.
constexpr CatalogRow kOpenCodeRows[] = {
    {"--agent", "Agent", "Agent to use for the OpenCode session", false, false},
    {"--auto", "Auto", "Auto-approve permissions not explicitly denied", false, false},
    {"--continue", "Continue", "Continue the last OpenCode session", false, false},
    {"--cors", "CORS", "Additional browser origin(s) allowed for CORS", false, false},
    {"--fork", "Fork", "Fork the session when continuing", false, false},
    {"--model", "Model", "Model to use for the OpenCode session (provider/model)", false, false},
    {"--prompt", "Prompt", "Initial prompt to use when starting the session", false, false},
    {"--session", "Session", "Session ID to continue", false, false},
};

// Flags that take a value, keyed by flag alone and shared by every tool, so a flag two tools
// share shows the same hint in both. Every other flag is bare.
struct PlaceholderRow {
    // Must match a row id character for character, dashes and case included, or valuePlaceholder()
    // will not find the hint for that option.
    const char* flag;
    const char* placeholder;
};

// The built-in options of each tool that has any, and the flags the first-run wizard shows
// switched on; the search order of find() is this order.
struct ToolCatalog {
    Harness harness;
    // A view that owns nothing; it has to point at an array with static storage, like the row
    // tables above.
    std::span<const CatalogRow> rows;
    // Each entry should repeat an id from the same tool's rows; nothing checks this when building,
    // so renaming a flag means changing both places. The array has room for four, and a fifth flag
    // does not compile until the size is raised.
    std::array<const char*, 4> recommended; // unused places stay null
};

// Adding a tool takes one entry here: options(), recommendedFlags() and find() all loop over this
// table. The order matters to find() only, because a flag several tools share resolves to the
// earliest entry when no preferred tool has it.
const ToolCatalog kToolCatalogs[] = {
    {Harness::Claude, kClaudeRows, {"--continue", "--resume", "--model", "--permission-mode"}},
    {Harness::Codex, kCodexRows, {"--model", "--ask-for-approval", "--sandbox", "--search"}},
    {Harness::Cursor, kCursorRows, {"--model", "--resume", "--mode", nullptr}},
    {Harness::OpenCode, kOpenCodeRows, {"--model", nullptr, nullptr, nullptr}},
};

// Row order has no effect, since the rows go into a hash. The hints with quotes use raw strings
// with the delimiter x: the text for "--allowedTools" contains a closing parenthesis followed by a
// quote, which would end a raw string without a delimiter too early.
constexpr PlaceholderRow kPlaceholderRows[] = {
    {"--add-dir", "Path to additional working directory"},
    {"--agent", "Agent name"},
    {"--agents", R"x({"name":{"description":"...","prompt":"..."}})x"},
    {"--allowedTools", R"x("Bash(git log *)" "Read")x"},
    {"--api-key", "API key (or set CURSOR_API_KEY env var)"},
    {"--append-system-prompt", "Text to append to system prompt"},
    {"--append-system-prompt-file", "Path to file with additional system prompt"},
    {"--ask-for-approval", "untrusted / on-request / never"},
    {"--betas", "interleaved-thinking"},
    {"--config", "key=value"},
    {"--cors", "Origin(s) allowed for CORS"},
    {"--debug", "api,hooks (or empty for all)"},
    {"--debug-file", "Path to debug log file"},
    {"--disable", "feature name"},
    {"--disallowedTools", R"x("Bash(git log *)" "Edit")x"},
    {"--effort", "low / medium / high / xhigh / max"},
    {"--enable", "feature name"},
    {"--header", "Name: Value"},
    {"--image", "path/to/image"},
    {"--max-budget-usd", "5.00"},
    {"--max-turns", "3"},
    {"--mcp-config", "Path to MCP config JSON file"},
    {"--mode", "plan / ask (default: agent)"},
    {"--model", "e.g. claude-sonnet-4-6"},
    {"--name", "Session display name"},
    {"--permission-mode", "default / acceptEdits / plan / auto / dontAsk / bypassPermissions"},
    {"--permission-prompt-tool", "MCP tool name for permission prompts"},
    {"--plugin-dir", "Path to plugins directory"},
    {"--profile", "profile name"},
    {"--prompt", "Initial prompt"},
    {"--resume", "Session name or ID"},
    {"--sandbox", "read-only / workspace-write / danger-full-access"},
    {"--session", "Session ID to continue"},
    {"--settings", "Path to settings JSON or JSON string"},
    {"--system-prompt", "Custom system prompt text"},
    {"--system-prompt-file", "Path to system prompt file"},
    {"--tools", R"x("Bash,Edit,Read" or "" for none)x"},
    {"--workspace", "Path to workspace directory"},
};

// Turns one tool's rows into option objects in the same order, so the sorting of the table carries
// over to the list. Fields not set here keep the defaults of CLIOptionConfig.
QList<CLIOptionConfig> buildCatalog(std::span<const CatalogRow> rows)
{
    QList<CLIOptionConfig> out;
    // The span's size is unsigned while Qt's containers count in the signed qsizetype, hence the
    // cast.
    out.reserve(qsizetype(rows.size()));
    for (const CatalogRow& row : rows) {
        CLIOptionConfig option;
        option.id = QString::fromUtf8(row.id);
        option.label = QString::fromUtf8(row.label);
        option.description = QString::fromUtf8(row.description);
        option.isAvailable = row.shown;
        option.allowsMultipleValues = row.multipleValues;
        out.append(option);
    }
    return out;
}

// Builds the hint table on the first call and returns the same hash afterwards. Initialising a
// local static is thread-safe in C++, so two first calls at once still build it only once.
const QHash<QString, QString>& placeholders()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const PlaceholderRow& row : kPlaceholderRows)
            t.insert(QString::fromUtf8(row.flag), QString::fromUtf8(row.placeholder));
        return t;
    }();
    return table;
}

} // namespace

// Returns a reference to the shared built-in list, not a fresh one. A caller that wants to change
// options has to work on its own copy.
const QList<CLIOptionConfig>& CLIOptionCatalog::options(Harness harness)
{
    // Filled once and constant from then on. No later insert can move the lists, so references to
    // them and pointers to their elements stay valid until the statics are destroyed at program
    // exit.
    static const QHash<Harness, QList<CLIOptionConfig>> catalogs = [] {
        QHash<Harness, QList<CLIOptionConfig>> built;
        for (const ToolCatalog& tool : kToolCatalogs)
            built.insert(tool.harness, buildCatalog(tool.rows));
        return built;
    }();
    // Has to be static because the function returns a reference; a local empty list would be gone
    // by the time the caller reads it.
    static const QList<CLIOptionConfig> none;
    // Looks up by iterator because QHash::value() returns a copy, and a reference to that
    // temporary would dangle. The shell has no entry in the tool table and so ends up with the
    // empty list.
    const auto it = catalogs.constFind(harness);
    return it == catalogs.constEnd() ? none : it.value();
}

// Takes the flag alone, without a tool, so the answer is the same whichever tool asks. For example
// "--max-turns" gives "3", while "--verbose" has no row and gives nullopt. The flag has to include
// its dashes.
std::optional<QString> CLIOptionCatalog::valuePlaceholder(QStringView flag)
{
    const auto& table = placeholders();
    // The hash is keyed by QString, so the view is copied into one for the lookup.
    const auto it = table.constFind(flag.toString());
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

// Works like options(): the lists are built once for all tools and returned by reference, with an
// empty list for a tool that has no entry. The flags keep the order of the tool table, not the
// sorted order of the rows.
const QStringList& CLIOptionCatalog::recommendedFlags(Harness harness)
{
    static const QHash<Harness, QStringList> lists = [] {
        QHash<Harness, QStringList> built;
        for (const ToolCatalog& tool : kToolCatalogs) {
            QStringList flags;
            for (const char* flag : tool.recommended) {
                // Skips the unused places, since a null would otherwise become an empty flag in
                // the list. Cursor thus gets three flags and OpenCode one.
                if (flag)
                    flags.append(QString::fromUtf8(flag));
            }
            built.insert(tool.harness, flags);
        }
        return built;
    }();
    static const QStringList none;
    const auto it = lists.constFind(harness);
    return it == lists.constEnd() ? none : it.value();
}

// Searches the preferred tool first, then all tools in table order, and returns the first exact,
// case-sensitive match or null. With "--model" and Cursor preferred it returns Cursor's option;
// without a preference it returns Claude's. With "--yolo" and Codex preferred, Codex and Claude
// have no match and Cursor's option is returned, so the result may belong to another tool than the
// preferred one.
const CLIOptionConfig* CLIOptionCatalog::find(QStringView id, std::optional<Harness> preferred)
{
    QList<Harness> order;
    // The shell has no options, so putting it first would only add an empty pass.
    if (preferred && *preferred != Harness::Shell)
        order.append(*preferred);
    // The preferred tool is added a second time here. That does not change the result: its second
    // turn comes only after the first found nothing.
    for (const ToolCatalog& tool : kToolCatalogs)
        order.append(tool.harness);
    for (Harness h : order) {
        // Iterates over the static list by reference. The address returned below would dangle if
        // options() returned by value or the loop variable were a copy.
        for (const CLIOptionConfig& option : options(h)) {
            if (option.id == id)
                return &option;
        }
    }
    // Reached when no tool has the id, so callers have to check for null before using the result.
    return nullptr;
}

} // namespace zenquil
