#include "Views/Terminal/TerminalGlyphCache.h"

#include <QPainter>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace zenquil {

namespace {

// The baseline's place within a device pixel, in 64ths: few of them occur on one screen.
constexpr int kFractions = 64;
// Room around a glyph's bounds for ink its metrics leave out (antialiasing, overhangs).
constexpr int kPad = 2;

QPointF originOf(QPointF baseline, qreal ascent) { return QPointF(baseline.x(), baseline.y() - ascent); }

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

} // namespace

TerminalGlyphCache::TerminalGlyphCache(qsizetype capacityBytes)
    : capacity_(std::max<qsizetype>(capacityBytes, 0))
{
}

void TerminalGlyphCache::drawUncached(QPainter& painter, const QFont& font, const QString& text, QPointF baseline,
                                      const QColor& colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(baseline, text);
}

TerminalGlyphCache::Entry TerminalGlyphCache::shape(const Key& key, const QFont& font) const
{
    Entry entry;
    entry.key = key;
    QTextLayout layout(key.text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return entry;
    entry.ascent = line.ascent();
    entry.runs = layout.glyphRuns();

    // Glyphs that keep their colours whatever the pen: drawn in two pens, they come out alike.
    const QRectF bounds = layout.boundingRect().united(line.naturalTextRect()).adjusted(-kPad, -kPad, kPad, kPad);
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
    return entry;
}

TerminalGlyphCache::Raster TerminalGlyphCache::rasterise(const Entry& entry, qreal ratio, int fractionX,
                                                         int fractionY) const
{
    Raster raster;
    raster.fractionX = fractionX;
    raster.fractionY = fractionY;
    QRectF bounds;
    for (const QGlyphRun& run : entry.runs)
        bounds = bounds.united(run.boundingRect());
    // From the baseline, in device pixels.
    bounds.translate(0, -entry.ascent);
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
    drawRuns(painter, entry.runs, originOf(baseline, entry.ascent));
    return raster;
}

void TerminalGlyphCache::draw(QPainter& painter, const QFont& font, int fontKey, const QString& text,
                              QPointF baseline, const QColor& colour)
{
    // Only under a scale and a shift: anything else is drawn as Qt draws it.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || !qFuzzyCompare(device.m11(), device.m22())) {
        drawUncached(painter, font, text, baseline, colour);
        return;
    }
    const qreal ratio = device.m11();
    const Key key{text, fontKey, int(std::lround(ratio * 64))};
    auto found = index_.find(key);
    if (found == index_.end()) {
        ++shapings_;
        order_.push_front(shape(key, font));
        bytes_ += order_.front().bytes;
        found = index_.insert(key, order_.begin());
    } else if (found.value() != order_.begin()) {
        order_.splice(order_.begin(), order_, found.value());
    }
    Entry& entry = *found.value();

    if (!entry.colour) {
        painter.setPen(colour);
        drawRuns(painter, entry.runs, originOf(baseline, entry.ascent));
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
