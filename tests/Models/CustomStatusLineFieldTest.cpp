/*
 * Pins down what a CustomStatusLineField holds when newly created, how fromJson fills gaps or
 * refuses input, and what toJson writes. The decoding tables build much of their input with
 * object(), which supplies the required id, label and command so that a row states just the
 * members it is about. needsPersistenceMigration is in-memory state throughout: fromJson derives
 * it from which keys were present, toJson leaves it out, and equality ignores it.
 */
#include "Models/CustomStatusLineField.h"
#include "Models/StatusLineConfig.h"

#include "Support/DecodeError.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

const char* const kID = "custom:6F1C2B9E-3A4D-4E5F-8A7B-0C1D2E3F4A5B";

// Takes extra as a list of members without braces. The comma is added only when something follows
// it, since a trailing comma would make the object invalid JSON.
QByteArray object(const QByteArray& extra)
{
    QByteArray json = QByteArray(R"({"id":")") + kID + R"(","label":"Load","command":"uptime")";
    if (!extra.isEmpty())
        json += "," + extra;
    return json + "}";
}

TEST(CustomStatusLineFieldTest, NewFieldHasTheEditorDefaultsAndAFreshId)
{
    const CustomStatusLineField a;
    const CustomStatusLineField b;
    EXPECT_NE(a.id, b.id);
    ASSERT_TRUE(a.id.startsWith(QStringLiteral("custom:")));
    // Skips the seven characters of "custom:" to leave the bare UUID, which must parse and be in
    // upper case.
    const QString uuid = a.id.mid(7);
    EXPECT_TRUE(Uuid::parse(uuid));
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(a.sfSymbol.toStdString(), "terminal");
    EXPECT_EQ(a.refreshIntervalSeconds, 15);
    EXPECT_EQ(a.timeoutSeconds, 10);
    EXPECT_EQ(a.supportedHarnesses, StatusLineConfig::allHarnesses());
    EXPECT_FALSE(a.needsPersistenceMigration);
}

TEST(CustomStatusLineFieldTest, OptionalKeysTakeDefaultsAndAbsenceMarksTheMigration)
{
    struct Case {
        const char* name;
        QByteArray extra;
        const char* symbol;
        qint64 refresh;
        HarnessSet harnesses;
        bool migrate;
    };
    const HarnessSet all = StatusLineConfig::allHarnesses();
    // The migrate column is true when sfSymbol or supportedHarnesses is missing. A missing
    // refreshIntervalSeconds takes its default of 15 without raising the flag, as the second row
    // shows. An empty tool array stays an empty set and is not replaced by the full default, and a
    // repeated tool collapses to one.
    const Case cases[] = {
        {"only required keys", "", "terminal", 15, all, true},
        {"symbol and tools present", R"("sfSymbol":"cpu","supportedHarnesses":["codex"])", "cpu", 15,
         {Harness::Codex}, false},
        {"symbol only", R"("sfSymbol":"cpu")", "cpu", 15, all, true},
        {"tools only", R"("supportedHarnesses":["claude"])", "terminal", 15, {Harness::Claude}, true},
        // A null symbol reads as the default but counts as present.
        {"null symbol", R"("sfSymbol":null,"supportedHarnesses":["claude"],"refreshIntervalSeconds":60)",
         "terminal", 60, {Harness::Claude}, false},
        {"empty tool set", R"("sfSymbol":"cpu","supportedHarnesses":[])", "cpu", 15, {}, false},
        {"repeated tool", R"("sfSymbol":"cpu","supportedHarnesses":["cursor","cursor"])", "cpu", 15,
         {Harness::Cursor}, false},
    };
    for (const Case& c : cases) {
        DecodeError error;
        const auto f = CustomStatusLineField::fromJson(object(c.extra), &error);
        ASSERT_TRUE(f) << c.name << ": " << error.message().toStdString();
        EXPECT_EQ(f->id.toStdString(), kID) << c.name;
        EXPECT_EQ(f->label.toStdString(), "Load") << c.name;
        EXPECT_EQ(f->command.toStdString(), "uptime") << c.name;
        EXPECT_EQ(f->sfSymbol.toStdString(), c.symbol) << c.name;
        EXPECT_EQ(f->refreshIntervalSeconds, c.refresh) << c.name;
        EXPECT_EQ(f->timeoutSeconds, 10) << c.name;
        EXPECT_EQ(f->supportedHarnesses, c.harnesses) << c.name;
        EXPECT_EQ(f->needsPersistenceMigration, c.migrate) << c.name;
    }
}

TEST(CustomStatusLineFieldTest, WrongTypesAndMissingKeysFailTheField)
{
    struct Case {
        const char* name;
        QByteArray json;
        DecodeError::Kind kind;
        const char* path;
    };
    // 2.5 is a JSON number, so its type passes and the failure is DataCorrupted rather than
    // TypeMismatch; an unknown tool name is treated likewise. Errors inside the array carry the
    // element's index: "emacs" is the second element, giving supportedHarnesses[1].
    const Case cases[] = {
        {"refresh as a string", object(R"("refreshIntervalSeconds":"15")"), DecodeError::Kind::TypeMismatch,
         "refreshIntervalSeconds"},
        {"fractional time-out", object(R"("timeoutSeconds":2.5)"), DecodeError::Kind::DataCorrupted,
         "timeoutSeconds"},
        {"symbol as a number", object(R"("sfSymbol":7)"), DecodeError::Kind::TypeMismatch, "sfSymbol"},
        {"unknown tool", object(R"("supportedHarnesses":["claude","emacs"])"), DecodeError::Kind::DataCorrupted,
         "supportedHarnesses[1]"},
        {"tool as a number", object(R"("supportedHarnesses":[1])"), DecodeError::Kind::TypeMismatch,
         "supportedHarnesses[0]"},
        {"no command", R"({"id":"custom:x","label":"Load"})", DecodeError::Kind::KeyNotFound, "command"},
        {"no id", R"({"label":"Load","command":"uptime"})", DecodeError::Kind::KeyNotFound, "id"},
        {"null label", R"({"id":"custom:x","label":null,"command":"uptime"})", DecodeError::Kind::ValueNotFound,
         "label"},
        {"not an object", R"(["id"])", DecodeError::Kind::TypeMismatch, ""},
    };
    for (const Case& c : cases) {
        DecodeError error;
        EXPECT_FALSE(CustomStatusLineField::fromJson(c.json, &error)) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.path.toStdString(), c.path) << c.name;
    }
}

TEST(CustomStatusLineFieldTest, EncodesAllSevenKeysAndRoundTrips)
{
    CustomStatusLineField f;
    f.label = QStringLiteral("Build / Test");
    f.command = QStringLiteral("make -s check");
    f.sfSymbol = QStringLiteral("hammer");
    f.refreshIntervalSeconds = 30;
    f.timeoutSeconds = 3;
    f.supportedHarnesses = {Harness::OpenCode, Harness::Claude};
    // Set to true so that the later checks mean something: the key must be absent from the JSON,
    // and the decoded copy must come back with false.
    f.needsPersistenceMigration = true;

    const QByteArray json = f.toJson();
    const auto object = JsonReader::parseObject(json);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->keys().size(), 7);
    EXPECT_FALSE(object->contains(QStringLiteral("needsPersistenceMigration")));
    EXPECT_TRUE(json.contains(R"("label":"Build \/ Test")"));
    // The set was filled with OpenCode first, yet claude is written first, so the output order
    // does not follow the order of insertion.
    EXPECT_TRUE(json.contains(R"("supportedHarnesses":["claude","opencode"])"));

    const auto back = CustomStatusLineField::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
    EXPECT_FALSE(back->needsPersistenceMigration);
}

TEST(CustomStatusLineFieldTest, EqualityIgnoresTheMigrationFlag)
{
    CustomStatusLineField a;
    a.label = QStringLiteral("A");
    // Copied rather than built afresh, because a new field gets its own id and the two would
    // already differ there.
    CustomStatusLineField b = a;
    b.needsPersistenceMigration = true;
    EXPECT_EQ(a, b);
    b.supportedHarnesses.remove(Harness::Cursor);
    EXPECT_FALSE(a == b);
}

} // namespace
} // namespace zenquil
