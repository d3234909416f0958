#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <QStringView>

namespace zenquil {

// Draws the named symbols of the interface (the same names the icon registry stores, plus the
// few only the views use) from the SVGs in the resources, tinted with one colour. An unknown name or
// a missing file gives a null icon, so callers can fall back to text. GUI thread only.
class SymbolIcon {
public:
    // Every name it knows: the registry's and the views' own.
    static QStringList symbols();
    static bool isAvailable(QStringView symbol);
    static QIcon icon(QStringView symbol, const QColor& tint);
    static QPixmap pixmap(QStringView symbol, const QColor& tint, QSize size, qreal devicePixelRatio = 1.0);
};

} // namespace zenquil
