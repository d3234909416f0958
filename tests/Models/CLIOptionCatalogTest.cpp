/*
 * Pins down the option catalogs that the program keeps per harness, and the lookups that run on
 * them. One parameterized suite applies the same rules to four harnesses, while the single tests
 * compare chosen positions, labels, descriptions and placeholders with literal texts. The catalogs
 * are handed out by reference, so several checks compare addresses instead of contents. Counts and
 * indexes are written out as numbers, so adding or removing an option means updating them here
 * too.
 */
#include "Models/CLIOptionCatalog.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// One row per harness. The ids in shown must stand in catalog order, because the test gathers them
// while walking the catalog and compares the two lists element by element. An empty list means
// that no option of that harness is available by default.
struct CatalogCase {
    Harness harness;
    qsizetype count;
    QStringList shown; // sorted
};

class CLIOptionCatalogPropertyTest : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CLIOptionCatalogPropertyTest, EntriesAreWellFormed)
{
    const CatalogCase& c = GetParam();
    const QList<CLIOptionConfig>& catalog = CLIOptionCatalog::options(c.harness);
    ASSERT_EQ(catalog.size(), c.count);

    QStringList shown;
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        const CLIOptionConfig& o = catalog[i];
        // Adds the option's id to each failure reported in this pass of the loop, since the
        // expectations below do not print it themselves.
        SCOPED_TRACE(o.id.toStdString());
        EXPECT_TRUE(o.id.startsWith(QStringLiteral("--")));
        EXPECT_FALSE(o.label.isEmpty());
        EXPECT_FALSE(o.description.isEmpty());
        EXPECT_FALSE(o.isDefaultEnabled);
        EXPECT_FALSE(o.isUserAdded);
        EXPECT_FALSE(o.customIsStringType);
        EXPECT_TRUE(o.presetValues.isEmpty());
        // Sorted by code point, which also makes the ids unique.
        if (i > 0) {
            EXPECT_LT(catalog[i - 1].id, o.id);
        }
        // Several values only make sense for a flag that takes a value.
        if (o.allowsMultipleValues) {
            EXPECT_TRUE(o.optionType().isString());
        }
        if (o.isAvailable)
            shown.append(o.id);
    }
    EXPECT_EQ(shown, c.shown);

    const QStringList& recommended = CLIOptionCatalog::recommendedFlags(c.harness);
    EXPECT_FALSE(recommended.isEmpty());
    for (const QString& flag : recommended) {
        EXPECT_NE(CLIOptionCatalog::find(flag, c.harness), nullptr) << flag.toStdString();
        EXPECT_EQ(CLIOptionCatalog::find(flag, c.harness)->id, flag);
    }
    // Built once: every call hands out the same list.
    EXPECT_EQ(&CLIOptionConfig::catalog(c.harness), &catalog);
}

// The shell harness has no row because its recommended list is empty, which the suite rejects. The
// lambda turns the raw harness value into the instance name, such as "claude", so those values
// must be unique and hold just letters, digits or underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(
    Tools, CLIOptionCatalogPropertyTest,
    ::testing::Values(CatalogCase{Harness::Claude, 35, {QStringLiteral("--continue"), QStringLiteral("--resume")}},
                      CatalogCase{Harness::Codex, 12, {}},
                      CatalogCase{Harness::Cursor, 17, {QStringLiteral("--approve-mcps")}},
                      CatalogCase{Harness::OpenCode, 8, {}}),
    [](const ::testing::TestParamInfo<CatalogCase>& info) { return harnessRawValue(info.param.harness).toStdString(); });

TEST(CLIOptionCatalogTest, StaticMembersNameTheToolCatalogs)
{
    // These four lines compare addresses, so a function that returned an equal copy of the catalog
    // would fail.
    EXPECT_EQ(&CLIOptionConfig::all(), &CLIOptionCatalog::options(Harness::Claude));
    EXPECT_EQ(&CLIOptionConfig::codexAll(), &CLIOptionCatalog::options(Harness::Codex));
    EXPECT_EQ(&CLIOptionConfig::cursorAll(), &CLIOptionCatalog::options(Harness::Cursor));
    EXPECT_EQ(&CLIOptionConfig::opencodeAll(), &CLIOptionCatalog::options(Harness::OpenCode));
    EXPECT_TRUE(CLIOptionCatalog::options(Harness::Shell).isEmpty());
    EXPECT_TRUE(CLIOptionCatalog::recommendedFlags(Harness::Shell).isEmpty());
}

TEST(CLIOptionCatalogTest, OnlyMcpConfigTakesSeveralValues)
{
    QStringList multi;
    for (Harness h : allHarnesses()) {
        for (const CLIOptionConfig& o : CLIOptionCatalog::options(h)) {
            if (o.allowsMultipleValues)
                multi.append(harnessRawValue(h) + QLatin1Char(' ') + o.id);
        }
    }
    // The harness name is part of each collected text, so the comparison fails both when another
    // flag starts to take several values and when this one stops doing so.
    EXPECT_EQ(multi, QStringList{QStringLiteral("claude --mcp-config")});
}

TEST(CLIOptionCatalogTest, EveryValueFlagBelongsToSomeCatalog)
{
    // A misspelt flag in the value-kind table would silently turn the real flag into a bare one.
    QSet<QString> valueFlags;
    for (Harness h : allHarnesses()) {
        for (const CLIOptionConfig& o : CLIOptionCatalog::options(h)) {
            if (CLIOptionCatalog::valuePlaceholder(o.id))
                valueFlags.insert(o.id);
        }
    }
    // The set counts distinct ids: --model stands in all four catalogs but adds one. If a real
    // flag loses its placeholder, the count drops to 37.
    EXPECT_EQ(valueFlags.size(), 38);
    EXPECT_FALSE(CLIOptionCatalog::valuePlaceholder(u"--no-such-flag").has_value());
}

TEST(CLIOptionCatalogTest, SpotChecks)
{
    const QList<CLIOptionConfig>& claude = CLIOptionConfig::all();
    EXPECT_EQ(claude.first().id, QStringLiteral("--add-dir"));
    EXPECT_EQ(claude.last().id, QStringLiteral("--verbose"));
    // The next three ids show the code point order: after the shared "--allow", '-' sorts before
    // the 'e' of "--allowedTools", and "--al" sorts before "--ap".
    EXPECT_EQ(claude[3].id, QStringLiteral("--allow-dangerously-skip-permissions"));
    EXPECT_EQ(claude[4].id, QStringLiteral("--allowedTools"));
    EXPECT_EQ(claude[5].id, QStringLiteral("--append-system-prompt"));

    const QList<CLIOptionConfig>& cursor = CLIOptionConfig::cursorAll();
    EXPECT_EQ(cursor[6].id, QStringLiteral("--mode"));
    EXPECT_EQ(cursor[7].id, QStringLiteral("--model"));

    struct Row {
        Harness harness;
        const char* id;
        const char* label;
        const char* description;
    };
    const std::vector<Row> rows = {
        {Harness::Claude, "--model", "Model", "Sets the model for the current session"},
        {Harness::Claude, "--dangerously-skip-permissions", "Skip Permissions",
         "Skip all permission prompts \u2014 equivalent to bypassPermissions mode"},
        {Harness::Claude, "--max-budget-usd", "Max Budget (USD)",
         "Maximum dollar amount to spend on API calls before stopping (print mode only)"},
        {Harness::Codex, "--search", "Web Search", "Enable live web search during the session"},
        {Harness::Codex, "--model", "Model", "Override the configured model for this session"},
        {Harness::Cursor, "--continue", "Continue", "Continue the previous session (alias for --resume=-1)"},
        {Harness::Cursor, "--approve-mcps", "Approve MCPs",
         "Automatically approve all MCP servers without prompting, including Agent Control's injected server"},
        {Harness::OpenCode, "--model", "Model", "Model to use for the OpenCode session (provider/model)"},
        {Harness::OpenCode, "--continue", "Continue", "Continue the last OpenCode session"},
    };
    for (const Row& r : rows) {
        const CLIOptionConfig* o = CLIOptionCatalog::find(QString::fromUtf8(r.id), r.harness);
        // A fatal check, because the next lines dereference the pointer. It ends the whole test,
        // so later rows are not examined after a miss.
        ASSERT_NE(o, nullptr) << r.id;
        EXPECT_EQ(o->label, QString::fromUtf8(r.label)) << r.id;
        EXPECT_EQ(o->description, QString::fromUtf8(r.description)) << r.id;
    }

    // An empty placeholder marks a bare flag, one that takes no value. The lookup gets the flag
    // without a harness, so a flag has one answer for all tools.
    struct Kind {
        const char* flag;
        std::optional<QString> placeholder;
    };
    const std::vector<Kind> kinds = {
        {"--agents", QStringLiteral(R"x({"name":{"description":"...","prompt":"..."}})x")},
        {"--allowedTools", QStringLiteral(R"x("Bash(git log *)" "Read")x")},
        {"--tools", QStringLiteral(R"x("Bash,Edit,Read" or "" for none)x")},
        {"--max-budget-usd", QStringLiteral("5.00")},
        {"--sandbox", QStringLiteral("read-only / workspace-write / danger-full-access")},
        {"--output-format", std::nullopt},
        {"--print", std::nullopt},
        {"--auto", std::nullopt},
        {"--approve-mcps", std::nullopt},
    };
    for (const Kind& k : kinds)
        EXPECT_EQ(CLIOptionCatalog::valuePlaceholder(QString::fromUtf8(k.flag)), k.placeholder) << k.flag;
}

TEST(CLIOptionCatalogTest, FindSearchesThePreferredToolFirst)
{
    // An empty preferred harness means that the caller has no tool in mind. The description tells
    // which catalog the hit came from, because the same id can carry different texts per tool.
    struct Case {
        const char* id;
        std::optional<Harness> preferred;
        const char* description; // nullptr: not found
    };
    // With Cursor preferred, --model yields Cursor's text; with no preference, or with the shell
    // and its empty catalog, it yields Claude's. A flag missing from the preferred catalog is
    // still found elsewhere: --search with OpenCode preferred gives the Codex entry. Matching is
    // case-sensitive, so --MODEL finds nothing.
    const std::vector<Case> cases = {
        {"--model", Harness::Cursor, "Model to use for this session"},
        {"--model", std::nullopt, "Sets the model for the current session"},
        {"--model", Harness::Shell, "Sets the model for the current session"},
        {"--continue", Harness::Codex, "Load the most recent conversation in the current directory"},
        {"--search", Harness::OpenCode, "Enable live web search during the session"},
        {"--session", Harness::Claude, "Session ID to continue"},
        {"--MODEL", Harness::Claude, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const CLIOptionConfig* o = CLIOptionCatalog::find(QString::fromUtf8(c.id), c.preferred);
        if (!c.description) {
            EXPECT_EQ(o, nullptr) << c.id;
            // Goes on to the next row, since a row that expects no hit has no entry to read a
            // description from.
            continue;
        }
        ASSERT_NE(o, nullptr) << c.id;
        EXPECT_EQ(o->description, QString::fromUtf8(c.description)) << c.id;
    }
}

} // namespace
} // namespace zenquil
