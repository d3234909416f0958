// The width lookup the terminal makes for every character it prints, beside the two ways it
// could have been made: asking utf8proc at run time, and glibc's wcwidth.
#include "Platform/Terminal/TerminalCharacterWidth.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QString>

#include <utf8proc.h>

#include <cwchar>
#include <locale.h>
#include <vector>

namespace {

std::vector<char32_t> codePoints(const QString& text, int copies)
{
    std::vector<char32_t> out;
    const QList<uint> ucs4 = text.toUcs4();
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), ucs4.begin(), ucs4.end());
    return out;
}

// What a pane prints: prose, accented text with combining marks, CJK, emoji, the line
// drawing of full-screen programs, and code points from every plane.
std::vector<char32_t> sample(int kind)
{
    switch (kind) {
    case 0:
        return codePoints(QStringLiteral("The quick brown fox jumps over the lazy dog; 0123456789 (x) [y] {z}. "), 200);
    case 1:
        return codePoints(QStringLiteral("Gr\u00fc\u00dfe, cr\u00e8me br\u00fbl\u00e9e, \u0436\u0443\u0440\u043d\u0430\u043b, "
                                         "\u03b1\u03b2\u03b3, e\u0301a\u0308o\u0302 "),
                          300);
    case 2:
        return codePoints(QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3068\u4e2d\u6587\u3001\ud55c\uad6d\uc5b4 "), 600);
    case 3:
        return codePoints(QStringLiteral("\U0001F7E2 \U0001F9E0\U0001F9EA \U0001FAE0 \u2764\ufe0f \U0001F468\u200d\U0001F4BB "), 600);
    case 4:
        return codePoints(QStringLiteral("\u250c\u2500\u2500\u2510\u2502 \u2502\u2514\u2500\u2500\u2518\u2588\u2593\u2591 "
                                         "\u2800\u28ff \u2714 \u2190\u2192 "),
                          600);
    default: {
        QRandomGenerator random(7);
        std::vector<char32_t> out(12000);
        for (char32_t& c : out)
            c = char32_t(random.bounded(0x110000));
        return out;
    }
    }
}

const char* const kSampleNames[] = {"ascii", "accented", "cjk", "emoji", "drawing", "every_plane"};

template <typename Width>
void run(benchmark::State& state, Width width)
{
    const std::vector<char32_t> text = sample(int(state.range(0)));
    state.SetLabel(kSampleNames[state.range(0)]);
    for (auto _ : state) {
        int cells = 0;
        for (const char32_t c : text)
            cells += width(c);
        benchmark::DoNotOptimize(cells);
    }
    state.SetItemsProcessed(qint64(state.iterations()) * qint64(text.size()));
}

void BM_Table(benchmark::State& state)
{
    run(state, [](char32_t c) { return zenquil::TerminalCharacterWidth::of(c); });
}

// The least a run-time lookup costs: utf8proc's width and category, before any of the
// corrections that give glibc's widths.
void BM_Utf8proc(benchmark::State& state)
{
    run(state, [](char32_t c) {
        const auto* property = utf8proc_get_property(utf8proc_int32_t(c));
        return property->category == UTF8PROC_CATEGORY_MC ? 1 : int(property->charwidth);
    });
}

void BM_Wcwidth(benchmark::State& state)
{
    const locale_t locale = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
    if (!locale) {
        state.SkipWithError("the en_US.UTF-8 locale is missing");
        return;
    }
    const locale_t previous = uselocale(locale);
    run(state, [](char32_t c) { return wcwidth(wchar_t(c)); });
    uselocale(previous);
    freelocale(locale);
}

} // namespace

BENCHMARK(BM_Table)->DenseRange(0, 5);
BENCHMARK(BM_Utf8proc)->DenseRange(0, 5);
BENCHMARK(BM_Wcwidth)->DenseRange(0, 5);

BENCHMARK_MAIN();
