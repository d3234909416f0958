#include "Support/DecimalInteger.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zenquil {
namespace {

TEST(DecimalIntegerTest, TakesASignAndAsciiDigitsInsideSixtyFourBits)
{
    struct Case {
        const char16_t* text;
        std::optional<qint64> value;
    };
    const std::vector<Case> cases = {
        {u"0", 0},
        {u"42", 42},
        {u"+42", 42},
        {u"-42", -42},
        {u"-0", 0},
        {u"000123", 123},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        // One past either end.
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        // Nothing but the sign and the digits.
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"1.0", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\u0661\u0662", std::nullopt}, // Arabic-Indic digits
        {u"\uFF11", std::nullopt},       // fullwidth one
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(DecimalInteger::parse(text), c.value) << text.toStdString();
    }
}

} // namespace
} // namespace zenquil
