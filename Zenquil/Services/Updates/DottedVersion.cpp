/*
 * Parses dotted version numbers and compares them part by part as numbers, so 1.10 is newer than
 * 1.9.
 */
#include "Services/Updates/DottedVersion.h"

#include <algorithm>

namespace zenquil {

std::optional<DottedVersion> DottedVersion::parse(QStringView text)
{
    DottedVersion version;
    for (const QStringView part : text.split(u'.')) {
        // Nine digits reach at most 999999999, which fits 32 bits; ten could overflow. An empty
        // part comes from text such as "1..2" or "1.".
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        version.parts.append(value);
    }
    return version;
}

std::strong_ordering DottedVersion::operator<=>(const DottedVersion& other) const
{
    const qsizetype count = std::max(parts.size(), other.parts.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Pads the shorter version with zeros: 1.4 against 1.4.1 compares 0 with 1 in the third
        // place and is older.
        const quint32 a = i < parts.size() ? parts[i] : 0;
        const quint32 b = i < other.parts.size() ? other.parts[i] : 0;
        if (a != b)
            return a <=> b;
    }
    return std::strong_ordering::equal;
}

} // namespace zenquil
