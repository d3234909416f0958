// The built-in environment-variable catalogs of Claude Code and OpenCode.
#include "Models/EnvVarConfig.h"

namespace zenquil {

namespace {

// One table row, from which buildEnvVarCatalog() makes an EnvVarConfig. The rows are plain
// pointers and flags, so the tables need no code to run at program start, and no QString exists
// until a catalog is first asked for. Rows are filled by position: the two flags at the end are
// both bool, so swapping them compiles without complaint and changes what the settings show.
struct EnvVarRow {
    // The variable's exact name, matched case-sensitively by catalogEntry(). Keep it unique within
    // a table, because the search stops at the first match and a later duplicate would never be
    // found by name.
    const char16_t* id;
    // The three texts are null-terminated UTF-16 literals, which live for the whole run of the
    // program, so a row can hold bare pointers without owning anything.
    const char16_t* label;
    const char16_t* description;
    bool appControlled; // set by the application for every pane, and so enabled by default
    bool recommended;   // shown in the first-run starting list
};

// Claude Code, in the order the settings lists show them.
const EnvVarRow claudeCodeRows[] = {
    {u"ANTHROPIC_API_KEY", u"API Key", u"API key sent as X-Api-Key header, used instead of subscription", false, true},
    {u"ANTHROPIC_AUTH_TOKEN", u"Auth Token", u"Custom value for the Authorization header, sent with a Bearer prefix", false, false},
    {u"ANTHROPIC_BASE_URL", u"Base URL", u"Override the API endpoint for proxy or gateway routing", false, true},
    {u"ANTHROPIC_BETAS", u"Beta Headers", u"Comma-separated list of extra anthropic-beta header values", false, false},
    {u"ANTHROPIC_CUSTOM_HEADERS", u"Custom Headers", u"Extra headers added to API requests, one Name: Value per line", false, false},
    {u"ANTHROPIC_WORKSPACE_ID", u"Workspace ID", u"Anthropic workspace identifier sent with API requests", false, false},
    {u"API_TIMEOUT_MS", u"API Timeout", u"Timeout for API requests in milliseconds (default: 600000)", false, false},
    {u"ANTHROPIC_MODEL", u"Model", u"Name of the model setting to use", false, true},
    {u"BASH_DEFAULT_TIMEOUT_MS", u"Bash Default Timeout", u"Default timeout for bash commands in ms (default: 120000)", false, false},
    {u"BASH_MAX_OUTPUT_LENGTH", u"Bash Max Output Length", u"Maximum number of characters in bash output before it is truncated", false, false},
    {u"BASH_MAX_TIMEOUT_MS", u"Bash Max Timeout", u"Maximum timeout for bash commands in ms (default: 600000)", false, false},
    {u"CLAUDE_AUTOCOMPACT_PCT_OVERRIDE", u"Autocompact Percentage", u"Context capacity percentage (1-100) at which auto-compaction triggers", false, false},
    {u"CLAUDE_CODE_AUTO_COMPACT_WINDOW", u"Auto Compact Window", u"Context window size in tokens used to decide when to auto-compact", false, false},
    {u"CLAUDE_BASH_MAINTAIN_PROJECT_WORKING_DIR", u"Maintain Project Working Dir", u"Set to 1 to return to the project directory after each bash command", false, false},
    {u"CLAUDE_CODE_ACCESSIBILITY", u"Accessibility", u"Set to 1 to enable accessibility support for screen readers", false, false},
    {u"CLAUDE_CODE_ADDITIONAL_DIRECTORIES_CLAUDE_MD", u"Additional Directories CLAUDE.md", u"Set to 1 to load CLAUDE.md files from directories added with --add-dir", false, false},
    {u"CLAUDE_CODE_DISABLE_AUTO_MEMORY", u"Disable Auto Memory", u"Set to 1 to disable automatic memory", false, false},
    {u"CLAUDE_CODE_DISABLE_CLAUDE_MDS", u"Disable CLAUDE.md Files", u"Set to 1 to stop loading CLAUDE.md memory files", false, false},
    {u"CLAUDE_CODE_ATTRIBUTION_HEADER", u"Attribution Header", u"Set to 0 to leave the attribution header out of API requests", false, false},
    {u"CLAUDE_CODE_AUTO_CONNECT_IDE", u"Auto Connect IDE", u"Override automatic IDE connection (true/false)", false, false},
    {u"CLAUDE_CODE_CERT_STORE", u"Certificate Store", u"CA certificate sources for TLS (default: bundled,system)", false, false},
    {u"CLAUDE_CODE_CLIENT_CERT", u"Client Certificate", u"Path to the client certificate file for mTLS authentication", false, false},
    {u"CLAUDE_CODE_CLIENT_KEY", u"Client Key", u"Path to the client private key file for mTLS authentication", false, false},
    {u"CLAUDE_CODE_CLIENT_KEY_PASSPHRASE", u"Client Key Passphrase", u"Passphrase for an encrypted client private key", false, false},
    {u"CLAUDE_CODE_DEBUG_LOGS_DIR", u"Debug Logs Directory", u"Directory in which debug log files are written", false, false},
    {u"CLAUDE_CODE_DEBUG_LOG_LEVEL", u"Debug Log Level", u"Minimum debug log level: verbose, debug, info, warn, error", false, false},
    {u"CLAUDE_CODE_DISABLE_1M_CONTEXT", u"Disable 1M Context", u"Set to 1 to disable the 1M-token context window", false, false},
    {u"CLAUDE_CODE_DISABLE_ADAPTIVE_THINKING", u"Disable Adaptive Thinking", u"Set to 1 to disable adaptive thinking", false, false},
    {u"CLAUDE_CODE_DISABLE_AGENT_VIEW", u"Disable Agent View", u"Set to 1 to disable the agent view", false, false},
    {u"CLAUDE_CODE_DISABLE_ALTERNATE_SCREEN", u"Disable Alternate Screen", u"Set to 1 to render in the main screen instead of the alternate screen", false, false},
    {u"CLAUDE_CODE_DISABLE_ATTACHMENTS", u"Disable Attachments", u"Set to 1 to disable file attachments", false, false},
    {u"CLAUDE_CODE_DISABLE_BACKGROUND_TASKS", u"Disable Background Tasks", u"Set to 1 to disable background tasks", false, false},
    {u"CLAUDE_CODE_DISABLE_CRON", u"Disable Cron", u"Set to 1 to disable scheduled tasks", false, false},
    {u"CLAUDE_CODE_DISABLE_FAST_MODE", u"Disable Fast Mode", u"Set to 1 to disable fast mode", false, false},
    {u"CLAUDE_CODE_DISABLE_FEEDBACK_SURVEY", u"Disable Feedback Survey", u"Set to 1 to disable session feedback surveys", false, false},
    {u"CLAUDE_CODE_DISABLE_FILE_CHECKPOINTING", u"Disable File Checkpointing", u"Set to 1 to disable file checkpoints for rewinding edits", false, false},
    {u"CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", u"Disable Git Instructions", u"Set to 1 to remove the built-in git instructions from the system prompt", false, false},
    {u"CLAUDE_CODE_DISABLE_MOUSE", u"Disable Mouse", u"Set to 1 to disable mouse support", false, false},
    {u"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", u"Disable Nonessential Traffic", u"Set to 1 to disable autoupdates, telemetry, error reporting and surveys", false, false},
    {u"CLAUDE_CODE_DISABLE_OFFICIAL_MARKETPLACE_AUTOINSTALL", u"Disable Marketplace Autoinstall", u"Set to 1 to skip installing the official plugin marketplace", false, false},
    {u"CLAUDE_CODE_DISABLE_POLICY_SKILLS", u"Disable Policy Skills", u"Set to 1 to skip loading skills from managed policy", false, false},
    {u"CLAUDE_CODE_DISABLE_TERMINAL_TITLE", u"Disable Terminal Title", u"Set to 1 to stop updating the terminal title", false, false},
    {u"CLAUDE_CODE_DISABLE_THINKING", u"Disable Thinking", u"Set to 1 to disable extended thinking", false, false},
    {u"CLAUDE_CODE_DISABLE_VIRTUAL_SCROLL", u"Disable Virtual Scroll", u"Set to 1 to disable virtual scrolling of the transcript", false, false},
    {u"CLAUDE_CODE_EFFORT_LEVEL", u"Effort Level", u"Effort level: low, medium, high, xhigh, max, or auto", false, false},
    {u"CLAUDE_CODE_ENABLE_AWAY_SUMMARY", u"Enable Away Summary", u"Override session recap availability (0 or 1)", false, false},
    {u"CLAUDE_CODE_ENABLE_TELEMETRY", u"Enable Telemetry", u"Set to 1 to enable OpenTelemetry data collection", false, false},
    {u"CLAUDE_CODE_EXTRA_BODY", u"Extra Request Body", u"JSON object merged into the body of every API request", false, false},
    {u"CLAUDE_CODE_FILE_READ_MAX_OUTPUT_TOKENS", u"File Read Max Tokens", u"Maximum number of tokens returned when reading a file", false, false},
    {u"CLAUDE_CODE_GLOB_HIDDEN", u"Glob Hidden Files", u"Set to 1 to include hidden files in Glob results", false, false},
    {u"CLAUDE_CODE_GLOB_NO_IGNORE", u"Glob No Ignore", u"Set to 1 to include files ignored by .gitignore in Glob results", false, false},
    {u"CLAUDE_CODE_GLOB_TIMEOUT_SECONDS", u"Glob Timeout", u"Timeout in seconds for Glob file discovery (default: 20)", false, false},
    {u"CLAUDE_CODE_HIDE_CWD", u"Hide Working Directory", u"Set to 1 to hide the working directory in the interface", false, false},
    {u"CLAUDE_CODE_NATIVE_CURSOR", u"Native Cursor", u"Set to 1 to use the terminal's native cursor", false, false},
    {u"CLAUDE_CODE_MAX_CONTEXT_TOKENS", u"Max Context Tokens", u"Override context window size (requires DISABLE_COMPACT)", false, false},
    {u"CLAUDE_CODE_MAX_OUTPUT_TOKENS", u"Max Output Tokens", u"Maximum number of output tokens per response", false, false},
    {u"CLAUDE_CODE_MAX_RETRIES", u"Max Retries", u"Number of times to retry failed API requests (default: 10)", false, false},
    {u"CLAUDE_CODE_MAX_TOOL_USE_CONCURRENCY", u"Max Tool Use Concurrency", u"Max parallel read-only tools and subagents (default: 10)", false, false},
    {u"CLAUDE_CODE_MAX_TURNS", u"Max Turns", u"Maximum number of agentic turns before stopping", false, false},
    {u"CLAUDE_CODE_MCP_ALLOWLIST_ENV", u"MCP Allowlist Env", u"Set to 1 to pass only allowlisted environment variables to MCP servers", false, false},
    {u"CLAUDE_CODE_NOTIFICATION_FILTER", u"Notification Filter", u"Notification level: all, warnings, errors", false, false},
    {u"CLAUDE_CODE_OTEL_ENDPOINT", u"OpenTelemetry Endpoint", u"Endpoint to which OpenTelemetry data is exported", false, false},
    {u"CLAUDE_CODE_OTEL_HEADERS", u"OpenTelemetry Headers", u"Headers sent with OpenTelemetry exports", false, false},
    {u"DISABLE_AUTOUPDATER", u"Disable Autoupdater", u"Set to 1 to disable automatic updates", false, false},
    {u"DISABLE_ERROR_REPORTING", u"Disable Error Reporting", u"Set to 1 to opt out of error reporting", false, false},
    {u"DISABLE_TELEMETRY", u"Disable Telemetry", u"Set to 1 to opt out of telemetry", false, false},
    {u"DO_NOT_TRACK", u"Do Not Track", u"Set to 1 to opt out of usage tracking", false, false},
    {u"DISABLE_COMPACT", u"Disable Compact", u"Set to 1 to disable context compaction", false, false},
    {u"DEBUG", u"Debug", u"Set to 1 to enable debug mode", false, false},
};

// OpenCode, in the order the settings lists show them.
const EnvVarRow openCodeRows[] = {
    {u"OPENCODE_CONFIG_CONTENT", u"Config Content", u"Inline OpenCode JSON config injected per-pane by Zenquil.", true, true},
    {u"OPENCODE_PERMISSION", u"Permission Policy", u"Permission policy overridden per-pane by Zenquil via OPENCODE_CONFIG_CONTENT.", true, true},
    {u"OPENCODE_CONFIG", u"Config Path", u"Path to an OpenCode configuration file", false, false},
    {u"OPENCODE_CONFIG_DIR", u"Config Directory", u"Directory containing OpenCode configuration files", false, false},
    {u"OPENCODE_TUI_CONFIG", u"TUI Config Path", u"Path to the TUI-specific configuration file", false, false},
    {u"OPENCODE_SERVER_PASSWORD", u"Server Password", u"Password for the local OpenCode HTTP server", false, false},
    {u"OPENCODE_SERVER_USERNAME", u"Server Username", u"Username for the local OpenCode HTTP server", false, false},
    {u"OPENCODE_AUTO_SHARE", u"Auto Share", u"Automatic sharing behavior for sessions", false, true},
    {u"OPENCODE_DISABLE_AUTOUPDATE", u"Disable Autoupdate", u"Set to true to disable automatic update checks", false, true},
    {u"OPENCODE_DISABLE_TERMINAL_TITLE", u"Disable Terminal Title", u"Set to true to prevent OpenCode from updating the terminal title", false, false},
    {u"OPENCODE_DISABLE_AUTOCOMPACT", u"Disable Autocompact", u"Set to true to disable automatic context compaction", false, false},
    {u"OPENCODE_DISABLE_MOUSE", u"Disable Mouse", u"Set to true to disable mouse support in the TUI", false, false},
    {u"OPENCODE_DISABLE_CLAUDE_CODE", u"Disable Claude Code", u"Set to true to disable Claude Code integration", false, false},
    {u"OPENCODE_DISABLE_CLAUDE_CODE_PROMPT", u"Disable Claude Code Prompt", u"Set to true to disable the Claude Code system prompt", false, false},
    {u"OPENCODE_DISABLE_CLAUDE_CODE_SKILLS", u"Disable Claude Code Skills", u"Set to true to disable Claude Code skills import", false, false},
    {u"OPENCODE_DISABLE_MODELS_FETCH", u"Disable Models Fetch", u"Set to true to skip fetching the remote model list", false, false},
    {u"OPENCODE_MODELS_URL", u"Models URL", u"Override the URL used to fetch available models", false, false},
    {u"OPENCODE_DISABLE_LSP_DOWNLOAD", u"Disable LSP Download", u"Set to true to disable automatic LSP server downloads", false, false},
    {u"OPENCODE_DISABLE_DEFAULT_PLUGINS", u"Disable Default Plugins", u"Set to true to strip default plugins for a clean session.", false, false},
    {u"OPENCODE_DISABLE_PRUNE", u"Disable Prune", u"Set to true to prevent pruning old sessions on startup.", true, true},
    {u"OPENCODE_CLIENT", u"Client Identifier", u"Client identifier string reported by OpenCode", false, true},
    {u"OPENCODE_FAKE_VCS", u"Fake VCS", u"Set to true to use a fake version control provider", false, false},
    {u"OPENCODE_EXPERIMENTAL", u"Experimental Umbrella", u"Set to true to enable experimental features", false, false},
    {u"OPENCODE_EXPERIMENTAL_EVENT_SYSTEM", u"Experimental Event System", u"Set to true to enable the server-sent event stream.", true, true},
    {u"OPENCODE_EXPERIMENTAL_BACKGROUND_SUBAGENTS", u"Experimental Background Subagents", u"Set to true to enable background subagent sessions", false, false},
    {u"OPENCODE_ENABLE_EXPERIMENTAL_MODELS", u"Enable Experimental Models", u"Set to true to surface experimental model options", false, false},
};

// Both forms of one tool's list, built together from the same rows, so they hold the same
// variables in the same order and differ in isAvailable alone.
struct Catalog {
    // Handed out by reference through all(), opencodeAll() and catalog(), and searched by
    // catalogEntry(). The availability of these entries is the default of EnvVarConfig, not the
    // row's recommended flag.
    QList<EnvVarConfig> entries;
    QList<EnvVarConfig> recommended; // the same entries, shown exactly when recommended
};

// Taking the array by reference lets the compiler deduce N, so a row added to a table needs no
// count changed elsewhere. For openCodeRows N is 26, and both lists end up with 26 entries.
template <std::size_t N>
Catalog buildEnvVarCatalog(const EnvVarRow (&rows)[N])
{
    Catalog c;
    // The final size is known, so reserving it avoids regrowing the lists while rows are appended.
    c.entries.reserve(qsizetype(N));
    c.recommended.reserve(qsizetype(N));
    for (const EnvVarRow& row : rows) {
        EnvVarConfig v;
        // Without a length, fromUtf16() reads up to the terminating null and copies the text, so
        // the finished entries no longer depend on the row.
        v.id = QString::fromUtf16(row.id);
        v.label = QString::fromUtf16(row.label);
        v.description = QString::fromUtf16(row.description);
        // One row flag sets two fields: a variable the application controls also starts enabled.
        // OPENCODE_DISABLE_PRUNE, for example, gets true for both, while OPENCODE_CLIENT gets
        // false for both although it is recommended.
        v.isDefaultEnabled = row.appControlled;
        v.isAppControlled = row.appControlled;
        // This append must come before isAvailable is set. The list stores a copy, so the change
        // below reaches the recommended list alone; with the two steps swapped, the plain catalog
        // would carry the recommended flags too.
        c.entries.append(v);
        // Set for every row, to true or false, so the recommended list does not rest on the
        // default of EnvVarConfig. ANTHROPIC_MODEL becomes true here and ANTHROPIC_BETAS false.
        v.isAvailable = row.recommended;
        c.recommended.append(v);
    }
    return c;
}

// Function-local statics: built once, thread-safely, on first use; read-only afterwards.
const Catalog& claudeCodeCatalog()
{
    // The reference returned from here stays valid for the rest of the run, which is what lets
    // catalogOf() hand out pointers and all() hand out references.
    static const Catalog c = buildEnvVarCatalog(claudeCodeRows);
    return c;
}

const Catalog& openCodeCatalog()
{
    // Separate from the Claude Code static, so asking for one tool's variables does not build the
    // other's.
    static const Catalog c = buildEnvVarCatalog(openCodeRows);
    return c;
}

// The tools with a variable catalogue; catalogEntry() searches them in this order.
struct ToolVariables {
    // The key that catalogOf() compares; with two rows for one tool, the first would win.
    Harness harness;
    // A function rather than a finished catalog: the table can be set up without building
    // anything, and a catalog comes into being when the pointer is first called.
    const Catalog& (*catalog)();
};

// To give another tool a catalog, add its row table, an accessor like the two above and a line
// here; catalog(), recommendedDefaults() and catalogEntry() then pick it up. The position matters
// just for catalogEntry(), where an earlier tool wins if two list the same name.
const ToolVariables kToolVariables[] = {
    {Harness::Claude, claudeCodeCatalog},
    {Harness::OpenCode, openCodeCatalog},
};

// Gives a pointer so that a tool without a catalog can be told apart from one whose list is empty.
// The callers must test for null, and they do not own the result.
const Catalog* catalogOf(Harness harness)
{
    for (const ToolVariables& tool : kToolVariables) {
        // The tool is compared before its accessor is called, so a lookup for OpenCode leaves the
        // Claude Code catalog unbuilt. The address taken is that of the static object, not of a
        // temporary.
        if (tool.harness == harness)
            return &tool.catalog();
    }
    // Reached for tools with no line in the table, such as Harness::Codex.
    return nullptr;
}

} // namespace

// Goes straight to the accessor, so unlike catalog() it needs no null case.
const QList<EnvVarConfig>& EnvVarConfig::all()
{
    return claudeCodeCatalog().entries;
}

const QList<EnvVarConfig>& EnvVarConfig::opencodeAll()
{
    return openCodeCatalog().entries;
}

const QList<EnvVarConfig>& EnvVarConfig::catalog(Harness harness)
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call; a local or temporary list would leave the caller with a dangling reference.
    static const QList<EnvVarConfig> none;
    const Catalog* found = catalogOf(harness);
    // Both branches are const lists that already exist, so the conditional yields a reference to
    // one of them and copies nothing.
    return found ? found->entries : none;
}

// Searches by name alone, for callers that do not know the tool. The result is a copy of the plain
// entry, so its isAvailable does not reflect the recommended flag, and changing it leaves the
// catalog as it was.
std::optional<EnvVarConfig> EnvVarConfig::catalogEntry(QStringView name)
{
    // Catalogs are built as the search reaches them: "DEBUG" is found among the Claude Code
    // entries and returns before OpenCode's accessor is called, while an unknown name goes through
    // both.
    for (const ToolVariables& tool : kToolVariables) {
        for (const EnvVarConfig& v : tool.catalog().entries) {
            // An exact, case-sensitive match: "debug" does not find "DEBUG". An empty name finds
            // nothing, since no row has an empty id.
            if (v.id == name)
                return v;
        }
    }
    return std::nullopt;
}

// Returns the tool's whole list, not just the recommended part; isAvailable tells the two apart.
// For OpenCode that is 26 entries, 7 of them available. The 4 application-controlled ones among
// those also keep isDefaultEnabled set, so a starting list can hold enabled variables.
QList<EnvVarConfig> EnvVarConfig::recommendedDefaults(Harness harness)
{
    const Catalog* found = catalogOf(harness);
    // Returned by value, so the caller may edit its list freely. QList shares its data until one
    // side writes, which keeps the copy cheap and the static catalog unchanged. A tool without a
    // catalog gets an empty list.
    return found ? found->recommended : QList<EnvVarConfig>{};
}

} // namespace zenquil
