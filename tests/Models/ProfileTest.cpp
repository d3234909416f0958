/*
 * Checks decoding, encoding and equality of a profile, with and without a status line layout of
 * its own. The cases start from one valid JSON text and either append a member or replace a piece
 * of it, so each failure can be traced to a single change. Decoding is all or nothing: a bad
 * member anywhere yields no profile, and the error carries a kind and the path to that member.
 * Round trips decode the written text again and compare the whole value.
 */
#include "Models/Profile.h"

#include "Support/DecodeError.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The id is in lower case, the slashes are escaped, and the entries leave out different optional
// keys. The replacements further down search for exact pieces of this text, so a change here must
// be carried over to them.
const char* const kProfile = R"({"id":"0b8e6a9c-51f2-4d3e-9f10-2a3b4c5d6e7f","name":"Review","harness":"codex",)"
                             R"("cliOptions":[{"id":"--model","isEnabled":true,"value":"gpt-5","showOnPaneCreate":true},)"
                             R"({"id":"--add-dir","isEnabled":false,"values":["\/tmp\/a","\/tmp\/b"]}],)"
                             R"("envVars":[{"id":"CODEX_HOME","isEnabled":true,"value":""}]})";

// Cuts off the closing brace and appends one member. The value is raw JSON, so a string must bring
// its own quotes. A key the base already has ends up in the object twice; the case "name as a
// number" does this and expects the later member to count.
QByteArray withMember(const char* key, const char* value)
{
    QByteArray json(kProfile);
    json.chop(1);
    return json + ",\"" + key + "\":" + value + "}";
}

TEST(ProfileTest, DecodesAndRoundTripsWithoutALayout)
{
    DecodeError error;
    const auto p = Profile::fromJson(kProfile, &error);
    ASSERT_TRUE(p) << error.message().toStdString();
    // Both spellings parse to the same QUuid, so the letter case of the stored id does not matter
    // when reading.
    EXPECT_EQ(p->id, QUuid::fromString(QStringLiteral("0B8E6A9C-51F2-4D3E-9F10-2A3B4C5D6E7F")));
    EXPECT_EQ(p->harness, Harness::Codex);
    ASSERT_EQ(p->cliOptions.size(), 2);
    EXPECT_EQ(p->cliOptions[0], (ProfileCLIOption{"--model", true, QStringLiteral("gpt-5"), std::nullopt, true}));
    EXPECT_EQ(p->cliOptions[1].values, (QStringList{"/tmp/a", "/tmp/b"}));
    // A key missing from an entry reads as absent, and a missing showOnPaneCreate reads as false.
    EXPECT_FALSE(p->cliOptions[1].value);
    EXPECT_FALSE(p->cliOptions[1].showOnPaneCreate);
    EXPECT_EQ(p->envVars, (QList<ProfileEnvVar>{{"CODEX_HOME", true, "", false}}));
    EXPECT_FALSE(p->statusLineConfig);

    const QByteArray json = p->toJson();
    // Writing puts the id in upper case without braces, whatever case was read. A missing layout
    // is left out altogether, not written as null.
    EXPECT_TRUE(json.startsWith(R"({"id":"0B8E6A9C-51F2-4D3E-9F10-2A3B4C5D6E7F","name":"Review","harness":"codex",)"));
    EXPECT_FALSE(json.contains("statusLineConfig"));
    const auto back = Profile::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *p);

    // A null layout reads as none.
    const auto nullLayout = Profile::fromJson(withMember("statusLineConfig", "null"));
    ASSERT_TRUE(nullLayout);
    EXPECT_EQ(*nullLayout, *p);
}

TEST(ProfileTest, OptionalKeysOfEntriesAreWrittenOnlyWhenPresent)
{
    // A null value reads like a missing one, so the key is gone when the option is written again.
    // The flag showOnPaneCreate is written even though the input lacked it.
    JsonDecoder d(*JsonReader::parse(R"({"id":"--verbose","isEnabled":true,"value":null})"));
    const auto option = ProfileCLIOption::fromJson(d);
    ASSERT_TRUE(option);
    EXPECT_EQ(*option, (ProfileCLIOption{"--verbose", true, std::nullopt, std::nullopt, false}));
    JsonWriter w;
    option->writeJson(w);
    EXPECT_EQ(w.take(), QByteArray(R"({"id":"--verbose","isEnabled":true,"showOnPaneCreate":false})"));

    JsonWriter ew;
    // A variable has no optional keys: the value is written even when it is just a space, and so
    // are both flags.
    ProfileEnvVar{"A", false, " ", true}.writeJson(ew);
    EXPECT_EQ(ew.take(), QByteArray(R"({"id":"A","isEnabled":false,"value":" ","showOnPaneCreate":true})"));
}

TEST(ProfileTest, BadMembersFailTheWholeProfile)
{
    struct Case {
        const char* name;
        QByteArray json;
        DecodeError::Kind kind;
        const char* path;
    };
    // QByteArray::replace changes nothing when the text is not found. Such a case would still hold
    // the valid profile, and the check that decoding fails would report it.
    QByteArray unknownHarness(kProfile);
    unknownHarness.replace("\"codex\"", "\"Codex\"");
    QByteArray badID(kProfile);
    // QUuid itself can parse the braced form, but a profile id in braces is refused.
    badID.replace("0b8e6a9c-51f2-4d3e-9f10-2a3b4c5d6e7f", "{0b8e6a9c-51f2-4d3e-9f10-2a3b4c5d6e7f}");
    QByteArray noValue(kProfile);
    noValue.replace(R"(,"value":""})", "}");
    QByteArray badValues(kProfile);
    badValues.replace(R"("\/tmp\/b")", "7");
    QByteArray noEnvVars(kProfile);
    noEnvVars.replace(R"(,"envVars":[{"id":"CODEX_HOME","isEnabled":true,"value":""}])", "");
    QByteArray enabledAsNumber(kProfile);
    // Only the second option has isEnabled set to false, which is why the expected path is
    // cliOptions[1].
    enabledAsNumber.replace(R"("isEnabled":false)", R"("isEnabled":0)");
    // An unknown name or a malformed id has the right JSON type but an unusable content, hence
    // DataCorrupted; a wrong JSON type gives TypeMismatch. Paths use dots for members and indexes
    // from zero, and they reach into the layout as well, as in statusLineConfig.rows[0].id.
    const Case cases[] = {
        {"unknown harness", unknownHarness, DecodeError::Kind::DataCorrupted, "harness"},
        {"braced id", badID, DecodeError::Kind::DataCorrupted, "id"},
        {"variable without value", noValue, DecodeError::Kind::KeyNotFound, "envVars[0].value"},
        {"non-string value in a list", badValues, DecodeError::Kind::TypeMismatch, "cliOptions[1].values[1]"},
        {"no variables", noEnvVars, DecodeError::Kind::KeyNotFound, "envVars"},
        {"flag as a number", enabledAsNumber, DecodeError::Kind::TypeMismatch, "cliOptions[1].isEnabled"},
        {"name as a number", withMember("name", "1"), DecodeError::Kind::TypeMismatch, "name"},
        {"layout as a string", withMember("statusLineConfig", R"("default")"), DecodeError::Kind::TypeMismatch,
         "statusLineConfig"},
        {"layout with a bad row", withMember("statusLineConfig", R"({"rows":[{"id":"r","items":[]}]})"),
         DecodeError::Kind::DataCorrupted, "statusLineConfig.rows[0].id"},
    };
    for (const Case& c : cases) {
        // A fresh error for each case, so that nothing left from the previous one can satisfy the
        // checks.
        DecodeError error;
        EXPECT_FALSE(Profile::fromJson(c.json, &error)) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message().toStdString();
        EXPECT_EQ(error.path.toStdString(), c.path) << c.name;
    }
}

TEST(ProfileTest, OwnLayoutRoundTrips)
{
    // This text already has the key order and spelling of the writer, because it is later compared
    // byte for byte with the output.
    const char* const layout = R"({"rows":[{"id":"5E0C7A1B-2D3F-4A5B-8C9D-0E1F2A3B4C5D","items":[)"
                               R"({"id":"cost","label":"Cost","sfSymbol":"dollarsign.circle"}]}],)"
                               R"("factLabelStyle":"labelOnly","rowAlignment":"leading","showPercentagesAsText":true,)"
                               R"("customFields":[]})";
    DecodeError error;
    const auto p = Profile::fromJson(withMember("statusLineConfig", layout), &error);
    ASSERT_TRUE(p) << error.message().toStdString();
    ASSERT_TRUE(p->statusLineConfig);
    EXPECT_FALSE(p->statusLineConfig->needsPersistenceMigration);
    ASSERT_EQ(p->statusLineConfig->rows.size(), 1);
    // The decoded item must equal the catalog entry with the same id, so the label and symbol in
    // the text have to match the catalog.
    EXPECT_EQ(p->statusLineConfig->rows[0].items, QList<StatusLineItem>{*StatusLineConfig::catalogItem(u"cost")});
    EXPECT_EQ(p->statusLineConfig->factLabelStyle, FactLabelStyle::LabelOnly);

    // Written last, in the layout's own form.
    const QByteArray json = p->toJson();
    EXPECT_TRUE(json.endsWith(QByteArray(R"(,"statusLineConfig":)") + layout + "}")) << json.toStdString();
    const auto back = Profile::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *p);
}

TEST(ProfileTest, OlderLayoutOfAProfileIsMarkedForWritingBack)
{
    const auto p = Profile::fromJson(
        withMember("statusLineConfig", R"({"items":[{"id":"model","label":"Model","isVisible":true}]})"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->statusLineConfig);
    // A flat items list is the older form. It is read into a single row, and the flag records that
    // the layout differs from its stored form.
    EXPECT_TRUE(p->statusLineConfig->needsPersistenceMigration);
    ASSERT_EQ(p->statusLineConfig->rows.size(), 1);
    EXPECT_EQ(p->statusLineConfig->rows[0].items, QList<StatusLineItem>{*StatusLineConfig::catalogItem(u"model")});
}

TEST(ProfileTest, EqualityComparesTheLayoutWithItsOwnEquality)
{
    Profile a;
    a.id = QUuid::createUuid();
    a.name = QStringLiteral("P");
    Profile b = a;
    EXPECT_EQ(a, b);
    a.statusLineConfig = StatusLineConfig();
    // A layout on one side only makes the profiles differ, even when it is a default one.
    EXPECT_FALSE(a == b);
    b.statusLineConfig = a.statusLineConfig;
    // The migration flag is not part of the layout's equality, so setting it leaves the profiles
    // equal, while a different row alignment does not.
    b.statusLineConfig->needsPersistenceMigration = true;
    EXPECT_EQ(a, b);
    b.statusLineConfig->rowAlignment = RowAlignment::Leading;
    EXPECT_FALSE(a == b);
}

} // namespace
} // namespace zenquil
