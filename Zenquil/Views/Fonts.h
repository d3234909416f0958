#pragma once

#include <QFont>

namespace zenquil {

// Text styles. Sizes are in pixels (one "point" of the design is one device-independent
// pixel): a point size would grow with the screen's dpi.
enum class TextStyle { Body, Headline, Subheadline, Caption, Caption2 };

class Fonts {
public:
    Fonts() = delete;

    static int pixelSize(TextStyle style);
    // The desktop's general font at the style's pixel size; headlines bold.
    static QFont font(TextStyle style);
    // The desktop's fixed-width font at a pixel size.
    static QFont monospaced(int pixelSize);
    // The weight the design calls semibold.
    static constexpr QFont::Weight kSemibold = QFont::DemiBold;
};

} // namespace zenquil
