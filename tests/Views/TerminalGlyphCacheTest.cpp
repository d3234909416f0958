#include "Views/Terminal/TerminalGlyphCache.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zenquil;

namespace {

// The fonts drawn with, from their files (never the machine's own choice): a monospaced font,
// one with CJK and Hangul, and colour emoji.
QFont testFont()
{
    static const QStringList families = [] {
        QStringList out;
        for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                 "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                 "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            EXPECT_NE(id, -1) << file << " (installed by scripts/install-deps.sh)";
            if (id != -1)
                out.append(QFontDatabase::applicationFontFamilies(id).value(0));
        }
        return out;
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(13);
    return font;
}

// Wide, colour, joined and marked cells, each as the terminal hands one cell's text over.
const QStringList kCells = {
    QString::fromUtf8("漢"),          QString::fromUtf8("한"),  QString::fromUtf8("😀"),
    QString::fromUtf8("👨‍👩‍👧️"), QString::fromUtf8("🇩🇪"), QString::fromUtf8("e\u0301\u0301"),
    QString::fromUtf8("a\u20dd"),     QString::fromUtf8("❤️"), QString::fromUtf8("ｱ"),
};

// Each cell's text drawn in a row of cells, through the cache or as Qt draws it.
QImage drawRow(qreal ratio, TerminalGlyphCache* cache, const QColor& background = QColor(0x1e, 0x1e, 0x1e))
{
    const QFont font = testFont();
    const qreal cellWidth = 8, cellHeight = 17, ascent = 13.3;
    QImage image(QSize(qCeil(kCells.size() * 2 * cellWidth * ratio) + 8, qCeil(cellHeight * 2 * ratio)),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    for (int pass = 0; pass < 2; ++pass) { // twice, so the second row is drawn from the cache
        for (int i = 0; i < kCells.size(); ++i) {
            const QPointF baseline(4 + i * 2 * cellWidth + (i % 2) * 0.5, pass * cellHeight + ascent);
            const QColor colour = i % 3 == 0 ? QColor(0xe5, 0xe5, 0xe7) : QColor(0x4e, 0xc9, 0xb0);
            if (cache)
                cache->draw(painter, font, 0, kCells[i], baseline, colour);
            else
                TerminalGlyphCache::drawUncached(painter, font, kCells[i], baseline, colour);
        }
    }
    return image;
}

} // namespace

TEST(TerminalGlyphCache, DrawsWhatQtDrawsAtEveryScale)
{
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        TerminalGlyphCache cache;
        const QImage cached = drawRow(ratio, &cache);
        const QImage reference = drawRow(ratio, nullptr);
        ASSERT_EQ(cached.size(), reference.size());
        int differing = 0;
        for (int y = 0; y < cached.height(); ++y)
            for (int x = 0; x < cached.width(); ++x)
                differing += cached.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels that differ from Qt's own drawing";
        // Something was drawn at all, and each text was shaped once, not once per draw.
        EXPECT_NE(reference, drawRow(ratio, nullptr, Qt::black).convertToFormat(reference.format()));
        EXPECT_EQ(cache.shapings(), quint64(kCells.size()));
        // The colour emoji, the family and the flag at least are images drawn once each.
        EXPECT_GE(cache.rasterisations(), 3u);
        EXPECT_LE(cache.rasterisations(), quint64(kCells.size()));
    }
}

TEST(TerminalGlyphCache, StaysWithinItsCapacityWhateverIsDrawn)
{
    const QFont font = testFont();
    constexpr qsizetype kCapacity = 256 * 1024;
    TerminalGlyphCache cache(kCapacity);
    QImage image(QSize(64, 64), QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    // Distinct CJK characters and emoji, each drawn once: the oldest make room for the new.
    for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) {
        painter.fillRect(QRectF(0, 0, 32, 32), Qt::black);
        cache.draw(painter, font, 0, QString::fromUcs4(&c, 1), QPointF(4, 20), Qt::white);
        const char32_t emoji = 0x1F600 + (c % 80);
        cache.draw(painter, font, 1, QString::fromUcs4(&emoji, 1), QPointF(4.25 + (c % 7) * 0.125, 20), Qt::white);
        ASSERT_LE(cache.bytes(), kCapacity) << "after U+" << std::hex << unsigned(c);
    }
    EXPECT_GT(cache.entries(), 1);
    // What stays is still drawn from the cache: a recent text is not shaped again.
    const quint64 shaped = cache.shapings();
    const char32_t last = 0x4E00 + 1499;
    cache.draw(painter, font, 0, QString::fromUcs4(&last, 1), QPointF(4, 20), Qt::white);
    EXPECT_EQ(cache.shapings(), shaped);
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_EQ(cache.entries(), 0);
}
