#include "Views/Settings/SegmentedPicker.h"

#include "Views/Theme.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zenquil {
namespace {

// The mean colour of a segment as drawn.
QColor meanColour(QAbstractButton* segment)
{
    const QImage image = segment->grab().toImage().convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
        }
    }
    const qint64 n = qint64(image.width()) * image.height();
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The dark palette hid Fusion's checked shade: the chosen segment must stand out plainly.
TEST(SegmentedPickerTest, TheSelectedSegmentIsPlainlyVisible)
{
    QWidget window;
    window.setPalette(Theme::palette());
    auto* picker = new SegmentedPicker({{"ask", "Ask", "ask"}, {"always", "Always", "always"}, {"never", "Never", "never"}},
                                       &window);
    picker->setCurrentTag(QStringLiteral("always"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QColor chosen = meanColour(picker->segment(QStringLiteral("always")));
    for (const char* other : {"ask", "never"}) {
        SCOPED_TRACE(other);
        EXPECT_GT(distance(chosen, meanColour(picker->segment(QString::fromLatin1(other)))), 120);
    }
    // Drawn in the accent, as selections are everywhere else.
    EXPECT_LT(distance(chosen, Theme::accent()), 120);

    // Moving the selection moves the fill.
    picker->setCurrentTag(QStringLiteral("never"));
    EXPECT_GT(distance(meanColour(picker->segment(QStringLiteral("never"))),
                       meanColour(picker->segment(QStringLiteral("always")))),
              120);
}

} // namespace
} // namespace zenquil
