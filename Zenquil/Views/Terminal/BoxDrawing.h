#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zenquil {

// Line-drawing characters and block elements drawn as rectangles scaled to the cell, so lines
// of neighbouring cells join and sit centred whatever the font's glyphs measure. Light, heavy
// and double lines with their corners, tees and crosses (U+2500 ... U+254B, U+2550 ... U+256C),
// the block elements (U+2580 ... U+259F) and the scan lines of the DEC graphics set.
class BoxDrawing {
public:
    static bool covers(char32_t codepoint);
    // Draws the character in the cell's box; false (and nothing drawn) for other characters.
    static bool draw(QPainter& painter, char32_t codepoint, const QRectF& box, const QColor& foreground,
                     const QColor& background);
};

} // namespace zenquil
