// The terminal parser alone beside the cheapest thing a pane does with the same bytes: copy
// them out of the read buffer. 20 MB of what agents print, and a stream built to be costly.
#include "Platform/Terminal/TerminalParser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zenquil;

constexpr qsizetype kStreamBytes = 20 * 1000 * 1000;
constexpr qsizetype kReadBytes = 4096; // what one pty read gives

// What a full-screen agent paints: redraws with cursor moves and line erases inside
// synchronized updates, truecolor and 256-colour text, box drawing, emoji and CJK, links,
// titles, and now and then a graphics probe.
const QByteArray& agentOutput()
{
    static const QByteArray text = [] {
        QByteArray out;
        out.reserve(kStreamBytes + 512);
        for (int i = 0; out.size() < kStreamBytes; ++i) {
            const QByteArray n = QByteArray::number(i);
            out += "\x1b[?2026h\x1b[" + QByteArray::number(i % 40 + 1) + ";1H\x1b[2K";
            switch (i % 6) {
            case 0:
                out += "\x1b[38;2;215;119;87m\xe2\x97\x8f\x1b[39m Reading \x1b[1mZenquil/Platform/Terminal/"
                       "TerminalParser.cpp\x1b[22m (" + n + " lines)\r\n";
                break;
            case 1:
                out += "\x1b[38;5;244m\xe2\x95\xad" + QByteArray(30, '-') + "\xe2\x95\xae\x1b[0m\r\n\x1b[38;5;244m"
                       "\xe2\x94\x82\x1b[0m > \x1b[7m \x1b[27m\r\n";
                break;
            case 2:
                out += "  \xe2\x8e\xbf  \x1b[32m+\x1b[0m    if (byte >= 0x80 || utf8Needed_ != 0) { \xf0\x9f\x9f\xa2 "
                       "\xe4\xb8\xad\xe6\x96\x87 \xe2\x9c\x93\r\n";
                break;
            case 3:
                out += "\x1b]8;;https://example.com/pull/" + n + "\x1b\\#" + n + "\x1b]8;;\x1b\\ \x1b[4:3m\x1b[58:5:196m"
                       "review\x1b[24m\x1b[59m requested\r\n";
                break;
            case 4:
                out += "\x1b]0;\xe2\x9c\xb3 Working (" + n + "s)\x07\x1b[1A\x1b[K\x1b[3G\x1b[?25l"
                       "Thinking\xe2\x80\xa6 (esc to interrupt)\r\n";
                break;
            default:
                out += (i % 50 == 5 ? QByteArray("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\") : QByteArray()) +
                       "test result: ok. " + n + " passed; 0 failed; 0 ignored; finished in 0.42s\r\n";
            }
            out += "\x1b[?25h\x1b[?2026l";
        }
        return out;
    }();
    return text;
}

// A character, then marks each behind a single shift: a stream that once held the old core
// to kilobytes a second.
const QByteArray& markRun()
{
    static const QByteArray text = [] {
        QByteArray out = "a";
        while (out.size() < kStreamBytes)
            out += "\x1bN\xcc\x81";
        return out;
    }();
    return text;
}

// Counts what it is given, as little as a handler can do.
class Counter : public TerminalParserHandler {
public:
    qsizetype seen = 0;
    std::size_t printASCII(std::string_view run) override
    {
        seen += qsizetype(run.size());
        return run.size();
    }
    void print(char32_t) override { ++seen; }
    std::size_t printText(std::u32string_view run) override
    {
        seen += qsizetype(run.size());
        return run.size();
    }
    void execute(std::uint8_t) override { ++seen; }
    void escDispatch(std::string_view, std::uint8_t) override { ++seen; }
    void csiDispatch(const TerminalControlParameters& p, std::uint8_t, std::string_view, std::uint8_t) override
    {
        seen += p.count;
    }
    void oscDispatch(std::string_view payload, bool) override { seen += qsizetype(payload.size()); }
    void dcsDispatch(const TerminalControlParameters&, std::uint8_t, std::string_view, std::uint8_t,
                     std::string_view payload) override
    {
        seen += qsizetype(payload.size());
    }
};

// The floor: the bytes copied out of the read buffer, one read at a time.
void BM_CopyReads(benchmark::State& state)
{
    const QByteArray& text = agentOutput();
    std::vector<char> buffer(kReadBytes);
    for (auto _ : state) {
        for (qsizetype at = 0; at < text.size(); at += kReadBytes) {
            const qsizetype length = std::min(kReadBytes, text.size() - at);
            std::memcpy(buffer.data(), text.constData() + at, size_t(length));
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CopyReads)->Unit(benchmark::kMillisecond);

void parseInReads(benchmark::State& state, const QByteArray& text)
{
    for (auto _ : state) {
        Counter counter;
        TerminalParser parser(counter);
        for (qsizetype at = 0; at < text.size(); at += kReadBytes)
            parser.write(QByteArrayView(text).sliced(at, std::min(kReadBytes, text.size() - at)));
        benchmark::DoNotOptimize(counter.seen);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ParseAgentOutput(benchmark::State& state)
{
    parseInReads(state, agentOutput());
}
BENCHMARK(BM_ParseAgentOutput)->Unit(benchmark::kMillisecond);

void BM_ParseMarkRun(benchmark::State& state)
{
    parseInReads(state, markRun());
}
BENCHMARK(BM_ParseMarkRun)->Unit(benchmark::kMillisecond);

// Keeps each repetition's rate, so with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving the ratios below are medians over rounds.
class CopyRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
                rates_[run.run_name.function_name][run.repetition_index] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times slower than the copy each parse is, round by round.
    void printSlowdowns() const
    {
        std::printf("stream: %.0f MB in reads of %lld bytes\n", double(kStreamBytes) / 1e6, (long long)kReadBytes);
        const auto copy = rates_.find("BM_CopyReads");
        if (copy == rates_.end())
            return;
        for (const char* name : {"BM_ParseAgentOutput", "BM_ParseMarkRun"}) {
            const auto parse = rates_.find(name);
            if (parse == rates_.end())
                continue;
            std::vector<double> slowdowns;
            for (const auto& [round, rate] : parse->second) {
                if (const auto c = copy->second.find(round); c != copy->second.end() && rate > 0)
                    slowdowns.push_back(c->second / rate);
            }
            if (slowdowns.empty())
                continue;
            std::sort(slowdowns.begin(), slowdowns.end());
            std::printf("%s: %.2f times the copy's time, median of %zu rounds (%.2f to %.2f)\n", name,
                        slowdowns[slowdowns.size() / 2], slowdowns.size(), slowdowns.front(), slowdowns.back());
        }
    }

private:
    std::map<std::string, std::map<int64_t, double>> rates_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CopyRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSlowdowns();
    benchmark::Shutdown();
    return 0;
}
