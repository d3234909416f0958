#include "Platform/Terminal/PtyProcess.h"
#include "Platform/Terminal/TerminalEmulator.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/AppLog.h"
#include "TerminalSampleOutput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zenquil;

constexpr int kRows = 50;
constexpr int kColumns = 200;

// The stream's size in MB: BENCH_STREAM_MB, else 100.
qsizetype streamBytes()
{
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("BENCH_STREAM_MB", &ok);
    return qsizetype(ok && mb > 0 ? mb : 100) * 1000 * 1000;
}

// The sample stream, made once.
const QByteArray& sampleOutput()
{
    static const QByteArray text = bench::terminalSampleOutput(streamBytes());
    return text;
}

// The sample as a file a child can print.
const QString& sampleFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("sample.txt");
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write(sampleOutput());
        return p;
    }();
    return path;
}

PtyProcess::Options catSample()
{
    PtyProcess::Options options;
    options.executable = "/bin/cat";
    options.arguments = {sampleFile()};
    options.environment = {"PATH=/usr/bin:/bin"};
    options.rows = kRows;
    options.columns = kColumns;
    return options;
}

// The limit: reading the same bytes from the pty and dropping them.
void BM_PtyRawRead(benchmark::State& state)
{
    qint64 total = 0;
    for (auto _ : state) {
        PtyProcess process;
        qint64 bytes = 0;
        process.onOutput = [&](QByteArrayView chunk) {
            bytes += chunk.size();
            return chunk.size();
        };
        QEventLoop loop;
        QObject::connect(&process, &PtyProcess::finished, &loop, &QEventLoop::quit);
        if (process.start(catSample()) != 0) {
            state.SkipWithError("the pty process did not start");
            return;
        }
        loop.exec();
        total += bytes;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_PtyRawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same output through the whole session: parser, screen state, scrollback, attention.
void BM_PtyThroughEmulator(benchmark::State& state)
{
    const PtyProcess::Options options = catSample();
    for (auto _ : state) {
        TerminalSession session;
        session.resize(options.rows, options.columns);
        QEventLoop loop;
        QObject::connect(&session, &TerminalSession::processFinished, &loop, &QEventLoop::quit);
        if (session.startProcess(options.executable, options.arguments, options.environment, std::nullopt) <= 0) {
            state.SkipWithError("the pty process did not start");
            return;
        }
        loop.exec();
        benchmark::DoNotOptimize(session.screen().scrollbackSize());
    }
    state.SetBytesProcessed(state.iterations() * sampleOutput().size());
}
BENCHMARK(BM_PtyThroughEmulator)->Unit(benchmark::kMillisecond)->UseRealTime();

// The emulator alone, fed from memory in pty-sized chunks.
void emulatorWrite(benchmark::State& state, const QByteArray& text)
{
    QByteArray withCr = text;
    withCr.replace("\n", "\r\n");
    const qsizetype chunk = 4096;
    for (auto _ : state) {
        TerminalEmulator emulator(kRows, kColumns, 5000);
        for (qsizetype at = 0; at < withCr.size(); at += chunk)
            emulator.write(QByteArrayView(withCr).sliced(at, std::min(chunk, withCr.size() - at)));
        benchmark::DoNotOptimize(emulator.scrollbackSize());
    }
    state.SetBytesProcessed(state.iterations() * withCr.size());
}

void BM_EmulatorWrite(benchmark::State& state)
{
    emulatorWrite(state, sampleOutput());
}
BENCHMARK(BM_EmulatorWrite)->Unit(benchmark::kMillisecond);

// The same with wide text: CJK, Hangul and emoji, joined ones among them.
void BM_EmulatorWriteWide(benchmark::State& state)
{
    static const QByteArray text = bench::terminalWideSampleOutput(streamBytes());
    emulatorWrite(state, text);
}
BENCHMARK(BM_EmulatorWriteWide)->Unit(benchmark::kMillisecond);

// What the scrollback itself holds for 10,000 lines of 80 coloured columns in a 200-column
// pane; goal: at most 3 MB.
void BM_ScrollbackBytes(benchmark::State& state)
{
    QByteArray text;
    for (int i = 0; i < 10000; ++i) {
        QByteArray line = "\x1b[1;3" + QByteArray::number(1 + i % 6) + "m" + QByteArray::number(100000 + i) +
                          "\x1b[0m \x1b[38;5;" + QByteArray::number(i % 256) + "m";
        while (line.size() < 80 + 24)
            line += "abcdefghij";
        text += line.first(80 + 24) + "\x1b[0m\r\n";
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        TerminalEmulator emulator(kRows, kColumns, 10000);
        emulator.write(text);
        bytes = emulator.scrollback().byteCount();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["scrollback_bytes"] = double(bytes);
}
BENCHMARK(BM_ScrollbackBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps what the side-by-side ratios need from the runs: each repetition's rate (aggregates
// are left out), so with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// the ratio is the median over the rounds, with its spread.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                rates[name][run.repetition_index] = it->second.value;
            if (auto it = run.counters.find("scrollback_bytes"); it != run.counters.end())
                scrollbackBytes = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("stream: %.0f MB\n", double(sampleOutput().size()) / 1e6);
        printRatio("core over raw pty read", "BM_PtyThroughEmulator", "(goal >= 0.7)");
        printRatio("emulator alone over raw pty read", "BM_EmulatorWrite", "");
        if (scrollbackBytes > 0)
            std::printf("scrollback for 10,000 lines: %.2f MB (goal <= 3 MB)\n", scrollbackBytes / 1e6);
    }

private:
    // Round i's rate over the raw read's round i; rounds missing on either side are left out.
    void printRatio(const char* label, const std::string& name, const char* goal) const
    {
        const auto raw = rates.find("BM_PtyRawRead");
        const auto other = rates.find(name);
        if (raw == rates.end() || other == rates.end())
            return;
        std::vector<double> ratios;
        for (const auto& [round, rate] : other->second) {
            if (auto r = raw->second.find(round); r != raw->second.end() && r->second > 0)
                ratios.push_back(rate / r->second);
        }
        if (ratios.empty())
            return;
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%s: %.2f, median of %zu rounds (%.2f to %.2f) %s\n", label, median(ratios), ratios.size(), *low,
                    *high, goal);
    }

    std::map<std::string, std::map<int64_t, double>> rates;
    double scrollbackBytes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // A bell in the sample is an attention event; its log line would flood the output.
    AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
