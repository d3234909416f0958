/*
 * Builds fonts from the desktop's own families, replacing their size with a fixed pixel size.
 */
#include "Views/Fonts.h"

#include <QFontDatabase>

namespace zenquil {

int Fonts::pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::Body: return 13;
    case TextStyle::Headline: return 13;
    case TextStyle::Subheadline: return 11;
    case TextStyle::Caption: return 10;
    case TextStyle::Caption2: return 10;
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn about an unhandled style.
    return 13;
}

QFont Fonts::font(TextStyle style)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(pixelSize(style));
    if (style == TextStyle::Headline)
        f.setWeight(QFont::Bold);
    return f;
}

QFont Fonts::monospaced(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace zenquil
