#include "Views/Terminal/TerminalGlyphCache.h"

#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zenquil {

namespace {

// The baseline's place within a device pixel, in 64ths: few of them occur on one screen.
constexpr int kFractions = 64;
// Room around a glyph's bounds for ink its metrics leave out (antialiasing, overhangs).
constexpr int kPad = 2;

int in64ths(qreal value) { return int(std::lround(value * 64)); }

void drawRuns(QPainter& painter, const QList<QGlyphRun>& runs, QPointF origin)
{
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(origin, run);
}

qsizetype bytesOf(const QList<QGlyphRun>& runs)
{
    qsizetype bytes = 256;
    for (const QGlyphRun& run : runs)
        bytes += 128 + run.glyphIndexes().size() * qsizetype(sizeof(quint32) + sizeof(QPointF));
    return bytes;
}

// The text's glyphs placed from its baseline, and its advance.
QList<QGlyphRun> shapeRuns(const QString& text, const QFont& font, qreal* advance)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    *advance = 0;
    if (!line.isValid())
        return {};
    *advance = line.naturalTextWidth();
    QList<QGlyphRun> runs = layout.glyphRuns();
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position.ry() -= line.ascent();
        run.setPositions(positions);
        // The layout's bounds are where the glyphs were: computed anew from where they are.
        run.setBoundingRect(QRectF());
    }
    return runs;
}

// Combining marks that are struck over their letter. Variation selectors pick a glyph and are
// left to the shaping.
bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
        return false;
    return !(c >= 0xFE00 && c <= 0xFE0F) && !(c >= 0xE0100 && c <= 0xE01EF);
}

// A mark never takes room in a terminal: its letter owns the cell. Fonts without a place for a
// mark over a letter (DejaVu Sans Mono's overlay strokes and solidus, a second accent) have the
// shaper set it down after the letter's advance, beside it; such a glyph is struck over the
// letter instead, at the letter's origin, as xterm draws every mark.
void strikeMarksOver(QList<QGlyphRun>& runs, const QString& text, const QFont& font)
{
    QString letters;
    bool marked = false;
    for (const char32_t c : text.toUcs4()) {
        if (isMark(c))
            marked = true;
        else
            letters.append(QString::fromUcs4(&c, 1));
    }
    if (!marked)
        return;
    qreal room = 0;
    if (!letters.isEmpty())
        shapeRuns(letters, font, &room);
    // Glyphs before the letters' advance are theirs, or marks set over them or hanging back
    // onto them; they stay where the shaper put them.
    constexpr qreal kSlack = 0.5;
    qreal origin = std::numeric_limits<qreal>::infinity();
    for (const QGlyphRun& run : runs)
        for (const QPointF& position : run.positions())
            if (position.x() < room - kSlack)
                origin = std::min(origin, position.x());
    if (!std::isfinite(origin))
        origin = 0;
    for (QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        bool moved = false;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            if (positions[i].x() < room - kSlack)
                continue;
            // Beside the letter: most of its ink lies past the letter's advance.
            const QRectF ink = raw.boundingRect(glyphs[i]).translated(positions[i]);
            if (ink.center().x() < room)
                continue;
            positions[i].rx() = origin;
            moved = true;
        }
        if (moved) {
            run.setPositions(positions);
            run.setBoundingRect(QRectF());
        }
    }
}

QRectF boundsOf(const QList<QGlyphRun>& runs)
{
    QRectF bounds;
    for (const QGlyphRun& run : runs)
        bounds = bounds.united(run.boundingRect());
    return bounds;
}

} // namespace

TerminalGlyphCache::TerminalGlyphCache(qsizetype capacityBytes)
    : capacity_(std::max<qsizetype>(capacityBytes, 0))
{
}

TerminalGlyphCache::Entry TerminalGlyphCache::shape(const Key& key, const QFont& font, QSizeF cells, qreal ascent)
{
    Entry entry;
    entry.key = key;
    qreal advance = 0;
    entry.runs = shapeRuns(key.text, font, &advance);
    if (entry.runs.isEmpty())
        return entry;
    strikeMarksOver(entry.runs, key.text, font);

    // Glyphs that keep their colours whatever the pen: drawn in two pens, they come out alike.
    const QRectF bounds = boundsOf(entry.runs).adjusted(-kPad, -kPad, kPad, kPad);
    const QSize size(std::max(1, qCeil(bounds.width())), std::max(1, qCeil(bounds.height())));
    QImage red(size, QImage::Format_ARGB32_Premultiplied);
    QImage blue(size, QImage::Format_ARGB32_Premultiplied);
    bool inked = false;
    for (QImage* image : {&red, &blue}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        painter.setPen(image == &red ? QColor(255, 0, 0) : QColor(0, 0, 255));
        drawRuns(painter, entry.runs, -bounds.topLeft());
    }
    for (int y = 0; y < size.height() && !inked; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(red.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            inked = inked || qAlpha(line[x]) != 0;
    }
    entry.colour = inked && red == blue;
    entry.bytes = bytesOf(entry.runs);
    if (!entry.colour || advance <= 0)
        return entry;

    // A colour glyph fills its cells, keeping its aspect. Qt draws a bitmap emoji font's glyphs
    // well below their em; xterm gives them the em of the text's pixel size, which is two cells
    // of a monospaced face.
    qreal fontAscent = 0;
    qreal fontDescent = 0;
    for (const QGlyphRun& run : entry.runs) {
        fontAscent = std::max(fontAscent, run.rawFont().ascent());
        fontDescent = std::max(fontDescent, run.rawFont().descent());
    }
    qreal scale = cells.width() / advance;
    if (fontAscent + fontDescent > 0)
        scale = std::min(scale, cells.height() / (fontAscent + fontDescent));
    if (!std::isfinite(scale) || scale <= 0)
        return entry;
    entry.scale = scale;
    // Centred across the cells, on the text's baseline unless that takes it out of them.
    const qreal belowTop = fontAscent * scale - ascent;
    const qreal aboveBottom = cells.height() - ascent - fontDescent * scale;
    entry.origin = QPointF((cells.width() - advance * scale) / 2, std::max(belowTop, std::min(0.0, aboveBottom)));
    return entry;
}

void TerminalGlyphCache::drawEntry(QPainter& painter, const Entry& entry, QPointF baseline)
{
    if (entry.scale == 1 && entry.origin.isNull()) {
        drawRuns(painter, entry.runs, baseline);
        return;
    }
    painter.save();
    painter.translate(baseline + entry.origin);
    painter.scale(entry.scale, entry.scale);
    drawRuns(painter, entry.runs, QPointF(0, 0));
    painter.restore();
}

void TerminalGlyphCache::drawUncached(QPainter& painter, const QFont& font, const QString& text, const QRectF& cells,
                                      qreal ascent, const QColor& colour)
{
    const Entry entry = shape(Key{text}, font, cells.size(), ascent);
    painter.setPen(colour);
    drawEntry(painter, entry, QPointF(cells.left(), cells.top() + ascent));
}

TerminalGlyphCache::Raster TerminalGlyphCache::rasterise(const Entry& entry, qreal ratio, int fractionX,
                                                         int fractionY)
{
    Raster raster;
    raster.fractionX = fractionX;
    raster.fractionY = fractionY;
    const QRectF glyphs = boundsOf(entry.runs);
    // From the baseline, in device pixels.
    const QRectF bounds(entry.origin + glyphs.topLeft() * entry.scale, glyphs.size() * entry.scale);
    const QRectF device(bounds.topLeft() * ratio, bounds.size() * ratio);
    raster.offset = QPoint(int(std::floor(device.left())) - kPad, int(std::floor(device.top())) - kPad);
    const QSize size(qCeil(device.right()) + kPad - raster.offset.x() + 1,
                     qCeil(device.bottom()) + kPad - raster.offset.y() + 1);
    raster.image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    raster.image.fill(Qt::transparent);
    raster.image.setDevicePixelRatio(ratio);
    QPainter painter(&raster.image);
    // The baseline where it falls within its device pixel on the screen.
    const QPointF baseline((qreal(fractionX) / kFractions - raster.offset.x()) / ratio,
                           (qreal(fractionY) / kFractions - raster.offset.y()) / ratio);
    drawEntry(painter, entry, baseline);
    return raster;
}

void TerminalGlyphCache::draw(QPainter& painter, const QFont& font, int fontKey, const QString& text,
                              const QRectF& cells, qreal ascent, const QColor& colour)
{
    const QPointF baseline(cells.left(), cells.top() + ascent);
    // Only under a scale and a shift: anything else is drawn as Qt draws it.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || !qFuzzyCompare(device.m11(), device.m22())) {
        drawUncached(painter, font, text, cells, ascent, colour);
        return;
    }
    const qreal ratio = device.m11();
    const Key key{text, fontKey, in64ths(ratio), in64ths(cells.width()), in64ths(cells.height()), in64ths(ascent)};
    auto found = index_.find(key);
    if (found == index_.end()) {
        ++shapings_;
        order_.push_front(shape(key, font, cells.size(), ascent));
        bytes_ += order_.front().bytes;
        found = index_.insert(key, order_.begin());
    } else if (found.value() != order_.begin()) {
        order_.splice(order_.begin(), order_, found.value());
    }
    Entry& entry = *found.value();

    if (!entry.colour) {
        painter.setPen(colour);
        drawEntry(painter, entry, baseline);
        evict();
        return;
    }
    // A colour glyph is put down whole on device pixels, where it was drawn for.
    const QPointF at = device.map(baseline);
    const QPointF whole(std::floor(at.x()), std::floor(at.y()));
    int fractionX = int(std::lround((at.x() - whole.x()) * kFractions));
    int fractionY = int(std::lround((at.y() - whole.y()) * kFractions));
    QPointF snapped = whole;
    if (fractionX == kFractions) {
        fractionX = 0;
        snapped.rx() += 1;
    }
    if (fractionY == kFractions) {
        fractionY = 0;
        snapped.ry() += 1;
    }
    auto raster = std::find_if(entry.rasters.begin(), entry.rasters.end(), [&](const Raster& r) {
        return r.fractionX == fractionX && r.fractionY == fractionY;
    });
    if (raster == entry.rasters.end()) {
        ++rasterisations_;
        entry.rasters.push_back(rasterise(entry, ratio, fractionX, fractionY));
        raster = entry.rasters.end() - 1;
        const qsizetype added = raster->image.sizeInBytes() + 64;
        entry.bytes += added;
        bytes_ += added;
    }
    const QPointF topLeft = device.inverted().map(snapped + QPointF(raster->offset));
    painter.drawImage(topLeft, raster->image);
    evict();
}

void TerminalGlyphCache::evict()
{
    // The entry just drawn stays, whatever it weighs.
    while (bytes_ > capacity_ && order_.size() > 1) {
        bytes_ -= order_.back().bytes;
        index_.remove(order_.back().key);
        order_.pop_back();
    }
}

void TerminalGlyphCache::clear()
{
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

} // namespace zenquil
