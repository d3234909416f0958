#include "Support/TextTrim.h"

namespace zenquil {

namespace {

template <class Pred>
QString trimBy(QStringView text, Pred isTrimmed)
{
    // None of the trimmed characters lies outside the BMP, so UTF-16 units suffice.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(char32_t(text[begin].unicode())))
        ++begin;
    while (end > begin && isTrimmed(char32_t(text[end - 1].unicode())))
        --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace

bool TextTrim::isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool TextTrim::isWhitespaceOrNewline(char32_t c)
{
    // Unicode White_Space: the same set as QChar::isSpace.
    return QChar::isSpace(c);
}

bool TextTrim::isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString TextTrim::spacesAndTabs(QStringView text)
{
    return trimBy(text, isSpaceOrTab);
}

QString TextTrim::whitespaceAndNewlines(QStringView text)
{
    return trimBy(text, isWhitespaceOrNewline);
}

} // namespace zenquil
