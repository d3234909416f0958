#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <list>
#include <vector>

class QPainter;

namespace zenquil {

// Cells the terminal cannot draw as one glyph of its own font (wide characters from fallback
// fonts, emoji, marks, joined sequences): shaped once per text, font, cell box and scale, and
// colour glyphs rasterised once, instead of at every frame. On top of the shaping, as xterm
// draws them: a mark takes no room of its own (one the font sets beside its letter is struck
// over it), and a colour glyph fills its cells, keeping its aspect. What it draws is what
// drawUncached draws for the same text, font, colour and place. The least recently drawn
// texts go first once the entries' bytes pass the capacity. GUI thread only.
class TerminalGlyphCache {
public:
    static constexpr qsizetype kDefaultCapacityBytes = 4 * 1024 * 1024;

    explicit TerminalGlyphCache(qsizetype capacityBytes = kDefaultCapacityBytes);

    // Draws one cell's text in `cells` (its one or two cells), with the baseline `ascent` below
    // their top; `fontKey` tells the caller's fonts apart (one key per font it passes).
    void draw(QPainter& painter, const QFont& font, int fontKey, const QString& text, const QRectF& cells,
              qreal ascent, const QColor& colour);
    // The same without the cache, shaped and drawn anew: the reference the cached drawing equals.
    static void drawUncached(QPainter& painter, const QFont& font, const QString& text, const QRectF& cells,
                             qreal ascent, const QColor& colour);

    qsizetype bytes() const { return bytes_; }
    qsizetype capacity() const { return capacity_; }
    qsizetype entries() const { return qsizetype(order_.size()); }
    // How many texts were shaped: once per text while it stays in the cache.
    quint64 shapings() const { return shapings_; }
    // How many colour glyph images were drawn: once per text and place within a device pixel.
    quint64 rasterisations() const { return rasterisations_; }
    void clear();

private:
    struct Key {
        QString text;
        int font = 0;
        // Device pixels per logical pixel, and the cells' size and baseline, in 1/64ths.
        int ratio = 0;
        int width = 0;
        int height = 0;
        int ascent = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.font, key.ratio, key.width, key.height, key.ascent);
    }
    // A colour glyph drawn once for one place of the baseline within a device pixel: its top
    // left device pixel from the baseline's whole device pixel.
    struct Raster {
        int fractionX = 0;
        int fractionY = 0;
        QImage image;
        QPoint offset;
    };
    struct Entry {
        Key key;
        // The glyphs from their baseline, drawn scaled by `scale` with that baseline `origin` off
        // the cells' own.
        QList<QGlyphRun> runs;
        QPointF origin;
        qreal scale = 1;
        // Whether the glyphs have colours of their own, so the pen does not change them.
        bool colour = false;
        std::vector<Raster> rasters;
        qsizetype bytes = 0;
    };
    using Order = std::list<Entry>;

    static Entry shape(const Key& key, const QFont& font, QSizeF cells, qreal ascent);
    static void drawEntry(QPainter& painter, const Entry& entry, QPointF baseline);
    static Raster rasterise(const Entry& entry, qreal ratio, int fractionX, int fractionY);
    void evict();

    qsizetype capacity_;
    qsizetype bytes_ = 0;
    quint64 shapings_ = 0;
    quint64 rasterisations_ = 0;
    Order order_; // most recently drawn first
    QHash<Key, Order::iterator> index_;
};

} // namespace zenquil
