#include "Views/Terminal/BoxDrawing.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace zenquil {

namespace {

// The weight of one arm of a line-drawing character, from the cell's centre to an edge.
enum Weight : quint8 { None = 0, Light = 1, Heavy = 2, Double = 3 };

// Left, up, right and down arms, one digit each (0 none, 1 light, 2 heavy, 3 double).
constexpr quint16 arms(int left, int up, int right, int down)
{
    return quint16(left << 12 | up << 8 | right << 4 | down);
}

// U+2500 ... U+256F; 0 where the font draws the character (dashes, arcs).
constexpr std::array<quint16, 0x70> kLines{
    arms(1, 0, 1, 0), arms(2, 0, 2, 0), arms(0, 1, 0, 1), arms(0, 2, 0, 2), // ─ ━ │ ┃
    0, 0, 0, 0, 0, 0, 0, 0,                                                 // dashed lines
    arms(0, 0, 1, 1), arms(0, 0, 2, 1), arms(0, 0, 1, 2), arms(0, 0, 2, 2), // ┌ ┍ ┎ ┏
    arms(1, 0, 0, 1), arms(2, 0, 0, 1), arms(1, 0, 0, 2), arms(2, 0, 0, 2), // ┐ ┑ ┒ ┓
    arms(0, 1, 1, 0), arms(0, 1, 2, 0), arms(0, 2, 1, 0), arms(0, 2, 2, 0), // └ ┕ ┖ ┗
    arms(1, 1, 0, 0), arms(2, 1, 0, 0), arms(1, 2, 0, 0), arms(2, 2, 0, 0), // ┘ ┙ ┚ ┛
    arms(0, 1, 1, 1), arms(0, 1, 2, 1), arms(0, 2, 1, 1), arms(0, 1, 1, 2), // ├ ┝ ┞ ┟
    arms(0, 2, 1, 2), arms(0, 2, 2, 1), arms(0, 1, 2, 2), arms(0, 2, 2, 2), // ┠ ┡ ┢ ┣
    arms(1, 1, 0, 1), arms(2, 1, 0, 1), arms(1, 2, 0, 1), arms(1, 1, 0, 2), // ┤ ┥ ┦ ┧
    arms(1, 2, 0, 2), arms(2, 2, 0, 1), arms(2, 1, 0, 2), arms(2, 2, 0, 2), // ┨ ┩ ┪ ┫
    arms(1, 0, 1, 1), arms(2, 0, 1, 1), arms(1, 0, 2, 1), arms(2, 0, 2, 1), // ┬ ┭ ┮ ┯
    arms(1, 0, 1, 2), arms(2, 0, 1, 2), arms(1, 0, 2, 2), arms(2, 0, 2, 2), // ┰ ┱ ┲ ┳
    arms(1, 1, 1, 0), arms(2, 1, 1, 0), arms(1, 1, 2, 0), arms(2, 1, 2, 0), // ┴ ┵ ┶ ┷
    arms(1, 2, 1, 0), arms(2, 2, 1, 0), arms(1, 2, 2, 0), arms(2, 2, 2, 0), // ┸ ┹ ┺ ┻
    arms(1, 1, 1, 1), arms(2, 1, 1, 1), arms(1, 1, 2, 1), arms(2, 1, 2, 1), // ┼ ┽ ┾ ┿
    arms(1, 2, 1, 1), arms(1, 1, 1, 2), arms(1, 2, 1, 2), arms(2, 2, 1, 1), // ╀ ╁ ╂ ╃
    arms(1, 2, 2, 1), arms(2, 1, 1, 2), arms(1, 1, 2, 2), arms(2, 2, 2, 1), // ╄ ╅ ╆ ╇
    arms(2, 1, 2, 2), arms(2, 2, 1, 2), arms(1, 2, 2, 2), arms(2, 2, 2, 2), // ╈ ╉ ╊ ╋
    0, 0, 0, 0,                                                             // dashed lines
    arms(3, 0, 3, 0), arms(0, 3, 0, 3), arms(0, 0, 3, 1), arms(0, 0, 1, 3), // ═ ║ ╒ ╓
    arms(0, 0, 3, 3), arms(3, 0, 0, 1), arms(1, 0, 0, 3), arms(3, 0, 0, 3), // ╔ ╕ ╖ ╗
    arms(0, 1, 3, 0), arms(0, 3, 1, 0), arms(0, 3, 3, 0), arms(3, 1, 0, 0), // ╘ ╙ ╚ ╛
    arms(1, 3, 0, 0), arms(3, 3, 0, 0), arms(0, 1, 3, 1), arms(0, 3, 1, 3), // ╜ ╝ ╞ ╟
    arms(0, 3, 3, 3), arms(3, 1, 0, 1), arms(1, 3, 0, 3), arms(3, 3, 0, 3), // ╠ ╡ ╢ ╣
    arms(3, 0, 3, 1), arms(1, 0, 1, 3), arms(3, 0, 3, 3), arms(3, 1, 3, 0), // ╤ ╥ ╦ ╧
    arms(1, 3, 1, 0), arms(3, 3, 3, 0), arms(3, 1, 3, 1), arms(1, 3, 1, 3), // ╨ ╩ ╪ ╫
    arms(3, 3, 3, 3), 0, 0, 0,                                              // ╬, arcs
};

Weight armOf(quint16 entry, int arm) // 0 left, 1 up, 2 right, 3 down
{
    return Weight((entry >> (12 - 4 * arm)) & 0xF);
}

// The cell in whole pixels, so neighbouring cells share their edges. A light line fills
// [centre, centre + light) across its axis, a heavy one [centre - light, centre + 2 light), the two
// lines of a double one [centre - light, centre) and [centre + light, centre + 2 light).
struct Grid {
    qreal left, top, right, bottom;
    qreal cx, cy;
    qreal light;
};

void drawLines(QPainter& painter, quint16 entry, const Grid& g, const QColor& colour)
{
    const qreal L = g.light;
    const Weight w[4] = {armOf(entry, 0), armOf(entry, 1), armOf(entry, 2), armOf(entry, 3)};
    bool anyHeavy = false;
    for (Weight weight : w)
        anyHeavy = anyHeavy || weight == Heavy;
    // Light and heavy lines meeting reach over the heavy ones' width.
    const qreal ext = anyHeavy ? L : 0;

    for (int arm = 0; arm < 4; ++arm) {
        if (w[arm] == None)
            continue;
        const bool horizontal = arm == 0 || arm == 2;
        const bool towardsStart = arm == 0 || arm == 1; // left or up
        const qreal centre = horizontal ? g.cy : g.cx;
        const qreal cross = horizontal ? g.cx : g.cy;
        const qreal edgeStart = horizontal ? g.left : g.top;
        const qreal edgeEnd = horizontal ? g.right : g.bottom;
        const Weight side1 = horizontal ? w[1] : w[0]; // the crossing arm above or left of the line
        const Weight side2 = horizontal ? w[3] : w[2]; // and below or right of it
        const bool crossDouble = side1 == Double || side2 == Double;

        // A line across [a, a + t) from the edge to where it meets the crossing lines: `end` is
        // that place for a left or up arm; a right or down arm mirrors it about the light line.
        const auto segment = [&](qreal a, qreal t, qreal end) {
            const qreal s = towardsStart ? edgeStart : 2 * cross + L - end;
            const qreal e = towardsStart ? end : edgeEnd;
            if (e > s)
                painter.fillRect(horizontal ? QRectF(s, a, e - s, t) : QRectF(a, s, t, e - s), colour);
        };

        if (w[arm] != Double) {
            qreal end = cross + L + ext;
            if (crossDouble) {
                // Into a tee of double lines: to its near line; into a corner: to the far one.
                const bool tee = side1 != None && side2 != None;
                end = tee ? cross : cross + 2 * L;
            }
            if (w[arm] == Heavy)
                segment(centre - L, 3 * L, end);
            else
                segment(centre, L, end);
            continue;
        }
        for (int line = 0; line < 2; ++line) {
            const Weight side = line == 0 ? side1 : side2;
            qreal end = cross + L; // through a single line, or on into the other arm
            if (side == Double)
                end = cross; // a crossing double's inner line: the lines turn there
            else if (crossDouble)
                end = cross + 2 * L; // the outside of a corner of doubles
            segment(line == 0 ? centre - L : centre + L, L, end);
        }
    }
}

// DEC graphics scan lines 1, 3, 7 and 9 of a cell of nine (5 is the centre line, U+2500).
void drawScanLine(QPainter& painter, char32_t c, const Grid& g, const QColor& colour)
{
    static constexpr int kScan[4] = {1, 3, 7, 9};
    const int scan = kScan[c - 0x23BA];
    const qreal y = (scan < 5) ? g.top + std::round((g.cy - g.top) * (scan - 1) / 4.0)
                               : g.cy + std::round((g.bottom - g.light - g.cy) * (scan - 5) / 4.0);
    painter.fillRect(QRectF(g.left, y, g.right - g.left, g.light), colour);
}

// Block elements: eighths of the cell, quadrants and shades.
bool drawBlock(QPainter& painter, char32_t c, const QRectF& box, const QColor& fg, const QColor& bg)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const auto part = [&](qreal x0, qreal y0, qreal x1, qreal y1, const QColor& colour) {
        painter.fillRect(QRectF(QPointF(std::round(box.left() + x0 * w), std::round(box.top() + y0 * h)),
                                QPointF(std::round(box.left() + x1 * w), std::round(box.top() + y1 * h))),
                         colour);
    };
    if (c == U'\u2580') {
        part(0, 0, 1, 0.5, fg);
    } else if (c >= U'\u2581' && c <= U'\u2588') {
        part(0, 1 - (c - 0x2580) / 8.0, 1, 1, fg); // lower eighths
    } else if (c >= U'\u2589' && c <= U'\u258F') {
        part(0, 0, (0x2590 - c) / 8.0, 1, fg); // left eighths
    } else if (c == U'\u2590') {
        part(0.5, 0, 1, 1, fg);
    } else if (c >= U'\u2591' && c <= U'\u2593') {
        const qreal share = (c - 0x2590) / 4.0;
        const QColor shade = QColor::fromRgbF(float(bg.redF() + (fg.redF() - bg.redF()) * share),
                                              float(bg.greenF() + (fg.greenF() - bg.greenF()) * share),
                                              float(bg.blueF() + (fg.blueF() - bg.blueF()) * share));
        part(0, 0, 1, 1, shade);
    } else if (c == U'\u2594') {
        part(0, 0, 1, 1 / 8.0, fg);
    } else if (c == U'\u2595') {
        part(7 / 8.0, 0, 1, 1, fg);
    } else if (c >= U'\u2596' && c <= U'\u259F') {
        // Quadrants: upper left, upper right, lower left, lower right.
        constexpr std::array<quint8, 10> kQuadrants{0b0010, 0b0001, 0b1000, 0b0100, 0b1011,
                                                   0b1001, 0b1110, 0b1101, 0b0110, 0b0111};
        const quint8 q = kQuadrants[size_t(c - 0x2596)];
        if (q & 0b1000)
            part(0, 0, 0.5, 0.5, fg);
        if (q & 0b0100)
            part(0.5, 0, 1, 0.5, fg);
        if (q & 0b0010)
            part(0, 0.5, 0.5, 1, fg);
        if (q & 0b0001)
            part(0.5, 0.5, 1, 1, fg);
    } else {
        return false;
    }
    return true;
}

} // namespace

bool BoxDrawing::covers(char32_t c)
{
    if (c >= 0x2500 && c < 0x2570)
        return kLines[size_t(c - 0x2500)] != 0;
    return (c >= 0x2580 && c <= 0x259F) || (c >= 0x23BA && c <= 0x23BD);
}

bool BoxDrawing::draw(QPainter& painter, char32_t c, const QRectF& logicalBox, const QColor& foreground,
                      const QColor& background)
{
    if (!covers(c))
        return false;
    // Edges and widths snap to device pixels: at a fractional scale, lines snapped in logical
    // pixels come out one device pixel wide in one direction and two in the other.
    const qreal ratio = painter.device() ? std::max<qreal>(painter.device()->devicePixelRatioF(), 1) : 1;
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    const QRectF box(logicalBox.topLeft() * ratio, logicalBox.size() * ratio);
    if (c >= 0x2580) {
        drawBlock(painter, c, box, foreground, background);
        painter.restore();
        return true;
    }
    Grid g;
    g.left = std::round(box.left());
    g.top = std::round(box.top());
    g.right = std::round(box.right());
    g.bottom = std::round(box.bottom());
    // One pixel up to twice the usual cell, then thicker.
    g.light = std::max<qreal>(1, std::floor((g.right - g.left) / 8));
    g.cx = g.left + std::floor((g.right - g.left - g.light) / 2);
    g.cy = g.top + std::floor((g.bottom - g.top - g.light) / 2);
    if (c < 0x2500)
        drawScanLine(painter, c, g, foreground);
    else
        drawLines(painter, kLines[size_t(c - 0x2500)], g, foreground);
    painter.restore();
    return true;
}

} // namespace zenquil
