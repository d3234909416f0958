/*
 * Rasterises the icons that SymbolIcon returns and checks their pixels rather than the icon
 * objects alone. A shared helper renders an icon at one size and gives back its most opaque
 * colour, which serves both as proof that something was drawn and as the tint that was applied.
 * Names outside the known list are expected to give a null icon.
 */
#include "Views/SymbolIcon.h"

#include <QImage>

#include <optional>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The colour of the icon's most opaque pixel at a size, or nothing when it draws nothing.
std::optional<QColor> strongestColour(const QIcon& icon, int side)
{
    const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    std::optional<QColor> best;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Fully transparent pixels are skipped, so a blank image gives no colour; the strict
            // comparison keeps the first pixel among equally opaque ones.
            if (c.alpha() > 0 && (!best || c.alpha() > best->alpha()))
                best = c;
        }
    }
    return best;
}

TEST(SymbolIcon, EachRequestIsDrawnInItsOwnTintAtEverySize)
{
    // Asked in turns, so an icon kept from an earlier request must never answer a later one.
    const struct {
        const char* symbol;
        QColor tint;
    } requests[] = {
        {"xmark", QColor(0xFF, 0x00, 0x00)},
        {"xmark", QColor(0x00, 0xFF, 0x00)},
        {"rectangle.split.2x2", QColor(0xFF, 0x00, 0x00)},
        {"xmark", QColor(0xFF, 0x00, 0x00)},
        {"xmark", QColor(0x00, 0x00, 0xFF)},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(std::string(request.symbol) + " " + request.tint.name().toStdString());
        const QIcon icon = SymbolIcon::icon(QString::fromLatin1(request.symbol), request.tint);
        ASSERT_FALSE(icon.isNull());
        for (int side : {12, 24, 48}) {
            const std::optional<QColor> colour = strongestColour(icon, side);
            ASSERT_TRUE(colour.has_value()) << side;
            // QColor::rgb() leaves the pixel's alpha out, so a thin shape whose strongest pixel is
            // still partly transparent passes as long as red, green and blue match the tint.
            EXPECT_EQ(colour->rgb(), request.tint.rgb()) << side;
        }
    }
}

TEST(SymbolIcon, EveryKnownSymbolDrawsFromTheResources)
{
    const QStringList symbols = SymbolIcon::symbols();
    ASSERT_TRUE(symbols.contains(u"wand.and.stars"));
    ASSERT_TRUE(symbols.contains(u"terminal"));
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(SymbolIcon::isAvailable(symbol));
        EXPECT_TRUE(strongestColour(SymbolIcon::icon(symbol, QColor(Qt::black)), 24).has_value());
    }
}

TEST(SymbolIcon, UnknownSymbolsGiveANullIconEveryTime)
{
    // The second round repeats the lookup, so the first failed request must not change the answer.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(SymbolIcon::icon(u"no.such.symbol", QColor(Qt::white)).isNull());
}

} // namespace
} // namespace zenquil
