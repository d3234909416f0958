#pragma once

#include <QColor>
#include <QProxyStyle>

class QPalette;

namespace zenquil {

// Fusion, with the outlines of check boxes and radio buttons drawn where they can be seen.
// Fusion outlines them a shade darker than the window: on a dark window an unchecked box is
// a dark square on a dark ground. List and menu check marks are drawn as check boxes, so
// they get the same outline.
class ThemeStyle final : public QProxyStyle {
    Q_OBJECT
public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Halfway from the window colour to the text drawn on it, as clear on a light palette as
    // on a dark one; for a disabled control, its dimmed text's colour.
    static QColor indicatorOutline(const QPalette& palette);
};

} // namespace zenquil
