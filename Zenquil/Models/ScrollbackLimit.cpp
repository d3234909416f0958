/*
 * Holds the limit arithmetic, the parser for a typed line count and the JSON form of a scrollback
 * limit. An object may carry a count outside the range, since clamping is applied when the
 * effective lines are asked for and on both sides of JSON. A finite 50 is therefore written as 100
 * and comes back as a limit that no longer equals the original.
 */
#include "Models/ScrollbackLimit.h"

#include <algorithm>
#include <limits>

namespace zenquil {

namespace {

// The words of the "mode" key.
const QString finiteMode = QStringLiteral("finite");
const QString unlimitedMode = QStringLiteral("unlimited");

} // namespace

qint64 ScrollbackLimit::clamp(qint64 lines)
{
    return std::clamp(lines, minimumLines, maximumLines);
}

qint64 ScrollbackLimit::effectiveLines() const
{
    // A stored 20 gives 100, 70000 gives 50000, and unlimited gives 50000.
    return lines_ ? clamp(*lines_) : maximumLines;
}

qint64 ScrollbackLimit::effectiveLines(const std::optional<ScrollbackLimit>& limit, const ScrollbackLimit& fallback)
{
    return (limit ? *limit : fallback).effectiveLines();
}

std::optional<qint64> ScrollbackLimit::parseLineCount(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        index = 1;
    }
    // Catches the empty text as well as a lone sign.
    if (index == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    // "-12" runs 0, -1, -12 and is returned as it stands; "12" takes the same steps and is negated
    // at the end.
    for (; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        // The builtins return true when the result does not fit in 64 bits.
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_sub_overflow(value, qint64(unit - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 is rejected while the same
    // digits with a minus are accepted.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

void ScrollbackLimit::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    if (lines_) {
        writer.field("mode", finiteMode);
        writer.field("lines", clamp(*lines_));
    } else {
        writer.field("mode", unlimitedMode);
    }
    writer.endObject();
}

std::optional<ScrollbackLimit> ScrollbackLimit::fromJson(JsonDecoder& decoder)
{
    const QString mode = decoder.requireString(u"mode");
    if (decoder.failed())
        return std::nullopt;
    // An unlimited limit returns before "lines" is read, so that key is neither needed nor
    // checked.
    if (mode == unlimitedMode)
        return unlimited();
    if (mode != finiteMode) {
        decoder.failCorrupted(u"mode", QStringLiteral("Unknown scrollback mode."));
        return std::nullopt;
    }
    const qint64 lines = decoder.requireInt(u"lines");
    if (decoder.failed())
        return std::nullopt;
    return finite(clamp(lines));
}

} // namespace zenquil
