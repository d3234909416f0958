/*
 * Checks the conversion between QUuid and its text form. parse() accepts hexadecimal digits in
 * either case but only in the bare 8-4-4-4-12 layout, and reports failure through an empty
 * optional. format() writes upper case and formatLowercase() lower case, so text that went in with
 * mixed case comes out normalized.
 */
#include "Support/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace zenquil {
namespace {

TEST(UuidTest, ParsesEitherCaseAndFormatsUpperCase)
{
    struct Case {
        const char* text;
        const char* formatted;
    };
    const std::vector<Case> cases = {
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
        {"6Ba7B810-9dAD-11d1-80B4-00c04Fd430C8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        const auto id = Uuid::parse(QString::fromLatin1(c.text));
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(id.has_value()) << c.text;
        EXPECT_EQ(Uuid::format(*id), QString::fromLatin1(c.formatted)) << c.text;
        EXPECT_EQ(Uuid::formatLowercase(*id), QString::fromLatin1(c.formatted).toLower()) << c.text;
    }
    // Both spellings name the same 128-bit value.
    EXPECT_EQ(Uuid::parse(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
              Uuid::parse(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    // Compares with Qt's own parser. A byte-order mistake shared by parse() and format() would
    // cancel out in a round trip but shows up here.
    EXPECT_EQ(*Uuid::parse(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
              QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
}

TEST(UuidTest, RejectsEverythingButTheBareCanonicalForm)
{
    // Several entries keep the right length of 36, such as those with a hyphen moved by one place
    // or an underscore instead, so a length check alone would let them through.
    const char* const cases[] = {
        "",
        "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}",
        "(6BA7B810-9DAD-11D1-80B4-00C04FD430C8)",
        "6BA7B8109DAD11D180B400C04FD430C8",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C88",
        "6BA7B81-09DAD-11D1-80B4-00C04FD430C8",
        "6BA7B810-9DA-D11D1-80B4-00C04FD430C8",
        "6BA7B810-9DAD-11D1-80B400-C04FD430C8",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C8-",
        "6BA7B810_9DAD_11D1_80B4_00C04FD430C8",
        "6BA7B810-9DAD-11D1-80B4000C04FD430C8-",
        " 6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C8 ",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C8\n",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430CG",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430Cx",
        "G0000000-0000-0000-0000-000000000000",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C+",
        "urn:uuid:6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
        "------------------------------------",
    };
    // These entries are plain ASCII, so Latin-1 is enough. The full-width digit below needs UTF-8:
    // the bytes EF BC 96 form U+FF16. Its literal is split because the following "B" would
    // otherwise be read as part of the hex escape.
    for (const char* text : cases)
        EXPECT_FALSE(Uuid::parse(QString::fromLatin1(text)).has_value()) << text;
    // Full-width digits and letters are no hexadecimal digits.
    EXPECT_FALSE(Uuid::parse(QString::fromUtf8("\xEF\xBC\x96" "BA7B810-9DAD-11D1-80B4-00C04FD430C8")).has_value());
}

TEST(UuidTest, CreatedIdsAreUniqueAndRoundTrip)
{
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QUuid id = Uuid::create();
        const QString text = Uuid::format(id);
        // 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(text.size(), 36);
        EXPECT_EQ(text, text.toUpper());
        // An optional is compared with a plain value here; an empty one is unequal, so a failed
        // parse fails the check without being dereferenced.
        EXPECT_EQ(Uuid::parse(text), id);
        // insert() returns false in its second member when the text is already in the set, which
        // would mean a repeated id.
        EXPECT_TRUE(seen.insert(text).second) << text.toStdString();
    }
}

} // namespace
} // namespace zenquil
