/*
 * Checks how stored options and variables are combined with the built-in catalogs, and how the
 * files holding them are read. The merge tests work on values in memory: the catalog supplies
 * order and texts, the stored entry supplies the user's choices, and the user's own additions
 * follow at the end. The file tests write JSON, load it one file at a time or through loadAll, and
 * then save to see whether a damaged file is kept aside. Loading and merging are separate steps,
 * so an entry can pass the first and be dropped by the second.
 */
#include "Platform/Settings/SettingsPersistence.h"

#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsTestSupport.h"
#include "Support/JsonWriter.h"

#include <algorithm>

namespace zenquil {
namespace {

// The texts are derived from the id, so a merged entry shows where its label came from. Available
// by default, unlike the entries of kCatalog, so a true after a merge can only be the stored
// choice.
CLIOptionConfig option(const QString& id, bool available = true)
{
    CLIOptionConfig o;
    o.id = id;
    o.label = QStringLiteral("Label of ") + id;
    o.description = QStringLiteral("Description of ") + id;
    o.isAvailable = available;
    return o;
}

// What makes an entry an addition is isUserAdded, not an id the catalog lacks; an unknown id
// without the mark is dropped.
CLIOptionConfig addition(const QString& id)
{
    CLIOptionConfig o = option(id);
    o.label = id;
    o.isUserAdded = true;
    o.customIsStringType = true;
    return o;
}

QStringList ids(const QList<CLIOptionConfig>& options)
{
    QStringList out;
    for (const auto& o : options)
        out.append(o.id);
    return out;
}

const QList<CLIOptionConfig> kCatalog{option(QStringLiteral("--a"), false), option(QStringLiteral("--b"), false),
                                      option(QStringLiteral("--c"), false)};

TEST(CatalogMergeTest, OptionsKeepCatalogOrderAndTextsAndAppendAdditions)
{
    // Differs from the catalog's --b both in fields the merge must ignore and in fields it must
    // take over, so one entry tests both sides.
    CLIOptionConfig renamed = option(QStringLiteral("--b"));
    renamed.label = QStringLiteral("Old label");
    renamed.description = QStringLiteral("Old description");
    renamed.customIsStringType = true;
    renamed.presetValues = {QStringLiteral("x")};
    renamed.allowsMultipleValues = true;
    // Two stored copies of one id that differ in isDefaultEnabled, to show which of them counts.
    CLIOptionConfig firstOn = option(QStringLiteral("--c"));
    firstOn.isDefaultEnabled = true;
    const CLIOptionConfig secondOff = option(QStringLiteral("--c"));

    // The rows compare ids and their order only. Stored --y, --b, --x, --a gives --a, --b, --c
    // from the catalog and then --y, --x as stored. An addition named --a does not replace the
    // catalog's --a but follows as a second entry, and with an empty catalog the plain --a
    // vanishes while the addition --z stays.
    const struct {
        const char* name;
        QList<CLIOptionConfig> stored;
        QList<CLIOptionConfig> builtIn;
        QStringList expectedIDs;
    } cases[] = {
        {"nothing stored", {}, kCatalog, {"--a", "--b", "--c"}},
        {"reverse order", {option("--c"), option("--b"), option("--a")}, kCatalog, {"--a", "--b", "--c"}},
        {"unknown id dropped", {option("--gone"), option("--a")}, kCatalog, {"--a", "--b", "--c"}},
        {"additions after the catalog in stored order",
         {addition("--y"), option("--b"), addition("--x"), option("--a")},
         kCatalog,
         {"--a", "--b", "--c", "--y", "--x"}},
        {"addition sharing a catalog id", {addition("--a")}, kCatalog, {"--a", "--b", "--c", "--a"}},
        {"duplicate additions", {addition("--z"), addition("--z")}, kCatalog, {"--a", "--b", "--c", "--z", "--z"}},
        {"empty catalog", {option("--a"), addition("--z")}, {}, {"--z"}},
        {"renamed entry", {renamed}, kCatalog, {"--a", "--b", "--c"}},
        {"last duplicate wins", {firstOn, secondOff}, kCatalog, {"--a", "--b", "--c"}},
    };
    for (const auto& c : cases) {
        const QList<CLIOptionConfig> merged = SettingsPersistence::mergeCLIOptions(c.stored, c.builtIn);
        EXPECT_EQ(ids(merged), c.expectedIDs) << c.name;
    }

    // Reverse order with everything switched on: every entry takes the stored choice.
    for (const auto& o : SettingsPersistence::mergeCLIOptions({option("--c"), option("--b"), option("--a")}, kCatalog))
        EXPECT_TRUE(o.isAvailable) << o.id.toStdString();

    // A stored catalog entry brings only the user's choices; texts come from the catalog.
    const CLIOptionConfig b = SettingsPersistence::mergeCLIOptions({renamed}, kCatalog)[1];
    EXPECT_EQ(b.label, kCatalog[1].label);
    EXPECT_EQ(b.description, kCatalog[1].description);
    // The stored copy says true, yet the catalog decides this field, while allowsMultipleValues
    // below follows the stored copy.
    EXPECT_FALSE(b.customIsStringType);
    EXPECT_TRUE(b.isAvailable);
    EXPECT_EQ(b.presetValues, QStringList{QStringLiteral("x")});
    EXPECT_TRUE(b.allowsMultipleValues);

    // The first copy is on and the second off; the result is off because the later one wins.
    EXPECT_FALSE(SettingsPersistence::mergeCLIOptions({firstOn, secondOff}, kCatalog)[2].isDefaultEnabled);

    // Additions are taken whole.
    const CLIOptionConfig x = addition(QStringLiteral("--x"));
    EXPECT_EQ(SettingsPersistence::mergeCLIOptions({x}, kCatalog).last(), x);
}

TEST(CatalogMergeTest, VariablesCopyOnlyTheUsersChoices)
{
    const QList<EnvVarConfig>& catalog = EnvVarConfig::all();
    // Pick an entry the application controls, if any, to show that mark stays the catalog's.
    const auto controlled =
        std::find_if(catalog.begin(), catalog.end(), [](const EnvVarConfig& v) { return v.isAppControlled; });
    // Falls back to the first entry when none is controlled, so the catalog must not be empty.
    const EnvVarConfig& entry = controlled != catalog.end() ? *controlled : catalog.first();

    // Starts as a copy so that the id matches, then changes the other fields; the checks below
    // sort them into those the catalog keeps and those the user owns.
    EnvVarConfig stored = entry;
    stored.label = QStringLiteral("Old");
    stored.description = QStringLiteral("Old");
    stored.isAppControlled = !entry.isAppControlled;
    stored.isDefaultEnabled = true;
    stored.isAvailable = !entry.isAvailable;
    stored.defaultValue = QStringLiteral("changed");
    EnvVarConfig mine = EnvVarConfig::userDefined(QStringLiteral("MINE"));
    mine.defaultValue = QStringLiteral("1");
    // Carries no user-defined mark of its own, so with an id the catalog lacks it must disappear.
    EnvVarConfig unknown = entry;
    unknown.id = QStringLiteral("NOT_IN_THIS_CATALOG");

    // The addition comes first in the input and must still end up last. Three stored entries add
    // only one to the size: stored merges into its catalog entry and unknown is dropped.
    const QList<EnvVarConfig> merged = SettingsPersistence::mergeEnvVarOptions({mine, unknown, stored}, catalog);
    ASSERT_EQ(merged.size(), catalog.size() + 1);
    EXPECT_EQ(merged.last(), mine);
    const auto index = catalog.indexOf(entry);
    const EnvVarConfig& result = merged[index];
    EXPECT_EQ(result.label, entry.label);
    EXPECT_EQ(result.description, entry.description);
    EXPECT_EQ(result.isAppControlled, entry.isAppControlled);
    EXPECT_TRUE(result.isDefaultEnabled);
    EXPECT_EQ(result.isAvailable, stored.isAvailable);
    EXPECT_EQ(result.defaultValue, QStringLiteral("changed"));
    // A stored choice must not leak into other variables, so the remaining entries have to equal
    // the catalog's in full.
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        if (i != index) {
            EXPECT_EQ(merged[i], catalog[i]) << i;
        }
    }
    EXPECT_EQ(SettingsPersistence::mergeEnvVarOptions({}, catalog), catalog);
}

// ---- Loading the catalog files ----

class CatalogFileTest : public testing::SettingsFilesTest {
protected:
    // Writes no label or description, so loading must accept an element without them. The
    // isUserAdded field is left out rather than written as false, which covers its absence too.
    static QByteArray optionObject(const QString& id, bool userAdded = false)
    {
        JsonWriter w;
        w.beginObject();
        w.field("id", id);
        w.field("isAvailable", true);
        w.field("isDefaultEnabled", false);
        if (userAdded)
            w.field("isUserAdded", true);
        w.endObject();
        return w.take();
    }
    // Joins raw bytes instead of using the writer, so a row can slip in an element that does not
    // decode.
    static QByteArray array(const QList<QByteArray>& elements) { return "[" + elements.join(",") + "]"; }
};

TEST_F(CatalogFileTest, ElementsThatDoNotDecodeAreDroppedOneByOne)
{
    const QString first = CLIOptionConfig::all()[0].id;
    const QString third = CLIOptionConfig::all()[2].id;
    const QString file = QStringLiteral("settings.json");
    // Loading does not merge, so the same id twice stays twice. A numeric id costs only its own
    // element, and the neighbours still load, but the file must be kept aside; an unknown id is
    // dropped without that.
    const struct {
        const char* name;
        QByteArray document;
        QStringList expected;
        bool keptAside;
    } cases[] = {
        {"unknown id in the middle",
         array({optionObject(first), optionObject(QStringLiteral("--no-such-flag")), optionObject(third)}),
         {first, third},
         false},
        {"same id twice", array({optionObject(first), optionObject(first)}), {first, first}, false},
        {"user addition", array({optionObject(QStringLiteral("--mine"), true)}), {QStringLiteral("--mine")}, false},
        {"damaged element", array({optionObject(first), "{\"id\":7}", optionObject(third)}), {first, third}, true},
        {"object instead of array", "{}", {}, true},
        {"empty file", "", {}, true},
    };
    for (const auto& c : cases) {
        // The rows share one process and one file name, so both the remembered rejections and the
        // previous row's side file have to go before the next row.
        SettingsPersistence::resetRejectedFilesForTesting();
        QFile::remove(path(file + QStringLiteral(".rejected")));
        writeRaw(file, c.document);
        QStringList loaded;
        for (const auto& o : SettingsPersistence::loadCLIOptions(file, Harness::Claude))
            loaded.append(o.id);
        EXPECT_EQ(loaded, c.expected) << c.name;

        // Kept aside only when something other than a retired catalog entry was lost.
        const auto settings = testing::defaultSettings();
        // Saving for Claude has to address the same settings.json that was loaded, because the
        // side file is looked for under that name.
        EXPECT_TRUE(SettingsPersistence::saveCLIOptions(*settings, Harness::Claude));
        EXPECT_EQ(exists(file + QStringLiteral(".rejected")), c.keptAside) << c.name;
    }
    QFile::remove(path(file));
    EXPECT_TRUE(SettingsPersistence::loadCLIOptions(file, Harness::Claude).isEmpty());
}

TEST_F(CatalogFileTest, AnotherToolsOptionIsReadButMergedAway)
{
    // Searches the real catalogs instead of naming an option, so the test follows changes to them.
    // If the lists no longer differ, the empty result stops the test at the assertion below.
    const QString codexOnly = [] {
        for (const auto& o : CLIOptionConfig::codexAll()) {
            const auto& claude = CLIOptionConfig::all();
            if (std::none_of(claude.begin(), claude.end(), [&o](const CLIOptionConfig& c) { return c.id == o.id; }))
                return o.id;
        }
        return QString();
    }();
    ASSERT_FALSE(codexOnly.isEmpty());
    writeRaw(QStringLiteral("settings.json"), array({optionObject(codexOnly)}));
    // The id is known to another tool's catalog, so loading keeps it, unlike --no-such-flag above;
    // the merge inside loadAll is what removes it.
    EXPECT_EQ(SettingsPersistence::loadCLIOptions(QStringLiteral("settings.json"), Harness::Claude).size(), 1);
    const auto settings = testing::defaultSettings();
    SettingsPersistence::loadAll(*settings);
    EXPECT_EQ(settings->cliOptions(Harness::Claude), CLIOptionConfig::all());
}

TEST_F(CatalogFileTest, StoredChoicesSurviveALaunch)
{
    // The user's addition stands first in the file but must come out last, after the complete
    // catalog.
    const QString second = CLIOptionConfig::cursorAll()[1].id;
    writeRaw(QStringLiteral("cursor-settings.json"),
             array({optionObject(QStringLiteral("--mine"), true), optionObject(second)}));
    const QString variable = EnvVarConfig::opencodeAll()[0].id;
    writeRaw(QStringLiteral("opencode-env-var-settings.json"),
             QByteArray(R"([{"id":")") + variable.toUtf8()
                 + R"(","isAvailable":true,"isDefaultEnabled":true,"defaultValue":"v"},{"id":"NOPE","isAvailable":true,"isDefaultEnabled":true}])");

    const auto settings = testing::defaultSettings();
    SettingsPersistence::loadAll(*settings);
    const auto& options = settings->cliOptions(Harness::Cursor);
    ASSERT_EQ(options.size(), CLIOptionConfig::cursorAll().size() + 1);
    EXPECT_TRUE(options[1].isAvailable);
    EXPECT_EQ(options.last().id, QStringLiteral("--mine"));
    const auto& variables = settings->envVarOptions(Harness::OpenCode);
    // The size equals the catalog's because NOPE is in no catalog and has no user-added mark.
    ASSERT_EQ(variables.size(), EnvVarConfig::opencodeAll().size());
    EXPECT_TRUE(variables[0].isDefaultEnabled);
    EXPECT_EQ(variables[0].defaultValue, QStringLiteral("v"));
    // A retired variable is dropped without keeping the file aside.
    SettingsPersistence::saveEnvVarOptions(*settings, Harness::OpenCode);
    EXPECT_FALSE(exists(QStringLiteral("opencode-env-var-settings.json.rejected")));
}

} // namespace
} // namespace zenquil
