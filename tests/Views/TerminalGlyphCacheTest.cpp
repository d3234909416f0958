#include "Views/Terminal/TerminalGlyphCache.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zenquil;

namespace {

// The fonts drawn with, from their files (never the machine's own choice): a monospaced font,
// one with CJK and Hangul, colour emoji, and DejaVu's math face for the marks the others lack.
QFont testFont()
{
    static const QStringList families = [] {
        QStringList out;
        for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                 "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                 "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"}) {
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
    QString::fromUtf8("a\u0338"),     QString::fromUtf8("o\u0336"),
};

// The terminal's cell at 13 pixels of DejaVu Sans Mono.
constexpr qreal kCellWidth = 8;
constexpr qreal kCellHeight = 17;
constexpr qreal kAscent = 13.3;

const QColor kGround(0x1e, 0x1e, 0x1e);

// Each cell's text drawn in two cells of a row, through the cache or shaped anew each time.
QImage drawRow(qreal ratio, TerminalGlyphCache* cache, const QColor& background = kGround)
{
    const QFont font = testFont();
    QImage image(QSize(qCeil(kCells.size() * 2 * kCellWidth * ratio) + 8, qCeil(kCellHeight * 2 * ratio)),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    for (int pass = 0; pass < 2; ++pass) { // twice, so the second row is drawn from the cache
        for (int i = 0; i < kCells.size(); ++i) {
            const QRectF cells(4 + i * 2 * kCellWidth + (i % 2) * 0.5, pass * kCellHeight, 2 * kCellWidth,
                               kCellHeight);
            const QColor colour = i % 3 == 0 ? QColor(0xe5, 0xe5, 0xe7) : QColor(0x4e, 0xc9, 0xb0);
            if (cache)
                cache->draw(painter, font, 0, kCells[i], cells, kAscent, colour);
            else
                TerminalGlyphCache::drawUncached(painter, font, kCells[i], cells, kAscent, colour);
        }
    }
    return image;
}

// One cell's text drawn through the cache at a scale, in cells starting one cell from the left.
QImage drawCell(const QString& text, int cells, qreal ratio, TerminalGlyphCache& cache)
{
    QImage image(QSize(qCeil((cells + 2) * kCellWidth * ratio), qCeil(kCellHeight * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(kGround);
    QPainter painter(&image);
    cache.draw(painter, testFont(), 0, text, QRectF(kCellWidth, 0, cells * kCellWidth, kCellHeight), kAscent,
               QColor(0xe5, 0xe5, 0xe7));
    return image;
}

// The box of the pixels at least half as far from the ground as the text's colour: ink that
// counts, not the faint edge of antialiasing. In logical pixels.
QRectF inkBox(const QImage& image, const QImage* without = nullptr)
{
    const auto far = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 3 * 0x60;
    };
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Ink the other image lacks, when one is given.
            if (!far(pixel, kGround.rgb()) || (without && !far(pixel, without->pixel(x, y))))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return {};
    const qreal ratio = image.devicePixelRatio();
    return QRectF(left / ratio, top / ratio, (right + 1 - left) / ratio, (bottom + 1 - top) / ratio);
}

} // namespace

TEST(TerminalGlyphCache, DrawsWhatItDrawsUncachedAtEveryScale)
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
        EXPECT_EQ(differing, 0) << "pixels that differ from the uncached drawing";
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
        cache.draw(painter, font, 0, QString::fromUcs4(&c, 1), QRectF(4, 4, 16, 17), 16, Qt::white);
        const char32_t emoji = 0x1F600 + (c % 80);
        cache.draw(painter, font, 1, QString::fromUcs4(&emoji, 1), QRectF(4.25 + (c % 7) * 0.125, 4, 16, 17), 16,
                   Qt::white);
        ASSERT_LE(cache.bytes(), kCapacity) << "after U+" << std::hex << unsigned(c);
    }
    EXPECT_GT(cache.entries(), 1);
    // What stays is still drawn from the cache: a recent text is not shaped again.
    const quint64 shaped = cache.shapings();
    const char32_t last = 0x4E00 + 1499;
    cache.draw(painter, font, 0, QString::fromUcs4(&last, 1), QRectF(4, 4, 16, 17), 16, Qt::white);
    EXPECT_EQ(cache.shapings(), shaped);
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_EQ(cache.entries(), 0);
}

TEST(TerminalGlyphCache, ColourGlyphsFillTheirCellsAtEveryScale)
{
    // xterm draws a colour emoji with the font's em at the text's pixel size: two cells wide.
    // Their ink is a little narrower than the glyph's advance: the faces' round edges.
    const struct {
        const char* text;
        int cells;
        qreal fill; // the least part of the cells' width the ink spans
    } cases[] = {
        {"🙂", 2, 0.8}, {"🎉", 2, 0.8}, {"🇩🇪", 2, 0.8}, {"👨‍👩‍👧", 2, 0.8},
        // A colour glyph in one cell stays in it.
        {"❤️", 1, 0.6},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        TerminalGlyphCache cache;
        for (const auto& c : cases) {
            const QString text = QString::fromUtf8(c.text);
            SCOPED_TRACE(QString::fromUtf8("%1 at %2").arg(text).arg(ratio).toStdString());
            const QRectF cells(kCellWidth, 0, c.cells * kCellWidth, kCellHeight);
            const QRectF ink = inkBox(drawCell(text, c.cells, ratio, cache));
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.left(), cells.left());
            EXPECT_LE(ink.right(), cells.right());
            EXPECT_GE(ink.top(), cells.top());
            EXPECT_LE(ink.bottom(), cells.bottom());
            EXPECT_GE(ink.width(), c.fill * cells.width());

            // Its aspect kept: the glyph's shape as Qt draws it large, neither squeezed nor
            // stretched to the cells'.
            QImage large(QSize(200, 160), QImage::Format_RGB32);
            large.fill(kGround);
            {
                QFont font = testFont();
                font.setPixelSize(109);
                QPainter painter(&large);
                painter.setFont(font);
                painter.setPen(QColor(0xe5, 0xe5, 0xe7));
                painter.drawText(QPointF(20, 120), text);
            }
            const QRectF shape = inkBox(large);
            ASSERT_FALSE(shape.isEmpty());
            EXPECT_NEAR(ink.height() / ink.width(), shape.height() / shape.width(), 0.12);
        }
    }
}

TEST(TerminalGlyphCache, MarksAreStruckOverTheirLetterAtEveryScale)
{
    // DejaVu Sans Mono's overlays have no place over a letter in the font, so the shaper sets
    // them beside it, also after an accent composed with the letter; the math face's marks hang
    // back onto their letter, and an acute over q has its place in the font.
    const struct {
        const char* letter;
        const char* mark;
    } cases[] = {
        {"a", "\u0338"}, {"=", "\u0338"}, {"o", "\u0335"}, {"o", "\u0336"}, {"o\u0301", "\u0336"},
        {"b", "\u20d2"}, {"<", "\u20d2"}, {"a", "\u20dd"}, {"q", "\u0301"},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        TerminalGlyphCache cache;
        for (const auto& c : cases) {
            const QString letter = QString::fromUtf8(c.letter);
            const QString marked = letter + QString::fromUtf8(c.mark);
            SCOPED_TRACE(QString::fromUtf8("%1 at %2").arg(marked).arg(ratio).toStdString());
            const QImage alone = drawCell(letter, 1, ratio, cache);
            const QImage both = drawCell(marked, 1, ratio, cache);
            const QRectF letterInk = inkBox(alone);
            const QRectF markInk = inkBox(both, &alone);
            ASSERT_FALSE(letterInk.isEmpty());
            ASSERT_FALSE(markInk.isEmpty()) << "the mark is drawn";
            // Over the letter's own cell, across its ink: not in the next cell.
            EXPECT_GE(markInk.center().x(), kCellWidth);
            EXPECT_LE(markInk.center().x(), 2 * kCellWidth);
            EXPECT_LT(markInk.left(), letterInk.right());
            EXPECT_GT(markInk.right(), letterInk.left());
        }
    }
}
