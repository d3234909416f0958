#include "Platform/Tracing/AppLog.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"
#include "Services/StatusMonitor/Codex/CodexRolloutTailer.h"
#include "Support/Uuid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

// How long the GUI thread goes without an event-loop turn while an agent's file grows by
// 100 MB and a real reader consumes it, beside the same loop with nothing to read.
namespace {

using namespace zenquil;
using namespace std::chrono_literals;

// The growth in MB: BENCH_AGENT_FILE_MB, else 100.
qint64 growthBytes()
{
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("BENCH_AGENT_FILE_MB", &ok);
    return qint64(ok && mb > 0 ? mb : 100) * 1024 * 1024;
}

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// About 1 MB of lines made by `line`, to append again and again.
QByteArray chunkOf(const std::function<QByteArray(int)>& line)
{
    QByteArray chunk;
    for (int n = 0; chunk.size() < 1024 * 1024; ++n)
        chunk += line(n);
    return chunk;
}

QByteArray rolloutLine(int n)
{
    return R"({"timestamp":"2026-01-01T00:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)"
           + QByteArray::number(n) + R"(,"output_tokens":7},"last_token_usage":{"total_tokens":)"
           + QByteArray::number(n % 1000) + R"(},"model_context_window":200000}}})" "\n";
}

QByteArray hookLogLine(int n)
{
    return R"({"hook_event_name":"PostToolUse","type":null,"message":null,"agent_id":null,"agent_type":null,"tool_name":"Bash","subagent_type":null,"transcript_path":"/home/u/.claude/projects/p/s.jsonl","session_id":"0b6e6b3c-5d3c-4f00-9a51-)"
           + QByteArray::number(100000000 + n) + R"(","timestamp":1767225600.5})" "\n";
}

// Appends `total` bytes of `chunk` to the file from a thread of its own, as an agent's process
// would, while the GUI thread reads.
class Writer {
public:
    Writer(QString path, QByteArray chunk, qint64 total, QByteArray last = {})
        : thread_([path = std::move(path), chunk = std::move(chunk), total, last = std::move(last), this] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0)
                return;
            qint64 written = 0;
            while (written < total) {
                // Whole chunks only: a cut one would leave a line unfinished in front of `last`.
                const qsizetype n = chunk.size();
                if (::write(fd, chunk.constData(), size_t(n)) != ssize_t(n))
                    break;
                written += n;
            }
            if (!last.isEmpty() && ::write(fd, last.constData(), size_t(last.size())) == ssize_t(last.size()))
                written += last.size();
            ::close(fd);
            written_ = written;
        })
    {
    }
    ~Writer() { thread_.join(); }
    qint64 written() const { return written_; }

private:
    std::atomic<qint64> written_{-1};
    std::thread thread_;
};

// Runs the event loop with a 1 ms heartbeat until `done` holds; the longest time between two
// beats, in milliseconds.
double longestGap(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done())
            loop.quit();
    });
    clock.start();
    beat.start();
    loop.exec();
    return double(longest) / 1e6;
}

void report(benchmark::State& state, double gapMs, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["longest_gap_ms"] = gapMs;
    state.SetBytesProcessed(growthBytes());
}

// The loop with nothing to read, for as long as a consumption typically takes.
void BM_NoReading(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double gap = longestGap([&] { return clock.elapsed() >= 2000; });
        report(state, gap, clock.elapsed() / 1e3);
    }
}
BENCHMARK(BM_NoReading)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A Codex rollout followed by the real tailer while 100 MB of token counts are appended.
void BM_CodexRolloutFollow(benchmark::State& state)
{
    const QString path = scratch().filePath(QStringLiteral("rollout.jsonl"));
    for (auto _ : state) {
        QFile::remove(path);
        if (QFile file(path); !file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot make the rollout");
            return;
        }
        CodexRolloutTailer tailer(path, QStringLiteral("/work/project"));
        qint64 updates = 0;
        tailer.onUpdate = [&](const StatusLineData&) { ++updates; };
        tailer.start();
        QElapsedTimer clock;
        clock.start();
        const qint64 total = growthBytes();
        Writer writer(path, chunkOf(rolloutLine), total);
        const double gap = longestGap([&] { return writer.written() >= 0 && tailer.offset() >= quint64(writer.written()); });
        report(state, gap, clock.elapsed() / 1e3);
        state.counters["updates"] = double(updates);
        tailer.stop();
    }
}
BENCHMARK(BM_CodexRolloutFollow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A Claude pane's hook log followed by its real provider while 100 MB of tool uses are
// appended; a prompt at the end marks that all was read.
void BM_ClaudeHookLogFollow(benchmark::State& state)
{
    for (auto _ : state) {
        StatusProviderContext context;
        context.paneID = Uuid::create();
        context.paneName = QStringLiteral("bench");
        context.tabID = Uuid::create();
        context.tabName = QStringLiteral("bench");
        context.workingDirectory = scratch().path();
        context.harness = Harness::Claude;
        context.processStartTime = Date::now();
        context.gitRefreshInterval = std::chrono::hours(1);
        const QString runtime = scratch().filePath(QStringLiteral("runtime-") + Uuid::format(context.paneID));
        QDir().mkpath(runtime);
        context.runtimeFolder = runtime + QLatin1Char('/');
        bool prompted = false;
        ClaudeStatusProvider provider(context, [&](const PaneToolEvent&) { prompted = true; });
        provider.start();
        if (!provider.files().hasRuntimeFiles()) {
            state.SkipWithError("no runtime files");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        Writer writer(provider.files().hookLogFilePath(), chunkOf(hookLogLine), growthBytes(),
                      R"({"hook_event_name":"UserPromptSubmit","session_id":"s","timestamp":1767225601.0})" "\n");
        const double gap = longestGap([&] { return prompted; });
        report(state, gap, clock.elapsed() / 1e3);
        provider.stop();
    }
}
BENCHMARK(BM_ClaudeHookLogFollow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each run's longest gap, then each reader's over the idle loop's.
class GapReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            if (auto it = run.counters.find("longest_gap_ms"); it != run.counters.end())
                gaps[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto idle = gaps.find("BM_NoReading");
        if (idle == gaps.end() || idle->second <= 0)
            return;
        std::printf("growth: %lld MB; longest event-loop gap with nothing to read: %.2f ms\n",
                    static_cast<long long>(growthBytes() / (1024 * 1024)), idle->second);
        for (const char* name : {"BM_CodexRolloutFollow", "BM_ClaudeHookLogFollow"}) {
            if (auto it = gaps.find(name); it != gaps.end())
                std::printf("%s: longest gap %.2f ms, %.1f times the idle loop's\n", name, it->second,
                            it->second / idle->second);
        }
    }

private:
    std::map<std::string, double> gaps;
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Settings and runtime files go to a home of the benchmark's own.
    const QByteArray home = QFile::encodeName(scratch().path());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_RUNTIME_DIR", home + "/run");
    QDir().mkpath(QString::fromLocal8Bit(home + "/run"));
    QCoreApplication app(argc, argv);
    // Every hook event is a log line; they would flood the output.
    AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GapReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
