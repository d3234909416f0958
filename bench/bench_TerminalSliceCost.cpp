// What one budgeted slice of output costs the GUI thread: each stream goes through the terminal
// core as the scheduler feeds it (writes that stop once kSliceWork units of work are done), and
// every write is timed. Plain text sets the scale; the costly streams a program can print
// (repeats in insert mode, line feeds inside margins over marked cells, huge insert, delete and
// scroll counts, wide text, ZWJ runs, bells) should cost a slice no more than a few times what a
// slice of text costs, at every size.
//
// Reports per stream and size: the slices, the longest and the 99th-percentile slice in
// microseconds, and the longest slice over the longest slice of plain text at that size.
#include "Platform/Terminal/TerminalEmulator.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zenquil;

constexpr qsizetype kStreamBytes = 4 * 1000 * 1000;

struct Size {
    int rows;
    int columns;
};
constexpr Size kSizes[] = {{24, 80}, {54, 204}, {57, 467}};

QByteArray repeated(const QByteArray& head, const QByteArray& unit)
{
    QByteArray out = head;
    out.reserve(kStreamBytes + unit.size());
    while (out.size() < kStreamBytes)
        out += unit;
    return out;
}

struct Stream {
    const char* name;
    QByteArray (*make)(const Size&);
};

const Stream kStreams[] = {
    {"text", [](const Size&) {
         return repeated({}, "make[2]: Building CXX object Zenquil/CMakeFiles/zenquil_core.dir/Platform/Terminal.cpp.o\r\n");
     }},
    {"repeat", [](const Size&) { return repeated({}, "a\x1b[65535b"); }},
    {"wide-repeat-inserting", [](const Size&) { return repeated("\x1b[4h", "\xe4\xb8\x80\x1b[65535b"); }},
    {"marks-in-margins", [](const Size& s) {
         // A screen of letters with five marks each, then line feeds on the bottom row of a
         // region with left and right margins.
         QByteArray screen;
         const QByteArray cell = "a" + QByteArray("\xcc\x81").repeated(5);
         for (int row = 0; row < s.rows; ++row)
             screen += cell.repeated(s.columns - 1) + (row + 1 < s.rows ? "a\r\n" : "a");
         return repeated(screen + "\x1b[?69h\x1b[1;2s\x1b[" + QByteArray::number(s.rows) + ";1H", "\n");
     }},
    {"insert-delete", [](const Size&) { return repeated({}, "xy\x1b[65535@z\x1b[65535P\x1b[65535X"); }},
    {"lines-scrolls", [](const Size&) { return repeated({}, "q\x1b[65535L\x1b[65535M\x1b[65535S\x1b[65535T"); }},
    {"cjk-hangul-emoji", [](const Size&) {
         return repeated({}, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xf0\x9f\x98\x80"
                             "\xf0\x9f\x9a\x80 \xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa\r\n");
     }},
    {"zwj-family", [](const Size&) {
         return repeated({}, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xef\xb8\x8f");
     }},
    {"bells", [](const Size&) { return repeated({}, "\x07"); }},
};

struct SliceTimes {
    std::vector<double> micros;
    double longest() const { return micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end()); }
    double percentile(double p) const
    {
        if (micros.empty())
            return 0;
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
};

SliceTimes feed(const QByteArray& stream, const Size& size)
{
    TerminalEmulator terminal(size.rows, size.columns, 5000); // the default scrollback
    SliceTimes times;
    QByteArrayView rest(stream);
    // The scheduler hands a pane at most a read's worth at a time; the work budget ends it sooner.
    while (!rest.isEmpty()) {
        const QByteArrayView offered = rest.first(std::min(rest.size(), TerminalOutputScheduler::kSliceBytes));
        const auto start = std::chrono::steady_clock::now();
        const qsizetype read = terminal.write(offered, TerminalOutputScheduler::kSliceWork);
        const auto end = std::chrono::steady_clock::now();
        times.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        rest = rest.sliced(read);
    }
    return times;
}

std::map<std::string, double>& longestText()
{
    static std::map<std::string, double> byScreen;
    return byScreen;
}

std::string screenName(const Size& s) { return std::to_string(s.rows) + "x" + std::to_string(s.columns); }

void BM_SliceCost(benchmark::State& state)
{
    const Stream& stream = kStreams[state.range(0)];
    const Size& size = kSizes[state.range(1)];
    const QByteArray bytes = stream.make(size);
    SliceTimes times;
    for (auto _ : state) {
        times = feed(bytes, size);
        double total = 0;
        for (double t : times.micros)
            total += t;
        state.SetIterationTime(total / 1e6);
    }
    const std::string screen = screenName(size);
    if (state.range(0) == 0)
        longestText()[screen] = times.longest();
    state.SetLabel(std::string(stream.name) + " " + screen);
    state.counters["slices"] = double(times.micros.size());
    state.counters["longest_us"] = times.longest();
    state.counters["p99_us"] = times.percentile(0.99);
    const auto text = longestText().find(screen);
    if (text != longestText().end() && text->second > 0)
        state.counters["longest_over_text"] = times.longest() / text->second;
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void slicesOfEveryStream(benchmark::internal::Benchmark* b)
{
    // Text first at each size: the others are compared with it.
    for (int s = 0; s < int(std::size(kSizes)); ++s) {
        for (int i = 0; i < int(std::size(kStreams)); ++i)
            b->Args({i, s});
    }
}
BENCHMARK(BM_SliceCost)->Apply(slicesOfEveryStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
