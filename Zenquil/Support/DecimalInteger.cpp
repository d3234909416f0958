/*
 * Parses by building the value below zero, so that the lowest 64-bit number needs no special path.
 */
#include "Support/DecimalInteger.h"

#include <limits>

namespace zenquil {

std::optional<qint64> DecimalInteger::parse(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Checks before multiplying: after 922337203685477580 a digit 8 passes and gives exactly
        // the lowest value, while a 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace zenquil
