/*
 * Checks the built-in environment variable catalogs and the JSON form of a user's changes to them.
 * The catalog tests fix sizes, positions, texts and flags, and show that recommendedDefaults is
 * the catalog with some entries marked as shown. The JSON tests go through small helpers:
 * encoded() runs writeJson, and decodeVariable() parses text and hands it to fromJson through a
 * JsonDecoder that keeps the error. Labels and descriptions are not stored, so decoding has to
 * find a catalog variable by its id, while a user-added one is rebuilt from its name. Single
 * elements fail strictly, but listFromJson drops them and keeps the rest.
 */
#include "Models/EnvVarConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Looks a variable up by name and returns a copy the caller may change. An unknown name is
// reported with ADD_FAILURE because the fatal ASSERT macros need a function returning void; the
// test then carries on with a default-constructed value.
EnvVarConfig catalogEntry(const char* name)
{
    const std::optional<EnvVarConfig> entry = EnvVarConfig::catalogEntry(QString::fromUtf8(name));
    if (!entry)
        ADD_FAILURE() << "no catalog entry " << name;
    return entry.value_or(EnvVarConfig{});
}

std::string encoded(const EnvVarConfig& v)
{
    JsonWriter writer;
    v.writeJson(writer);
    return writer.take().toStdString();
}

// Outcome of one decoding attempt. A successful decode fills value and a failed one fills error;
// both stay empty when the test's own JSON text does not parse.
struct Decoded {
    std::optional<EnvVarConfig> value;
    std::optional<DecodeError> error;
};

// path is the position the decoder starts from, and it becomes the prefix of error paths. Left
// empty, errors name just the key.
Decoded decodeVariable(const char* json, const QString& path = {})
{
    const std::optional<QJsonValue> parsed = JsonReader::parse(QByteArray(json));
    if (!parsed) {
        ADD_FAILURE() << "test JSON does not parse: " << json;
        return {};
    }
    JsonDecoder decoder(*parsed, path);
    Decoded d;
    d.value = EnvVarConfig::fromJson(decoder);
    // Read after fromJson has run, since the decoder is where a failure is recorded.
    d.error = decoder.error();
    return d;
}

// ---- catalogs ----

TEST(EnvVarCatalogTest, SizesEndsAndOrder)
{
    const QList<EnvVarConfig>& claude = EnvVarConfig::all();
    const QList<EnvVarConfig>& opencode = EnvVarConfig::opencodeAll();
    // Fatal checks, so that first() and last() below are not reached with an empty list. Adding or
    // removing a catalog entry means changing these numbers and the total in the uniqueness test.
    ASSERT_EQ(claude.size(), 69);
    ASSERT_EQ(opencode.size(), 26);
    EXPECT_EQ(claude.first().id, "ANTHROPIC_API_KEY");
    EXPECT_EQ(claude.last().id, "DEBUG");
    EXPECT_EQ(opencode.first().id, "OPENCODE_CONFIG_CONTENT");
    EXPECT_EQ(opencode.last().id, "OPENCODE_ENABLE_EXPERIMENTAL_MODELS");

    const auto indexOf = [&](const char* name) {
        for (qsizetype i = 0; i < claude.size(); ++i) {
            if (claude[i].id == QLatin1String(name))
                return i;
        }
        // The cast gives both return statements the same type, which the lambda's deduced return
        // type requires. A missing name yields -1 and so fails the position checks.
        return qsizetype(-1);
    };
    EXPECT_EQ(indexOf("API_TIMEOUT_MS"), 6);
    EXPECT_EQ(indexOf("ANTHROPIC_MODEL"), 7);
    EXPECT_EQ(indexOf("CLAUDE_CODE_EFFORT_LEVEL"), 44);

    // Compares addresses, not contents: catalog() must return a reference to the same list that
    // all() or opencodeAll() returns, not an equal copy.
    EXPECT_EQ(&EnvVarConfig::catalog(Harness::Claude), &claude);
    EXPECT_EQ(&EnvVarConfig::catalog(Harness::OpenCode), &opencode);
    for (Harness h : {Harness::Codex, Harness::Cursor, Harness::Shell})
        EXPECT_TRUE(EnvVarConfig::catalog(h).isEmpty()) << harnessRawValue(h).toStdString();
}

TEST(EnvVarCatalogTest, NamesAreUniqueAcrossBothCatalogsAndEveryEntryIsDescribed)
{
    // One set spans both catalogs because catalogEntry() takes a name and no harness, so a name
    // found in both would be ambiguous.
    QSet<QString> names;
    for (const QList<EnvVarConfig>* catalog : {&EnvVarConfig::all(), &EnvVarConfig::opencodeAll()}) {
        for (const EnvVarConfig& v : *catalog) {
            SCOPED_TRACE(v.id.toStdString());
            EXPECT_FALSE(names.contains(v.id));
            names.insert(v.id);
            EXPECT_FALSE(v.id.isEmpty());
            EXPECT_FALSE(v.label.trimmed().isEmpty());
            EXPECT_FALSE(v.description.trimmed().isEmpty());
            EXPECT_NE(v.label, v.id);
            EXPECT_FALSE(v.isAvailable);
            EXPECT_FALSE(v.isUserAdded);
            EXPECT_TRUE(v.defaultValue.isEmpty());
            // In the catalogs a variable starts enabled exactly when the application controls it.
            // Saved user state may break this link, as the decoding tests show.
            EXPECT_EQ(v.isDefaultEnabled, v.isAppControlled);
        }
    }
    EXPECT_EQ(names.size(), 69 + 26);
}

TEST(EnvVarCatalogTest, ExactlyFourOpenCodeVariablesAreSetByTheApplication)
{
    QStringList controlled;
    for (const QList<EnvVarConfig>* catalog : {&EnvVarConfig::all(), &EnvVarConfig::opencodeAll()}) {
        for (const EnvVarConfig& v : *catalog) {
            if (v.isAppControlled)
                controlled.append(v.id);
        }
    }
    // The Claude catalog is walked first, so a controlled entry there would appear at the front of
    // this list. The comparison also fixes the order within the OpenCode catalog.
    EXPECT_EQ(controlled, (QStringList{"OPENCODE_CONFIG_CONTENT", "OPENCODE_PERMISSION", "OPENCODE_DISABLE_PRUNE",
                                       "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM"}));
}

TEST(EnvVarCatalogTest, SpotCheckedRows)
{
    struct Row {
        const char* id;
        const char* label;
        const char* description;
    };
    const std::vector<Row> rows = {
        {"ANTHROPIC_API_KEY", "API Key", "API key sent as X-Api-Key header, used instead of subscription"},
        {"CLAUDE_CODE_MAX_CONTEXT_TOKENS", "Max Context Tokens", "Override context window size (requires DISABLE_COMPACT)"},
        {"DEBUG", "Debug", "Set to 1 to enable debug mode"},
        {"OPENCODE_PERMISSION", "Permission Policy",
         "Permission policy overridden per-pane by Zenquil via OPENCODE_CONFIG_CONTENT."},
        {"OPENCODE_CLIENT", "Client Identifier", "Client identifier string reported by OpenCode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const EnvVarConfig v = catalogEntry(row.id);
        EXPECT_EQ(v.label, QString::fromUtf8(row.label));
        EXPECT_EQ(v.description, QString::fromUtf8(row.description));
    }
    EXPECT_FALSE(EnvVarConfig::catalogEntry(u"anthropic_model")); // names are case-sensitive
}

TEST(EnvVarCatalogTest, RecommendedDefaultsOnlyChangeWhatIsShown)
{
    struct Case {
        Harness harness;
        QStringList shown;
        int enabled;
    };
    // Being shown and being enabled are separate. OpenCode shows seven variables but enables four,
    // the application-controlled ones; OPENCODE_CLIENT, for instance, is shown and stays off. The
    // shown names are listed in catalog order, because the loop below collects them that way.
    const std::vector<Case> cases = {
        {Harness::Claude, {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "ANTHROPIC_MODEL"}, 0},
        {Harness::OpenCode,
         {"OPENCODE_CONFIG_CONTENT", "OPENCODE_PERMISSION", "OPENCODE_AUTO_SHARE", "OPENCODE_DISABLE_AUTOUPDATE",
          "OPENCODE_DISABLE_PRUNE", "OPENCODE_CLIENT", "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        const QList<EnvVarConfig> recommended = EnvVarConfig::recommendedDefaults(c.harness);
        const QList<EnvVarConfig>& catalog = EnvVarConfig::catalog(c.harness);
        ASSERT_EQ(recommended.size(), catalog.size());
        QStringList shown;
        int enabled = 0;
        for (qsizetype i = 0; i < recommended.size(); ++i) {
            if (recommended[i].isAvailable)
                shown.append(recommended[i].id);
            enabled += recommended[i].isDefaultEnabled ? 1 : 0;
            // Clearing isAvailable on a copy and comparing the whole entry with the catalog proves
            // that no other member was changed. It also relies on both lists having the same
            // order, which the comparison by index checks at the same time.
            EnvVarConfig unshown = recommended[i];
            unshown.isAvailable = false;
            EXPECT_EQ(unshown, catalog[i]) << recommended[i].id.toStdString();
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(enabled, c.enabled);
    }
    for (Harness h : {Harness::Codex, Harness::Cursor, Harness::Shell})
        EXPECT_TRUE(EnvVarConfig::recommendedDefaults(h).isEmpty()) << harnessRawValue(h).toStdString();
}

// ---- JSON ----

TEST(EnvVarConfigJsonTest, EncodesOnlyUserStateAndOmitsAbsentMembers)
{
    // The helper returns a copy, so these edits leave the shared catalog untouched.
    EnvVarConfig model = catalogEntry("ANTHROPIC_MODEL");
    model.isAvailable = true;
    EnvVarConfig modelWithValue = model;
    modelWithValue.isDefaultEnabled = true;
    modelWithValue.defaultValue = QStringLiteral("claude/opus \"4\"");
    EnvVarConfig custom = EnvVarConfig::userDefined(QStringLiteral("MY_TOKEN_PATH"));
    custom.defaultValue = QStringLiteral("~/x");

    struct Case {
        const char* name;
        EnvVarConfig value;
        const char* json;
    };
    // The id and the two state flags are written for a variable in any state. An empty
    // defaultValue is left out, and isAppControlled and isUserAdded appear only when true. Label
    // and description are not written, even for the user-added variable. The text is compared
    // exactly, so key order and the escaped slash count as well.
    const std::vector<Case> cases = {
        {"catalog, no value", model, R"({"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":false})"},
        {"catalog with value", modelWithValue,
         R"({"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":true,"defaultValue":"claude\/opus \"4\""})"},
        {"app-controlled", catalogEntry("OPENCODE_DISABLE_PRUNE"),
         R"({"id":"OPENCODE_DISABLE_PRUNE","isAvailable":false,"isDefaultEnabled":true,"isAppControlled":true})"},
        {"user-added", custom,
         R"({"id":"MY_TOKEN_PATH","isAvailable":false,"isDefaultEnabled":false,"defaultValue":"~\/x","isUserAdded":true})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded(c.value), c.json) << c.name;
}

TEST(EnvVarConfigJsonTest, DecodesCatalogAndUserAddedVariables)
{
    // Takes the entry by value and overwrites just the three members a user can change, so the
    // expected label, description and application mark still come from the catalog or from
    // userDefined().
    const auto withState = [](EnvVarConfig v, bool shown, bool enabled, const char* value) {
        v.isAvailable = shown;
        v.isDefaultEnabled = enabled;
        v.defaultValue = QString::fromUtf8(value);
        return v;
    };
    EnvVarConfig userAdded = EnvVarConfig::userDefined(QStringLiteral("NOT_IN_ANY_CATALOG"));
    userAdded.isAvailable = true;

    struct Case {
        const char* name;
        const char* json;
        EnvVarConfig expected;
    };
    // Optional members are read leniently: a defaultValue of 42 or null becomes empty, and an
    // isUserAdded of "yes" counts as false. The stored isAppControlled is ignored, so
    // OPENCODE_PERMISSION saved with false still decodes as controlled. When isUserAdded is true
    // the catalog is not consulted, which is why that same name then keeps the user-defined label
    // and description and is not controlled.
    const std::vector<Case> cases = {
        {"no value", R"({"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":false})",
         withState(catalogEntry("ANTHROPIC_MODEL"), true, false, "")},
        {"value kept", R"({"id":"ANTHROPIC_MODEL","isAvailable":false,"isDefaultEnabled":true,"defaultValue":"opus"})",
         withState(catalogEntry("ANTHROPIC_MODEL"), false, true, "opus")},
        {"texts come from the catalog",
         R"({"id":"DEBUG","label":"Mine","description":"Mine too","isAvailable":true,"isDefaultEnabled":true})",
         withState(catalogEntry("DEBUG"), true, true, "")},
        {"stored app-controlled mark is not read back",
         R"({"id":"OPENCODE_PERMISSION","isAvailable":false,"isDefaultEnabled":false,"isAppControlled":false})",
         withState(catalogEntry("OPENCODE_PERMISSION"), false, false, "")},
        {"wrongly typed value counts as absent",
         R"({"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":true,"defaultValue":42})",
         withState(catalogEntry("ANTHROPIC_MODEL"), true, true, "")},
        {"null value counts as absent",
         R"({"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":true,"defaultValue":null})",
         withState(catalogEntry("ANTHROPIC_MODEL"), true, true, "")},
        {"wrongly typed user mark counts as absent",
         R"({"id":"DEBUG","isAvailable":false,"isDefaultEnabled":false,"isUserAdded":"yes"})",
         withState(catalogEntry("DEBUG"), false, false, "")},
        {"user mark false is a catalog variable",
         R"({"id":"OPENCODE_CLIENT","isAvailable":true,"isDefaultEnabled":false,"isUserAdded":false})",
         withState(catalogEntry("OPENCODE_CLIENT"), true, false, "")},
        {"user-added", R"({"id":"NOT_IN_ANY_CATALOG","isAvailable":true,"isDefaultEnabled":false,"isUserAdded":true})",
         userAdded},
        {"user-added never app-controlled",
         R"({"id":"NOT_IN_ANY_CATALOG","isAvailable":true,"isDefaultEnabled":false,"isUserAdded":true,"isAppControlled":true})",
         userAdded},
        {"user-added with a catalog name keeps the user's texts",
         R"({"id":"OPENCODE_PERMISSION","isAvailable":false,"isDefaultEnabled":true,"defaultValue":"v","isUserAdded":true})",
         withState(EnvVarConfig::userDefined(QStringLiteral("OPENCODE_PERMISSION")), false, true, "v")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeVariable(c.json);
        // Fatal, because the next line dereferences the value. The error text is added only if
        // there is one, since a JSON parse failure leaves both members empty.
        ASSERT_TRUE(d.value) << (d.error ? d.error->message().toStdString() : std::string());
        EXPECT_EQ(*d.value, c.expected);
    }
    EXPECT_EQ(userAdded.label, "NOT_IN_ANY_CATALOG");
    EXPECT_EQ(userAdded.description, "User-defined environment variable");
    EXPECT_FALSE(userAdded.isAppControlled);
}

TEST(EnvVarConfigJsonTest, ReportsTheFirstProblemAtItsKey)
{
    using Kind = DecodeError::Kind;
    struct Case {
        const char* name;
        const char* json;
        Kind kind;
        const char* path;
    };
    // Unlike the optional members, id and the two flags must be present with the right type. The
    // rows also fix the order of checks: {"id":"NOT_A_VAR"} lacks both flags but reports id, so
    // the name is looked up before the flags are read. With "X" marked as user-added there is no
    // lookup, and the first missing flag, isAvailable, is reported.
    const std::vector<Case> cases = {
        {"unknown catalog name", R"({"id":"NOT_A_VAR","isAvailable":true,"isDefaultEnabled":false})",
         Kind::DataCorrupted, "id"},
        {"unknown name wins over missing flags", R"({"id":"NOT_A_VAR"})", Kind::DataCorrupted, "id"},
        {"missing id", R"({"isAvailable":true,"isDefaultEnabled":false})", Kind::KeyNotFound, "id"},
        {"numeric id", R"({"id":7,"isAvailable":true,"isDefaultEnabled":false})", Kind::TypeMismatch, "id"},
        {"missing isAvailable", R"({"id":"DEBUG","isDefaultEnabled":false})", Kind::KeyNotFound, "isAvailable"},
        {"null isDefaultEnabled", R"({"id":"DEBUG","isAvailable":true,"isDefaultEnabled":null})", Kind::ValueNotFound,
         "isDefaultEnabled"},
        {"string Boolean", R"({"id":"DEBUG","isAvailable":"true","isDefaultEnabled":false})", Kind::TypeMismatch,
         "isAvailable"},
        {"number for a Boolean", R"({"id":"DEBUG","isAvailable":true,"isDefaultEnabled":1})", Kind::TypeMismatch,
         "isDefaultEnabled"},
        {"user-added without id", R"({"isUserAdded":true,"isAvailable":true,"isDefaultEnabled":false})",
         Kind::KeyNotFound, "id"},
        {"user-added without flags", R"({"id":"X","isUserAdded":true})", Kind::KeyNotFound, "isAvailable"},
        {"not an object", R"(["DEBUG"])", Kind::TypeMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeVariable(c.json);
        EXPECT_FALSE(d.value);
        ASSERT_TRUE(d.error);
        EXPECT_EQ(d.error->kind, c.kind);
        EXPECT_EQ(d.error->path, QString::fromUtf8(c.path));
    }

    // The starting path is joined to the key with a dot, so a failure at id inside "env[3]" is
    // reported as "env[3].id".
    const Decoded unknown = decodeVariable(R"({"id":"NOT_A_VAR","isAvailable":true,"isDefaultEnabled":false})", "env[3]");
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->detail, "Unknown env var: NOT_A_VAR");
    EXPECT_EQ(unknown.error->path, "env[3].id");
}

TEST(EnvVarConfigJsonTest, EveryCatalogEntryAndUserVariableRoundTrips)
{
    // Starting from the recommended lists rather than the plain catalogs gives a mix of shown and
    // hidden variables to carry through the round trip.
    QList<EnvVarConfig> variables = EnvVarConfig::recommendedDefaults(Harness::Claude);
    variables += EnvVarConfig::recommendedDefaults(Harness::OpenCode);
    // Changes every third entry, at indexes 0, 3, 6 and so on, so that variables with and without
    // a value both get covered. Flipping the flag also switches off some entries that start
    // enabled, which decoding must not reset to the catalog state.
    for (qsizetype i = 0; i < variables.size(); i += 3) {
        variables[i].isDefaultEnabled = !variables[i].isDefaultEnabled;
        variables[i].defaultValue = QStringLiteral("value %1 with / and \" and \u00e9").arg(i);
    }
    EnvVarConfig custom = EnvVarConfig::userDefined(QStringLiteral("MY_VAR"));
    custom.isDefaultEnabled = true;
    custom.defaultValue = QStringLiteral("line1\nline2");
    variables.append(custom);
    variables.append(EnvVarConfig::userDefined(QStringLiteral("ANOTHER")));

    JsonWriter writer;
    EnvVarConfig::writeJsonArray(writer, variables);
    const std::optional<QJsonValue> parsed = JsonReader::parse(writer.take());
    ASSERT_TRUE(parsed);
    // listFromJson drops bad elements without failing, so comparing the whole list is what reveals
    // a lost, changed or reordered variable.
    EXPECT_EQ(EnvVarConfig::listFromJson(*parsed), variables);
}

TEST(EnvVarConfigJsonTest, ListReadingDropsOnlyTheElementsThatFail)
{
    // Three of the six elements fail, each for its own reason: a name not in the catalog, a string
    // where an object is needed, and a missing isDefaultEnabled. The other three must survive in
    // their original order, including those that come after a failure.
    const std::optional<QJsonValue> parsed = JsonReader::parse(QByteArray(R"([
        {"id":"ANTHROPIC_MODEL","isAvailable":true,"isDefaultEnabled":false},
        {"id":"REMOVED_FROM_CATALOG","isAvailable":true,"isDefaultEnabled":false},
        "not an object",
        {"id":"DEBUG","isAvailable":true},
        {"id":"MINE","isAvailable":false,"isDefaultEnabled":true,"isUserAdded":true},
        {"id":"OPENCODE_CLIENT","isAvailable":false,"isDefaultEnabled":false}
    ])"));
    ASSERT_TRUE(parsed);
    QStringList ids;
    for (const EnvVarConfig& v : EnvVarConfig::listFromJson(*parsed))
        ids.append(v.id);
    EXPECT_EQ(ids, (QStringList{"ANTHROPIC_MODEL", "MINE", "OPENCODE_CLIENT"}));
    // An object in place of the array gives an empty list, not an error.
    EXPECT_TRUE(EnvVarConfig::listFromJson(QJsonValue(QJsonObject())).isEmpty());
}

} // namespace
} // namespace zenquil
