// What a line scrolling off costs the thread that parses, and what a full scrollback holds.
//
// The rows are those a pane of the sample stream pushes: build-log lines in 200 columns, and
// the same text run together so that every row is a full, wrapped 467-column line. They
// come from a screen's worth of rows, as a pane's scrolling rows do. The buffers are full
// before the clock starts, so each push also drops the oldest line; the "Panes" cases push
// into eight buffers in turn, as eight flooding panes do.
//
// To compare two builds, run their programs in turns on the same cores; items per second is
// lines pushed.

#include "Platform/Terminal/ScrollbackBuffer.h"
#include "Platform/Terminal/TerminalEmulator.h"
#include "TerminalSampleOutput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

using namespace zenquil;

constexpr qsizetype kCapacity = 5000;
constexpr int kScreenRows = 50;

struct Rows {
    std::vector<TerminalLine> lines;
    qsizetype cells = 0;
};

// The rows a pane of `columns` scrolls off for the sample, joined into one long line when
// `runTogether`.
Rows sampleRows(int columns, bool runTogether)
{
    QByteArray text = bench::terminalSampleOutput(4 * 1000 * 1000);
    if (runTogether)
        text.replace('\n', ' ');
    else
        text.replace("\n", "\r\n");
    TerminalEmulator emulator(50, columns, 2000);
    emulator.write(text.first(std::min<qsizetype>(text.size(), runTogether ? 2000 * columns * 2 : 400 * 1000)));
    Rows rows;
    for (int i = 1; i <= std::min(emulator.scrollbackSize(), kScreenRows); ++i) {
        rows.lines.push_back(emulator.line(-i));
        rows.cells += rows.lines.back().size();
    }
    return rows;
}

const Rows& buildLogRows()
{
    static const Rows rows = sampleRows(200, false);
    return rows;
}

const Rows& fullWidthRows()
{
    static const Rows rows = sampleRows(467, true);
    return rows;
}

void push(ScrollbackBuffer& buffer, const TerminalLine& line)
{
    buffer.push(std::span<const TerminalCell>(line.cells), std::span<const ScrollbackBuffer::Combining>(line.combining),
                false, line.wrapped);
}

void runPushes(benchmark::State& state, const Rows& rows, int panes)
{
    std::vector<std::unique_ptr<ScrollbackBuffer>> buffers;
    for (int p = 0; p < panes; ++p) {
        buffers.push_back(std::make_unique<ScrollbackBuffer>(kCapacity));
        for (qsizetype i = 0; i < kCapacity; ++i)
            push(*buffers.back(), rows.lines[size_t(i) % rows.lines.size()]);
    }
    size_t next = 0;
    int pane = 0;
    for (auto _ : state) {
        push(*buffers[size_t(pane)], rows.lines[next]);
        if (++pane == panes) {
            pane = 0;
            next = next + 1 == rows.lines.size() ? 0 : next + 1;
        }
    }
    benchmark::DoNotOptimize(buffers.front()->size());
    state.SetItemsProcessed(state.iterations());
    state.counters["cells_per_line"] = double(rows.cells) / double(rows.lines.size());
}

void BM_ScrollbackPush(benchmark::State& state, const Rows& (*rows)(), int panes)
{
    runPushes(state, rows(), panes);
}
BENCHMARK_CAPTURE(BM_ScrollbackPush, BuildLog, buildLogRows, 1);
BENCHMARK_CAPTURE(BM_ScrollbackPush, FullWidth, fullWidthRows, 1);
BENCHMARK_CAPTURE(BM_ScrollbackPush, BuildLogPanes, buildLogRows, 8);
BENCHMARK_CAPTURE(BM_ScrollbackPush, FullWidthPanes, fullWidthRows, 8);

// The reference a push is held to: only a copy of the line's used cells (and its marks) into
// a ring of room that is already there, as a store that packs later would take it.
void BM_UsedCellCopy(benchmark::State& state, const Rows& (*rowsOf)(), int panes)
{
    const Rows& rows = rowsOf();
    size_t widest = 0;
    for (const TerminalLine& line : rows.lines)
        widest = std::max(widest, line.cells.size());
    constexpr size_t kRingLines = 256;
    std::vector<std::vector<TerminalCell>> rings(size_t(panes), std::vector<TerminalCell>(kRingLines * widest));
    std::vector<std::vector<ScrollbackBuffer::Combining>> marks(rings.size());
    std::vector<size_t> at(rings.size(), 0);
    size_t next = 0;
    int pane = 0;
    for (auto _ : state) {
        const TerminalLine& line = rows.lines[next];
        std::vector<TerminalCell>& ring = rings[size_t(pane)];
        size_t& offset = at[size_t(pane)];
        if (offset + line.cells.size() > ring.size()) {
            offset = 0;
            marks[size_t(pane)].clear();
        }
        std::memcpy(ring.data() + offset, line.cells.data(), line.cells.size() * sizeof(TerminalCell));
        offset += line.cells.size();
        marks[size_t(pane)].insert(marks[size_t(pane)].end(), line.combining.begin(), line.combining.end());
        benchmark::ClobberMemory();
        if (++pane == panes) {
            pane = 0;
            next = next + 1 == rows.lines.size() ? 0 : next + 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cells_per_line"] = double(rows.cells) / double(rows.lines.size());
}
BENCHMARK_CAPTURE(BM_UsedCellCopy, BuildLog, buildLogRows, 1);
BENCHMARK_CAPTURE(BM_UsedCellCopy, FullWidth, fullWidthRows, 1);
BENCHMARK_CAPTURE(BM_UsedCellCopy, BuildLogPanes, buildLogRows, 8);
BENCHMARK_CAPTURE(BM_UsedCellCopy, FullWidthPanes, fullWidthRows, 8);

// A full scrollback of 5,000 full-width lines: the bytes it counts, at the most while it
// fills and once full, and what the heap holds for it (mallinfo).
void BM_ScrollbackFullBytes(benchmark::State& state)
{
    const Rows& rows = fullWidthRows();
    double counted = 0;
    double peakCounted = 0;
    double heap = 0;
    double peakHeap = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t heapBefore = mallinfo2().uordblks;
        size_t heapPeak = 0;
        qsizetype countedPeak = 0;
        {
            ScrollbackBuffer buffer(kCapacity);
            for (qsizetype i = 0; i < 2 * kCapacity; ++i) {
                push(buffer, rows.lines[size_t(i) % rows.lines.size()]);
                countedPeak = std::max(countedPeak, buffer.byteCount());
                if (i % 16 == 0)
                    heapPeak = std::max(heapPeak, mallinfo2().uordblks - heapBefore);
            }
            counted = double(buffer.byteCount());
            heap = double(mallinfo2().uordblks - heapBefore);
        }
        peakCounted = double(countedPeak);
        peakHeap = double(std::max(heapPeak, size_t(heap)));
    }
    state.counters["counted_bytes"] = counted;
    state.counters["counted_peak"] = peakCounted;
    state.counters["heap_bytes"] = heap;
    state.counters["heap_peak"] = peakHeap;
}
BENCHMARK(BM_ScrollbackFullBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
