#pragma once

#include <QString>

namespace zenquil {

// The two trims records use.
class TextTrim {
public:
    // Unicode space separators (Zs) and U+0009 only; line breaks stay.
    static QString spacesAndTabs(QStringView text);
    // Every Unicode White_Space code point, line breaks included.
    static QString whitespaceAndNewlines(QStringView text);

    static bool isSpaceOrTab(char32_t c);
    static bool isWhitespaceOrNewline(char32_t c);
    // The Unicode line breaks: LF, VT, FF, CR, NEL, LS and PS.
    static bool isLineBreak(QChar c);
};

} // namespace zenquil
