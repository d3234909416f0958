/*
 * Checks how CustomFieldRenderValue moves between JSON text and its optional members. One table
 * drives fromJson with objects that must decode, another with inputs that must fail, where the
 * DecodeError filled through the out-parameter has to match in kind and path. The last test sends
 * toJson output back through fromJson, so both directions must agree on key names and tint
 * spellings.
 */
#include "Models/CustomFieldRenderValue.h"

#include "Support/DecodeError.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(CustomFieldRenderValueTest, DecodesPresentMembersAndIgnoresOtherKeys)
{
    struct Case {
        const char* json;
        CustomFieldRenderValue expected;
        bool accepted; // counts as a render value rather than plain text
    };
    // Decoding can succeed with nothing found: an object holding just an unknown key gives an
    // empty value, and hasAnyMember is what tells that apart. A null member reads as absent.
    const Case cases[] = {
        {"{}", {}, false},
        {R"({"tint":"warning","percent":42})", {std::nullopt, 42.0, CustomFieldTint::Warning, std::nullopt}, true},
        {R"({"text":"3 jobs","icon":"cpu","extra":[1,2]})",
         {QStringLiteral("3 jobs"), std::nullopt, std::nullopt, QStringLiteral("cpu")}, true},
        {R"({"text":null,"percent":12.5})", {std::nullopt, 12.5, std::nullopt, std::nullopt}, true},
        {R"({"other":"x"})", {}, false},
    };
    for (const Case& c : cases) {
        DecodeError error;
        const auto v = CustomFieldRenderValue::fromJson(c.json, &error);
        ASSERT_TRUE(v) << c.json << ": " << error.message().toStdString();
        EXPECT_EQ(*v, c.expected) << c.json;
        EXPECT_EQ(v->hasAnyMember(), c.accepted) << c.json;
    }
}

TEST(CustomFieldRenderValueTest, UnknownTintOrWrongTypeFailsTheWholeValue)
{
    struct Case {
        const char* json;
        DecodeError::Kind kind;
        const char* path;
    };
    // A known key with a bad value rejects everything, even valid text beside it. An unknown tint
    // string is DataCorrupted, a wrong JSON type is TypeMismatch. The path is empty when the root
    // itself is at fault.
    const Case cases[] = {
        {R"({"text":"ok","tint":"red"})", DecodeError::Kind::DataCorrupted, "tint"},
        {R"({"tint":"Good"})", DecodeError::Kind::DataCorrupted, "tint"},
        {R"({"percent":"42"})", DecodeError::Kind::TypeMismatch, "percent"},
        {R"({"text":5})", DecodeError::Kind::TypeMismatch, "text"},
        {R"({"icon":true})", DecodeError::Kind::TypeMismatch, "icon"},
        {R"("plain")", DecodeError::Kind::TypeMismatch, ""},
        {"ok 3 jobs", DecodeError::Kind::DataCorrupted, ""},
    };
    for (const Case& c : cases) {
        DecodeError error;
        EXPECT_FALSE(CustomFieldRenderValue::fromJson(c.json, &error)) << c.json;
        EXPECT_EQ(error.kind, c.kind) << c.json;
        EXPECT_EQ(error.path.toStdString(), c.path) << c.json;
    }
}

TEST(CustomFieldRenderValueTest, EncodesOnlyPresentMembersAndRoundTrips)
{
    EXPECT_EQ(CustomFieldRenderValue{}.toJson(), QByteArray("{}"));
    const CustomFieldRenderValue v{QStringLiteral("a/b"), 99.5, CustomFieldTint::Critical, std::nullopt};
    const QByteArray json = v.toJson();
    // Compared byte for byte, so key order and the escaped slash are fixed too; the unset icon
    // leaves no key.
    EXPECT_EQ(json, QByteArray(R"({"text":"a\/b","percent":99.5,"tint":"critical"})"));
    const auto back = CustomFieldRenderValue::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    for (CustomFieldTint t : allCustomFieldTints())
        EXPECT_EQ(customFieldTintFromRawValue(customFieldTintRawValue(t)), t);
}

} // namespace
} // namespace zenquil
