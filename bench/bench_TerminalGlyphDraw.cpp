// Drawing the cells the terminal's own font has no glyph for (CJK, Hangul, emoji, joined
// emoji, marks) from the glyph cache, beside shaping and drawing them anew each time, in one run.
#include "Views/Terminal/TerminalGlyphCache.h"

#include <benchmark/benchmark.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

using namespace zenquil;

namespace {

QFont wideFont()
{
    QStringList families;
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                             "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                             "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id != -1)
            families.append(QFontDatabase::applicationFontFamilies(id).value(0));
    }
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(13);
    return font;
}

// One row of 100 wide cells, split as the terminal splits them.
QStringList wideCells()
{
    const QString line = QString::fromUtf8("日本語の文章と中文、한국어 문장 😀🚀🎉 👨‍👩‍👧️ 🇩🇪 é̂ ") +
                         QString::fromUtf8("漢字かなカナ한글😺🧪👍🏽");
    QStringList cells;
    while (cells.size() < 100) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        int from = 0;
        for (int to = int(finder.toNextBoundary()); to > from && cells.size() < 100;
             from = to, to = int(finder.toNextBoundary()))
            if (line.mid(from, to - from) != QLatin1String(" "))
                cells.append(line.mid(from, to - from));
    }
    return cells;
}

void drawRow(benchmark::State& state, bool cached)
{
    const QFont font = wideFont();
    const QStringList cells = wideCells();
    const qreal ratio = qreal(state.range(0)) / 2;
    QImage image(QSize(qCeil(100 * 16 * ratio), qCeil(20 * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    TerminalGlyphCache cache;
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(QRectF(0, 0, 1600, 20), Qt::black);
        for (int i = 0; i < cells.size(); ++i) {
            const QRectF box(i * 16, 0, 16, 20);
            if (cached)
                cache.draw(painter, font, 0, cells[i], box, 15.3, Qt::white);
            else
                TerminalGlyphCache::drawUncached(painter, font, cells[i], box, 15.3, Qt::white);
        }
    }
    state.SetItemsProcessed(state.iterations() * cells.size());
}

void BM_WideRowUncached(benchmark::State& state) { drawRow(state, false); }
void BM_WideRowCached(benchmark::State& state) { drawRow(state, true); }

} // namespace

// Scales 1, 1.5 and 2 (the argument is twice the scale).
BENCHMARK(BM_WideRowUncached)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideRowCached)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
