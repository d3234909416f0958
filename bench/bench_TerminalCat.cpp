// `cat` of a 20 MB file (BENCH_CAT_MB) shaped like a build log, or of wide text (CJK, Hangul
// and emoji, joined families among them), in a shell pane of the real app
// (offscreen, private HOME and XDG folders, the pane shown), beside the same `cat` read raw
// from a pty by this program and dropped: the limit. They take turns, ZENQUIL_BENCH_ROUNDS
// (5) times each, so a drift of the machine weighs on both alike. The pane's shell stamps the
// time around its `cat`, so a round is how long the app took to take the bytes.
//
// Reports the medians and pane over raw (1 is the limit). ZENQUIL_BENCH_APP runs another
// build of the app, for a comparison. `bench_TerminalCat --write-stream=log|wide FILE` writes
// a stream and nothing more, for cat-in-peer-terminals.sh to time the same bytes in other
// terminals.

#include "AppBenchHome.h"
#include "BenchProbeSupport.h"
#include "Platform/Terminal/PtyProcess.h"
#include "TerminalSampleOutput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace zenquil;
using bench::envInt;

enum class Stream { Log, Wide };

QByteArray streamBytes(Stream stream)
{
    const qsizetype size = qsizetype(envInt("BENCH_CAT_MB", 20)) * 1000 * 1000;
    return stream == Stream::Wide ? bench::terminalWideSampleOutput(size) : bench::terminalSampleOutput(size);
}

// One shell pane that, once told, prints the file and writes down when it began and ended.
struct CatHome : bench::AppBenchHome {
    bool prepare(int rounds, Stream stream)
    {
        const QByteArray sample = streamBytes(stream);
        if (!writeFile("sample.txt", sample))
            return false;
        bytes = sample.size();
        const QByteArray rc = "case \"$PWD\" in */cat)\n"
                              "  : > \"$HOME/ready\"; i=1\n"
                              "  while [ \"$i\" -le " + QByteArray::number(rounds) + " ]; do\n"
                              "    while [ ! -e \"$HOME/go$i\" ]; do sleep 0.02; done\n"
                              "    s=$(date +%s%N); cat \"$BENCH_CAT_FILE\"; e=$(date +%s%N)\n"
                              "    echo \"$s $e\" > \"$HOME/took.tmp\"; mv \"$HOME/took.tmp\" \"$HOME/took$i\"\n"
                              "    i=$((i + 1))\n"
                              "  done ;;\n"
                              "esac\n";
        if (!writeFile("panerc", rc))
            return false;
        return skipOnboarding() && writeSession({shellPane("cat", "cat")});
    }

    QProcessEnvironment catEnvironment() const
    {
        // BENCH_CAT_PLATFORM=xcb draws on the display DISPLAY names, beside the peers there.
        const QString platform = qEnvironmentVariable("BENCH_CAT_PLATFORM", QStringLiteral("offscreen"));
        QProcessEnvironment env = environment(platform);
        if (platform == u"xcb")
            env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        // dash reads it when interactive.
        env.insert("ENV", path("panerc"));
        env.insert("BENCH_CAT_FILE", path("sample.txt"));
        return env;
    }

    // The round's time in the pane, in ms, once its shell has written it down.
    std::optional<double> took(int round) const
    {
        QFile in(path("home/took" + QString::number(round)));
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> stamps = in.readAll().trimmed().split(' ');
        if (stamps.size() != 2)
            return std::nullopt;
        return double(stamps[1].toLongLong() - stamps[0].toLongLong()) / 1e6;
    }

    qsizetype bytes = 0;
};

// The same file read from a pty and dropped, in ms.
std::optional<double> rawRead(const QString& file)
{
    PtyProcess process;
    qint64 bytes = 0;
    process.onOutput = [&](QByteArrayView chunk) {
        bytes += chunk.size();
        return chunk.size();
    };
    QEventLoop loop;
    QObject::connect(&process, &PtyProcess::finished, &loop, &QEventLoop::quit);
    PtyProcess::Options options;
    options.executable = "/bin/cat";
    options.arguments = {file};
    options.environment = {"PATH=/usr/bin:/bin"};
    options.rows = 50;
    options.columns = 200;
    QElapsedTimer clock;
    clock.start();
    if (process.start(options) != 0)
        return std::nullopt;
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits, running the loop, until the check holds, the app has gone or the time is up.
template <class Check>
bool waitFor(QProcess& app, Check check, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!check()) {
        if (deadline.hasExpired() || app.state() != QProcess::Running)
            return false;
        app.waitForFinished(5);
    }
    return true;
}

// state.range(0): the stream, a Stream.
void BM_CatInAPane(benchmark::State& state)
{
    const int rounds = envInt("ZENQUIL_BENCH_ROUNDS", 5);
    const Stream stream = Stream(state.range(0));
    CatHome home;
    if (!home.prepare(rounds, stream)) {
        state.SkipWithError("could not prepare the private home");
        return;
    }
    std::vector<double> pane;
    std::vector<double> raw;
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(home.catEnvironment());
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(home.path("app.log"));
        app.start(qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP") ? qEnvironmentVariable("ZENQUIL_BENCH_APP")
                                                                : QCoreApplication::applicationDirPath() + "/zenquil",
                  {});
        if (!app.waitForStarted(10000) || !waitFor(app, [&] { return QFile::exists(home.path("home/ready")); }, 60000)) {
            state.SkipWithError("the pane's shell never started");
            return;
        }
        for (int round = 1; round <= rounds; ++round) {
            const std::optional<double> limit = rawRead(home.path("sample.txt"));
            QFile go(home.path("home/go" + QString::number(round)));
            if (!limit || !go.open(QIODevice::WriteOnly)) {
                state.SkipWithError("the raw read did not start");
                return;
            }
            go.close();
            std::optional<double> took;
            if (!waitFor(app, [&] { return (took = home.took(round)).has_value(); }, 600000)) {
                state.SkipWithError("the pane's cat never ended");
                return;
            }
            raw.push_back(*limit);
            pane.push_back(*took);
        }
        ::kill(pid_t(app.processId()), SIGTERM);
        if (!app.waitForFinished(60000))
            app.kill();
        state.SetIterationTime(median(pane) / 1e3);
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < pane.size(); ++i)
        ratios.push_back(pane[i] / raw[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters["pane_ms"] = median(pane);
    state.counters["raw_ms"] = median(raw);
    state.counters["pane_over_raw"] = median(ratios);
    std::printf("cat of %.0f MB of %s: in a pane %.0f ms, read raw from a pty %.0f ms; pane over raw %.2f, median of "
                "%zu rounds (%.2f to %.2f)\n",
                double(home.bytes) / 1e6, stream == Stream::Wide ? "wide text" : "a build log", median(pane),
                median(raw), median(ratios), ratios.size(), *low, *high);
}
BENCHMARK(BM_CatInAPane)
    ->ArgName("stream")
    ->Arg(int(Stream::Log))
    ->Arg(int(Stream::Wide))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 3 && std::strncmp(argv[1], "--write-stream=", 15) == 0) {
        const QByteArray name(argv[1] + 15);
        if (name != "log" && name != "wide")
            return 2;
        QFile out(QString::fromLocal8Bit(argv[2]));
        const QByteArray bytes = streamBytes(name == "wide" ? Stream::Wide : Stream::Log);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size() ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
