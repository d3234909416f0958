/*
 * Checks how an option gets its value type, becomes command line arguments, has its presets
 * normalized, and is written to and read from JSON. Two helpers supply the options: one fetches a
 * catalog entry, the other builds a user-added flag. Tests change copies of them, so the shared
 * catalogs stay as they are. Most tests run a table of named rows through one loop and print the
 * row's name on failure. The argument tests need a fixture with its own home directory, because
 * tilde expansion depends on HOME and on the account database.
 */
#include "Models/CLIOptionConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace zenquil {
namespace {

// Searches the catalog of the given harness alone, without falling back to another tool. A missing
// id records a failure but does not stop the test, which goes on with a blank option. The result
// refers to shared data, so a test that wants to alter it must copy it first.
const CLIOptionConfig& entry(Harness harness, const QString& id)
{
    for (const CLIOptionConfig& option : CLIOptionConfig::catalog(harness)) {
        if (option.id == id)
            return option;
    }
    ADD_FAILURE() << "no catalog entry " << id.toStdString();
    // Static because the function returns a reference, which would dangle if this were an ordinary
    // local object.
    static const CLIOptionConfig none;
    return none;
}

// Builds the form that a user-added flag has after decoding: the label repeats the id and the
// description is the fixed text, whatever the file says. Whole-object comparisons in the JSON
// tests rely on this. Availability, default state, multiple values and presets keep their initial
// values until a test sets them.
CLIOptionConfig userAdded(const QString& id, bool takesValue)
{
    CLIOptionConfig option;
    option.id = id;
    option.label = id;
    option.description = CLIOptionConfig::userAddedDescription();
    option.isUserAdded = true;
    option.customIsStringType = takesValue;
    return option;
}

// Reads the home directory from the account database and ignores HOME, giving the expected value
// for the tilde tests. When the user has no entry it returns an empty string and leaves name
// untouched.
QString passwdHomeOfCurrentUser(QString* name = nullptr)
{
    const passwd* pw = getpwuid(getuid());
    if (!pw)
        return {};
    // The texts are copied into QString at once, because getpwuid returns a pointer to storage
    // that a later call may overwrite.
    if (name)
        *name = QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(pw->pw_dir);
}

// ---- value kinds ----

TEST(CLIOptionConfigTypeTest, KindDependsOnFlagAloneOrOnTheUserAddedMark)
{
    // A bare catalog flag given several values and a preset. Its type must stay boolean, since
    // those fields have no say in it.
    CLIOptionConfig multiBare = entry(Harness::Claude, QStringLiteral("--continue"));
    multiBare.allowsMultipleValues = true;
    multiBare.presetValues = {QStringLiteral("x")};
    // The table lists --model as a flag with a value, yet this copy is marked as user-added
    // without one. The mark decides, so the expected type is boolean.
    CLIOptionConfig userModel = userAdded(QStringLiteral("--model"), false);

    struct Case {
        const char* name;
        CLIOptionConfig option;
        CLIOptionType expected;
    };
    // Hints are looked up by flag and not by tool. That is why the Codex and OpenCode --model
    // entries show a Claude model name, and Cursor's --sandbox shows the same modes as Codex.
    const QString modelHint = QStringLiteral("e.g. claude-sonnet-4-6");
    const QString sandboxHint = QStringLiteral("read-only / workspace-write / danger-full-access");
    const std::vector<Case> cases = {
        {"codex model shares the hint", entry(Harness::Codex, QStringLiteral("--model")), CLIOptionType::string(modelHint)},
        {"opencode model shares the hint", entry(Harness::OpenCode, QStringLiteral("--model")), CLIOptionType::string(modelHint)},
        {"cursor sandbox shows codex modes", entry(Harness::Cursor, QStringLiteral("--sandbox")), CLIOptionType::string(sandboxHint)},
        {"cursor output format is bare", entry(Harness::Cursor, QStringLiteral("--output-format")), CLIOptionType::boolean()},
        {"presets and multi values do not make a value", multiBare, CLIOptionType::boolean()},
        {"user-added text flag", userAdded(QStringLiteral("--foo"), true), CLIOptionType::string(QStringLiteral("Value"))},
        {"user-added bare flag", userAdded(QStringLiteral("--foo"), false), CLIOptionType::boolean()},
        {"user-added mark wins over the table", userModel, CLIOptionType::boolean()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.option.optionType(), c.expected) << c.name;
}

// ---- argument building ----

class CLIOptionArgumentsTest : public ::testing::Test {
protected:
    // gtest creates a new fixture object for each test, so this member is set up before the body
    // runs and destroyed after it. Its path is what a leading "~" should expand to while HOME
    // points there.
    testing::ScopedTestHome home;
};

TEST_F(CLIOptionArgumentsTest, BuildsArgumentsFromValueAndValueList)
{
    // A user-added flag can take several values when arguments are built, even though its JSON
    // form does not keep that setting.
    CLIOptionConfig userMulti = userAdded(QStringLiteral("--tag"), true);
    userMulti.allowsMultipleValues = true;
    const QString h = home.home();

    // Here value is the single value and values is the list. The list counts just for options that
    // allow several values, and expected holds the complete argument list, flag first, with each
    // value as an element of its own.
    struct Case {
        const char* name;
        CLIOptionConfig option;
        std::optional<QString> value;
        QStringList values;
        QStringList expected;
    };
    // These four cover the kinds of catalog option: --model and --add-dir take one value,
    // --mcp-config takes several, and --continue is bare.
    const CLIOptionConfig model = entry(Harness::Claude, QStringLiteral("--model"));
    const CLIOptionConfig addDir = entry(Harness::Claude, QStringLiteral("--add-dir"));
    const CLIOptionConfig mcp = entry(Harness::Claude, QStringLiteral("--mcp-config"));
    const CLIOptionConfig cont = entry(Harness::Claude, QStringLiteral("--continue"));
    // Values are trimmed first, blank ones are dropped, and then a leading tilde is expanded, so "
    // ~/src " still becomes the home path plus "/src". Trimming takes spaces, tabs and no-break
    // spaces but leaves line breaks: " opus\n" becomes "opus\n". For several values, the list {"",
    // "  "} has nothing left after trimming, so the single value " c.json " is used and gives
    // "c.json". With nothing usable, the flag is passed alone.
    const std::vector<Case> cases = {
        {"bare flag ignores value and list", cont, QStringLiteral("x"), {QStringLiteral("y")}, {QStringLiteral("--continue")}},
        {"cursor output format passes the flag alone", entry(Harness::Cursor, QStringLiteral("--output-format")),
         QStringLiteral("json"), {}, {QStringLiteral("--output-format")}},
        {"single value trimmed", model, QStringLiteral("  opus\t"), {}, {QStringLiteral("--model"), QStringLiteral("opus")}},
        {"no-break space is trimmed", model, QStringLiteral("\u00A0opus\u00A0"), {}, {QStringLiteral("--model"), QStringLiteral("opus")}},
        {"line breaks are kept", model, QStringLiteral(" opus\n"), {}, {QStringLiteral("--model"), QStringLiteral("opus\n")}},
        {"no value", model, std::nullopt, {}, {QStringLiteral("--model")}},
        {"empty value", model, QString(), {}, {QStringLiteral("--model")}},
        {"blank value", model, QStringLiteral(" \t "), {}, {QStringLiteral("--model")}},
        {"single-value option ignores the list", model, std::nullopt, {QStringLiteral("opus")}, {QStringLiteral("--model")}},
        {"tilde slash path", addDir, QStringLiteral("~/src"), {}, {QStringLiteral("--add-dir"), h + QStringLiteral("/src")}},
        {"lone tilde", addDir, QStringLiteral("~"), {}, {QStringLiteral("--add-dir"), h}},
        {"tilde after trimming", addDir, QStringLiteral("  ~/src "), {}, {QStringLiteral("--add-dir"), h + QStringLiteral("/src")}},
        {"tilde in the middle", addDir, QStringLiteral("a~/b"), {}, {QStringLiteral("--add-dir"), QStringLiteral("a~/b")}},
        {"unknown user", addDir, QStringLiteral("~no-such-user-zq/x"), {}, {QStringLiteral("--add-dir"), QStringLiteral("~no-such-user-zq/x")}},
        {"multi: blanks dropped, order kept", mcp, std::nullopt,
         {QStringLiteral(" a.json "), QString(), QStringLiteral("\tb.json")},
         {QStringLiteral("--mcp-config"), QStringLiteral("a.json"), QStringLiteral("b.json")}},
        {"multi: list wins over the single value", mcp, QStringLiteral("c.json"), {QStringLiteral("a.json")},
         {QStringLiteral("--mcp-config"), QStringLiteral("a.json")}},
        {"multi: blank list falls back to the value", mcp, QStringLiteral(" c.json "), {QString(), QStringLiteral("  ")},
         {QStringLiteral("--mcp-config"), QStringLiteral("c.json")}},
        {"multi: nothing usable", mcp, QStringLiteral(" "), {QStringLiteral("\t")}, {QStringLiteral("--mcp-config")}},
        {"multi: every value expanded", mcp, std::nullopt, {QStringLiteral("~/a.json"), QStringLiteral("~")},
         {QStringLiteral("--mcp-config"), h + QStringLiteral("/a.json"), h}},
        {"user-added bare flag", userAdded(QStringLiteral("--foo"), false), QStringLiteral("v"), {QStringLiteral("w")},
         {QStringLiteral("--foo")}},
        {"user-added text flag", userAdded(QStringLiteral("--foo"), true), QStringLiteral(" v "), {},
         {QStringLiteral("--foo"), QStringLiteral("v")}},
        {"user-added text flag without value", userAdded(QStringLiteral("--foo"), true), std::nullopt, {},
         {QStringLiteral("--foo")}},
        {"multi-value text flag", userMulti, std::nullopt, {QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("--tag"), QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.option.commandLineArguments(c.value, c.values), c.expected) << c.name;
}

// The steps depend on their order: the named user is tested while HOME still points at the test
// home, which shows that the two sources are kept apart. After that HOME is removed and finally
// set to the root directory.
TEST_F(CLIOptionArgumentsTest, TildeUsesTheAccountDatabaseWhenHomeIsUnsetOrNamed)
{
    QString user;
    const QString passwdHome = passwdHomeOfCurrentUser(&user);
    // Stops here if the current user has no account entry, since the expected paths below are
    // built from it.
    ASSERT_FALSE(passwdHome.isEmpty());
    const CLIOptionConfig addDir = entry(Harness::Claude, QStringLiteral("--add-dir"));

    // A named user is looked up, never taken from HOME (which points at the test home).
    EXPECT_EQ(addDir.commandLineArguments(QStringLiteral("~") + user + QStringLiteral("/x")),
              (QStringList{QStringLiteral("--add-dir"), passwdHome + QStringLiteral("/x")}));
    EXPECT_EQ(addDir.commandLineArguments(QStringLiteral("~") + user),
              (QStringList{QStringLiteral("--add-dir"), passwdHome}));

    // With HOME gone, a plain "~" must fall back to the account database and give the same
    // directory as the named form.
    qunsetenv("HOME");
    EXPECT_EQ(addDir.commandLineArguments(QStringLiteral("~/x")),
              (QStringList{QStringLiteral("--add-dir"), passwdHome + QStringLiteral("/x")}));

    // A root home does not produce "//x".
    qputenv("HOME", "/");
    EXPECT_EQ(addDir.commandLineArguments(QStringLiteral("~/x")), (QStringList{QStringLiteral("--add-dir"), QStringLiteral("/x")}));
    // A lone tilde must keep the slash. Avoiding the double slash by cutting it from the home path
    // would leave an empty argument here.
    EXPECT_EQ(addDir.commandLineArguments(QStringLiteral("~")), (QStringList{QStringLiteral("--add-dir"), QStringLiteral("/")}));
}

// ---- presets ----

TEST(CLIOptionConfigPresetTest, NormalizesPresetLists)
{
    struct Case {
        const char* name;
        QStringList input;
        QStringList expected;
    };
    // Duplicates are compared after trimming and with case: " opus" and "opus" merge into one
    // entry, while "OPUS" stays. A line break is part of the text, so "a\n" and "a" remain two
    // presets. The result follows the order of first appearance and is not sorted.
    const std::vector<Case> cases = {
        {"trim, drop blanks and later duplicates",
         {QStringLiteral(" opus"), QStringLiteral("opus"), QString(), QStringLiteral("sonnet "), QStringLiteral("OPUS"), QStringLiteral("\t")},
         {QStringLiteral("opus"), QStringLiteral("sonnet"), QStringLiteral("OPUS")}},
        {"line breaks are not trimmed", {QStringLiteral("a\n"), QStringLiteral("a")}, {QStringLiteral("a\n"), QStringLiteral("a")}},
        {"first occurrence keeps its place",
         {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral(" b ")}, {QStringLiteral("b"), QStringLiteral("a")}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLIOptionConfig::normalizedPresetValues(c.input), c.expected) << c.name;
}

// ---- recommended lists ----

TEST(CLIOptionConfigRecommendedTest, ShowsExactlyTheRecommendedFlagsAndEnablesNothing)
{
    struct Case {
        Harness harness;
        QStringList shown;
    };
    // These lists differ from the plain catalog's visible flags. Claude's catalog shows --continue
    // and --resume, and the recommended form adds --model and --permission-mode. Each list is
    // written in sorted order to match the sort below.
    const std::vector<Case> cases = {
        {Harness::Claude, {QStringLiteral("--continue"), QStringLiteral("--model"), QStringLiteral("--permission-mode"), QStringLiteral("--resume")}},
        {Harness::Codex, {QStringLiteral("--ask-for-approval"), QStringLiteral("--model"), QStringLiteral("--sandbox"), QStringLiteral("--search")}},
        {Harness::Cursor, {QStringLiteral("--mode"), QStringLiteral("--model"), QStringLiteral("--resume")}},
        {Harness::OpenCode, {QStringLiteral("--model")}},
    };
    for (const Case& c : cases) {
        const QString tool = harnessRawValue(c.harness);
        const QList<CLIOptionConfig> recommended = CLIOptionConfig::recommendedDefaults(c.harness);
        const QList<CLIOptionConfig>& catalog = CLIOptionConfig::catalog(c.harness);
        // Must be fatal, because the loop uses one index for both lists.
        ASSERT_EQ(recommended.size(), catalog.size()) << tool.toStdString();
        QStringList shown;
        for (qsizetype i = 0; i < recommended.size(); ++i) {
            // Takes the catalog entry and copies just the availability from the result. If the two
            // are then equal, visibility is the one field that the recommended list may change,
            // and the order of the catalog is kept as well.
            CLIOptionConfig expected = catalog[i];
            expected.isAvailable = recommended[i].isAvailable;
            EXPECT_EQ(recommended[i], expected) << tool.toStdString() << " " << catalog[i].id.toStdString();
            EXPECT_FALSE(recommended[i].isDefaultEnabled);
            if (recommended[i].isAvailable)
                shown.append(recommended[i].id);
        }
        shown.sort();
        EXPECT_EQ(shown, c.shown) << tool.toStdString();
    }
    EXPECT_TRUE(CLIOptionConfig::recommendedDefaults(Harness::Shell).isEmpty());
    // Shown in the plain catalog, hidden in the recommended list.
    EXPECT_TRUE(entry(Harness::Cursor, QStringLiteral("--approve-mcps")).isAvailable);
}

// ---- JSON ----

QByteArray encodeOption(const CLIOptionConfig& option)
{
    JsonWriter w;
    option.writeJson(w);
    return w.take();
}

// Holds both results of a decoding attempt. The tests expect exactly one to be filled: an option
// without an error, or an error without an option.
struct DecodeOutcome {
    std::optional<CLIOptionConfig> option;
    std::optional<DecodeError> error;
};

// The harness names the tool whose catalog is searched first, and an empty one states no
// preference. The text must be valid JSON, as these tests are about decoding values and not about
// parsing. If parsing fails, the failure is recorded and a null value is decoded instead.
DecodeOutcome decodeOption(const QByteArray& json, std::optional<Harness> harness)
{
    const auto value = JsonReader::parse(json);
    EXPECT_TRUE(value.has_value()) << json.toStdString();
    JsonDecoder d(value.value_or(QJsonValue()));
    DecodeOutcome out;
    out.option = CLIOptionConfig::fromJson(d, harness);
    out.error = d.error();
    return out;
}

TEST(CLIOptionConfigJsonTest, EncodesOnlyTheUserState)
{
    CLIOptionConfig model = entry(Harness::Claude, QStringLiteral("--model"));
    model.isAvailable = true;
    CLIOptionConfig mcp = entry(Harness::Claude, QStringLiteral("--mcp-config"));
    mcp.isDefaultEnabled = true;
    mcp.presetValues = {QStringLiteral("a.json"), QStringLiteral("b.json")};
    CLIOptionConfig custom = userAdded(QStringLiteral("--foo"), true);
    custom.isDefaultEnabled = true;
    custom.allowsMultipleValues = true;
    custom.presetValues = {QStringLiteral("x")};
    CLIOptionConfig bare = userAdded(QStringLiteral("--bar"), false);

    struct Case {
        const char* name;
        CLIOptionConfig option;
        QByteArray expected;
    };
    // The output is compared byte by byte, so key order and spacing count. Labels and descriptions
    // are left out, and presets are written when there are some. A catalog option stores
    // allowsMultipleValues. A user-added one stores its mark and customIsStringType instead, so
    // the true value set on --foo above does not appear.
    const std::vector<Case> cases = {
        {"catalog option", model, R"({"id":"--model","isAvailable":true,"isDefaultEnabled":false,"allowsMultipleValues":false})"},
        {"catalog option with presets", mcp,
         R"({"id":"--mcp-config","isAvailable":false,"isDefaultEnabled":true,"allowsMultipleValues":true,"presetValues":["a.json","b.json"]})"},
        {"user-added text flag", custom,
         R"({"id":"--foo","isAvailable":false,"isDefaultEnabled":true,"isUserAdded":true,"customIsStringType":true,"presetValues":["x"]})"},
        {"user-added bare flag", bare,
         R"({"id":"--bar","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":true,"customIsStringType":false})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeOption(c.option), c.expected) << c.name;
}

TEST(CLIOptionConfigJsonTest, DecodesAgainstTheCatalogs)
{
    // Takes the option by value, so the catalog entry is not altered. It sets both state fields
    // and clears the presets, leaving the texts and the multiple-value setting as the catalog has
    // them.
    auto withState = [](CLIOptionConfig o, bool shown, bool on) {
        o.isAvailable = shown;
        o.isDefaultEnabled = on;
        o.presetValues = {};
        return o;
    };
    // The catalog allows several values for --mcp-config, but a stored false takes precedence, so
    // the expected copy has it switched off.
    CLIOptionConfig mcpSingle = withState(entry(Harness::Claude, QStringLiteral("--mcp-config")), false, false);
    mcpSingle.allowsMultipleValues = false;
    CLIOptionConfig modelPresets = withState(entry(Harness::Claude, QStringLiteral("--model")), false, true);
    modelPresets.presetValues = {QStringLiteral("opus"), QStringLiteral("sonnet")};
    // The matching JSON carries its own label, description and a true allowsMultipleValues. None
    // of them survives: the label is "--foo" again, the description is the fixed text, and several
    // values are off.
    CLIOptionConfig custom = userAdded(QStringLiteral("--foo"), true);
    custom.isAvailable = true;
    custom.presetValues = {QStringLiteral("a")};
    CLIOptionConfig customBare = userAdded(QStringLiteral("--foo"), false);

    struct Case {
        const char* name;
        QByteArray json;
        std::optional<Harness> harness;
        // The loop dereferences this without a check, so each row added here must set it. Input
        // that should be rejected belongs in the next test.
        std::optional<CLIOptionConfig> expected; // nothing: the decoding fails
    };
    // Ids are looked up in the file's own tool first and then in the others, so --output-format in
    // a Claude file gets Cursor's texts. Optional keys of the wrong type count as absent: the text
    // "no" for allowsMultipleValues keeps the catalog's true. Presets are read as a whole or not
    // at all, so ["opus",1] gives an empty list and not just "opus". Only a real true in
    // isUserAdded makes an option user-added.
    const std::vector<Case> cases = {
        {"stored texts are replaced by the catalog's",
         R"({"id":"--model","label":"Old","description":"Old text","isAvailable":true,"isDefaultEnabled":false})", Harness::Claude,
         withState(entry(Harness::Claude, QStringLiteral("--model")), true, false)},
        {"the file's tool is searched first", R"({"id":"--model","isAvailable":true,"isDefaultEnabled":false})", Harness::Cursor,
         withState(entry(Harness::Cursor, QStringLiteral("--model")), true, false)},
        {"codex file", R"({"id":"--model","isAvailable":false,"isDefaultEnabled":false})", Harness::Codex,
         withState(entry(Harness::Codex, QStringLiteral("--model")), false, false)},
        {"opencode continue", R"({"id":"--continue","isAvailable":false,"isDefaultEnabled":true})", Harness::OpenCode,
         withState(entry(Harness::OpenCode, QStringLiteral("--continue")), false, true)},
        {"no tool: Claude Code first", R"({"id":"--model","isAvailable":true,"isDefaultEnabled":false})", std::nullopt,
         withState(entry(Harness::Claude, QStringLiteral("--model")), true, false)},
        {"shell adds no catalog", R"({"id":"--continue","isAvailable":true,"isDefaultEnabled":false})", Harness::Shell,
         withState(entry(Harness::Claude, QStringLiteral("--continue")), true, false)},
        {"another tool's flag takes that tool's texts", R"({"id":"--output-format","isAvailable":false,"isDefaultEnabled":false})",
         Harness::Claude, withState(entry(Harness::Cursor, QStringLiteral("--output-format")), false, false)},
        {"codex flag in the opencode file", R"({"id":"--search","isAvailable":false,"isDefaultEnabled":false})", Harness::OpenCode,
         withState(entry(Harness::Codex, QStringLiteral("--search")), false, false)},
        {"missing multi-value key keeps the catalog's", R"({"id":"--mcp-config","isAvailable":false,"isDefaultEnabled":false})",
         Harness::Claude, withState(entry(Harness::Claude, QStringLiteral("--mcp-config")), false, false)},
        {"text multi-value key keeps the catalog's",
         R"({"id":"--mcp-config","isAvailable":false,"isDefaultEnabled":false,"allowsMultipleValues":"no"})", Harness::Claude,
         withState(entry(Harness::Claude, QStringLiteral("--mcp-config")), false, false)},
        {"stored multi-value flag wins",
         R"({"id":"--mcp-config","isAvailable":false,"isDefaultEnabled":false,"allowsMultipleValues":false})", Harness::Claude,
         mcpSingle},
        {"stored presets are read",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":true,"presetValues":["opus","sonnet"]})", Harness::Claude,
         modelPresets},
        {"presets with a non-string read as none",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":true,"presetValues":["opus",1]})", Harness::Claude,
         withState(entry(Harness::Claude, QStringLiteral("--model")), false, true)},
        {"presets that are no array read as none",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":true,"presetValues":"opus"})", Harness::Claude,
         withState(entry(Harness::Claude, QStringLiteral("--model")), false, true)},
        {"null user-added mark is a catalog option",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":null,"customIsStringType":true})",
         Harness::Claude, withState(entry(Harness::Claude, QStringLiteral("--model")), false, false)},
        {"false user-added mark is a catalog option",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":false})", Harness::Claude,
         withState(entry(Harness::Claude, QStringLiteral("--model")), false, false)},
        {"user-added option",
         R"({"id":"--foo","label":"Mine","description":"Mine too","isAvailable":true,"isDefaultEnabled":false,"isUserAdded":true,)"
         R"("customIsStringType":true,"allowsMultipleValues":true,"presetValues":["a"]})",
         Harness::Claude, custom},
        {"user-added with a text kind is bare",
         R"({"id":"--foo","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":true,"customIsStringType":"yes"})", Harness::Codex,
         customBare},
        {"user-added flag may shadow a catalog id",
         R"({"id":"--model","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":true})", Harness::Claude,
         userAdded(QStringLiteral("--model"), false)},
    };
    for (const Case& c : cases) {
        const DecodeOutcome out = decodeOption(c.json, c.harness);
        EXPECT_FALSE(out.error.has_value()) << c.name << ": " << (out.error ? out.error->message().toStdString() : "");
        // Ends the test before the next line could dereference an empty option.
        ASSERT_TRUE(out.option.has_value()) << c.name;
        EXPECT_EQ(*out.option, *c.expected) << c.name;
    }
}

TEST(CLIOptionConfigJsonTest, RejectsUnknownIdsAndMissingState)
{
    using Kind = DecodeError::Kind;
    // Besides the kind of error, each row pins the key that it is reported for. The detail text is
    // left empty where its wording is not part of the check.
    struct Case {
        const char* name;
        QByteArray json;
        Kind kind;
        QString path;
        QString detail; // checked when not empty
    };
    // The kinds separate causes: a missing key is KeyNotFound, a null is ValueNotFound, a wrong
    // type is TypeMismatch, and an id in no catalog is DataCorrupted. The text "true" is no
    // user-added mark, so --custom is looked up and fails as unknown. The id and both state fields
    // are required even for user-added flags. An array in place of the object fails at the root,
    // hence the empty path.
    const std::vector<Case> cases = {
        {"unknown catalog id", R"({"id":"--nope","isAvailable":true,"isDefaultEnabled":false})", Kind::DataCorrupted,
         QStringLiteral("id"), QStringLiteral("Unknown CLI option: --nope")},
        {"text user-added mark reads as a catalog option",
         R"({"id":"--custom","isAvailable":true,"isDefaultEnabled":false,"isUserAdded":"true"})", Kind::DataCorrupted,
         QStringLiteral("id"), QStringLiteral("Unknown CLI option: --custom")},
        {"catalog option without id", R"({"isAvailable":true,"isDefaultEnabled":false})", Kind::KeyNotFound, QStringLiteral("id"), {}},
        {"catalog option with numeric id", R"({"id":3,"isAvailable":true,"isDefaultEnabled":false})", Kind::TypeMismatch,
         QStringLiteral("id"), {}},
        {"catalog option without shown state", R"({"id":"--model","isDefaultEnabled":false})", Kind::KeyNotFound,
         QStringLiteral("isAvailable"), {}},
        {"catalog option with text enabled state", R"({"id":"--model","isAvailable":true,"isDefaultEnabled":"false"})",
         Kind::TypeMismatch, QStringLiteral("isDefaultEnabled"), {}},
        {"catalog option with null shown state", R"({"id":"--model","isAvailable":null,"isDefaultEnabled":false})",
         Kind::ValueNotFound, QStringLiteral("isAvailable"), {}},
        {"user-added without id", R"({"isUserAdded":true,"isAvailable":true,"isDefaultEnabled":false})", Kind::KeyNotFound,
         QStringLiteral("id"), {}},
        {"user-added without enabled state", R"({"id":"--foo","isUserAdded":true,"isAvailable":true})", Kind::KeyNotFound,
         QStringLiteral("isDefaultEnabled"), {}},
        {"not an object", R"(["--model"])", Kind::TypeMismatch, QString(), {}},
    };
    for (const Case& c : cases) {
        const DecodeOutcome out = decodeOption(c.json, Harness::Claude);
        EXPECT_FALSE(out.option.has_value()) << c.name;
        ASSERT_TRUE(out.error.has_value()) << c.name;
        EXPECT_EQ(out.error->kind, c.kind) << c.name;
        EXPECT_EQ(out.error->path, c.path) << c.name;
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(out.error->detail, c.detail) << c.name;
        }
    }
}

TEST(CLIOptionConfigJsonTest, ListRoundTripKeepsUserStateAndDropsBadElements)
{
    // A copy of the Codex catalog, so the edits below do not reach the shared list. Each of the
    // first four entries gets a different change, which shows that each kind of user state
    // survives on its own.
    QList<CLIOptionConfig> options = CLIOptionConfig::codexAll();
    options[0].isAvailable = true;
    options[1].isDefaultEnabled = true;
    // The slash and the accented letter check that the writer and the reader agree on escaping and
    // encoding.
    options[2].presetValues = {QStringLiteral("a/b"), QStringLiteral("\u00E9")};
    options[3].allowsMultipleValues = true;
    CLIOptionConfig custom = userAdded(QStringLiteral("--foo"), true);
    custom.presetValues = {QStringLiteral("x")};
    options.append(custom);
    CLIOptionConfig customMulti = userAdded(QStringLiteral("--bar"), false);
    customMulti.allowsMultipleValues = true;
    options.append(customMulti);

    JsonWriter w;
    CLIOptionConfig::writeJsonArray(w, options);
    const QByteArray text = w.take();
    const auto parsed = JsonReader::parseArray(text);
    // Must be fatal, because the parsed array is dereferenced from here on.
    ASSERT_TRUE(parsed.has_value()) << text.toStdString();

    QList<CLIOptionConfig> expected = options;
    expected.last().allowsMultipleValues = false; // never kept for user-added flags
    EXPECT_EQ(CLIOptionConfig::listFromJson(*parsed, Harness::Codex), expected);

    // Damaged elements are dropped one by one; the others survive in file order.
    QJsonArray mixed = *parsed;
    // The inserts run from low to high index, so later ones do not move earlier ones. The array
    // then starts with option 0, a bare string, option 1, an unknown id, option 2, an object
    // without state, and option 3.
    mixed.insert(1, QJsonValue(QStringLiteral("--model")));
    mixed.insert(3, JsonReader::parseObject(R"({"id":"--gone","isAvailable":true,"isDefaultEnabled":true})").value());
    mixed.insert(5, JsonReader::parseObject(R"({"id":"--model"})").value());
    EXPECT_EQ(CLIOptionConfig::listFromJson(mixed, Harness::Codex), expected);

    // A string that looks like an array is not parsed again. It counts as a value of the wrong
    // type and gives an empty list, just as an empty array does.
    EXPECT_TRUE(CLIOptionConfig::listFromJson(QJsonValue(QStringLiteral("[]")), Harness::Codex).isEmpty());
    EXPECT_TRUE(CLIOptionConfig::listFromJson(QJsonArray(), Harness::Codex).isEmpty());
}

} // namespace
} // namespace zenquil
