// `cat` of a 20 MB file (BENCH_CAT_MB) shaped like a build log, the same log with its bells
// taken out (what the bells cost the window is the difference), or of wide text (CJK, Hangul
// and emoji, joined families among them), in 1, 2, 4 and 8 shell panes of one window of the
// real app at once, each pane its own copy of the file (offscreen, private HOME and XDG
// folders, the window 1866x1020 or BENCH_CAT_GEOMETRY, as far as the screen holds it:
// offscreen's is 800x600), beside the floor: as many plain
// readers, each a pty whose child `cat`s the file, drained by a thread of this program as
// fast as it can and dropped, no terminal. They take turns, ZENQUIL_BENCH_ROUNDS (5) times
// each, so a drift of the machine weighs on both alike. Each pane's shell stamps the time
// around its `cat`; a round lasts from the first start to the last end.
//
// Reports the medians, the MB/s of all panes together, the app's MB/s over the floor's (1 is
// the limit) and the panes' rows x columns. ZENQUIL_BENCH_APP runs another build of the app,
// for a comparison. `bench_TerminalCat --write-stream=log|wide FILE` writes a stream and
// nothing more, for cat-in-peer-terminals.sh to time the same bytes in other terminals.

#include "AppBenchHome.h"
#include "BenchProbeSupport.h"
#include "TerminalSampleOutput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <latch>
#include <optional>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zenquil;
using bench::envInt;

enum class Stream { Log, Wide, QuietLog };

QByteArray streamBytes(Stream stream)
{
    const qsizetype size = qsizetype(envInt("BENCH_CAT_MB", 20)) * 1000 * 1000;
    if (stream == Stream::Wide)
        return bench::terminalWideSampleOutput(size);
    QByteArray log = bench::terminalSampleOutput(size);
    return stream == Stream::QuietLog ? log.replace('\x07', QByteArray()) : log;
}

// Shell panes in one tab that, once told, each print their own copy of the file and write
// down when they began and ended and their rows and columns.
struct CatHome : bench::AppBenchHome {
    bool prepare(int rounds, Stream stream, int panes)
    {
        const QByteArray sample = streamBytes(stream);
        for (int pane = 1; pane <= panes; ++pane) {
            if (!writeFile(sampleName(pane), sample))
                return false;
        }
        bytes = sample.size();
        count = panes;
        const QByteArray rc = "case \"$PWD\" in */cat[0-9]*)\n"
                              "  n=${PWD##*/cat}; : > \"$HOME/ready$n\"; i=1\n"
                              "  while [ \"$i\" -le " + QByteArray::number(rounds) + " ]; do\n"
                              "    while [ ! -e \"$HOME/go$i\" ]; do sleep 0.02; done\n"
                              "    s=$(date +%s%N); cat \"$BENCH_CAT_DIR/sample$n.txt\"; e=$(date +%s%N)\n"
                              "    echo \"$s $e $(stty size)\" > \"$HOME/took.tmp$n\"\n"
                              "    mv \"$HOME/took.tmp$n\" \"$HOME/took$n-$i\"\n"
                              "    i=$((i + 1))\n"
                              "  done ;;\n"
                              "esac\n";
        if (!writeFile("panerc", rc))
            return false;
        QList<PersistedPane> list;
        for (int pane = 1; pane <= panes; ++pane)
            list.append(shellPane("cat" + QString::number(pane), "cat" + QString::number(pane)));
        return skipOnboarding() && writeSession(list);
    }

    static QString sampleName(int pane) { return "sample" + QString::number(pane) + ".txt"; }

    QStringList samples() const
    {
        QStringList files;
        for (int pane = 1; pane <= count; ++pane)
            files.append(path(sampleName(pane)));
        return files;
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
        env.insert("BENCH_CAT_DIR", path(""));
        return env;
    }

    bool allReady() const
    {
        for (int pane = 1; pane <= count; ++pane) {
            if (!QFile::exists(path("home/ready" + QString::number(pane))))
                return false;
        }
        return true;
    }

    // The round's time in the panes, from the first start to the last end, in ms, once every
    // pane's shell has written it down; each pane's "rows columns" go to `sizes`.
    std::optional<double> took(int round, std::set<QByteArray>& sizes) const
    {
        qint64 first = 0;
        qint64 last = 0;
        for (int pane = 1; pane <= count; ++pane) {
            QFile in(path("home/took" + QString::number(pane) + "-" + QString::number(round)));
            if (!in.open(QIODevice::ReadOnly))
                return std::nullopt;
            const QList<QByteArray> fields = in.readAll().trimmed().split(' ');
            if (fields.size() != 4)
                return std::nullopt;
            const qint64 start = fields[0].toLongLong();
            const qint64 end = fields[1].toLongLong();
            first = pane == 1 ? start : std::min(first, start);
            last = pane == 1 ? end : std::max(last, end);
            sizes.insert(fields[2] + "x" + fields[3]);
        }
        return double(last - first) / 1e6;
    }

    qsizetype bytes = 0;
    int count = 0;
};

// The floor: each file `cat` by a child on a pty of its own, whose master a thread of its own
// reads as fast as it can and drops; all at once, from the first start to the last end, in
// ms.
std::optional<double> plainReads(const QStringList& files)
{
    const size_t n = size_t(files.size());
    std::vector<qint64> starts(n), ends(n);
    std::vector<char> ok(n, 0);
    std::latch begin{std::ptrdiff_t(n)};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> readers;
    for (size_t i = 0; i < n; ++i) {
        readers.emplace_back([&, i] {
            const QByteArray file = files[qsizetype(i)].toLocal8Bit();
            begin.arrive_and_wait();
            starts[i] = clock.nsecsElapsed();
            int master = -1;
            int slave = -1;
            winsize size{50, 200, 0, 0};
            if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
                return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(file.constData()), nullptr};
            char* envp[] = {nullptr};
            pid_t child = 0;
            const int spawned = ::posix_spawn(&child, "/bin/cat", &actions, nullptr, argv, envp);
            posix_spawn_file_actions_destroy(&actions);
            ::close(slave);
            if (spawned == 0) {
                // Once the child is gone and the master drained, read() fails with EIO.
                static thread_local char buffer[1 << 16];
                for (;;) {
                    const ssize_t got = ::read(master, buffer, sizeof buffer);
                    if (got > 0 || (got < 0 && errno == EINTR))
                        continue;
                    break;
                }
                int status = 0;
                ::waitpid(child, &status, 0);
                ok[i] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
            }
            ends[i] = clock.nsecsElapsed();
            ::close(master);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return std::nullopt;
    return double(*std::max_element(ends.begin(), ends.end()) - *std::min_element(starts.begin(), starts.end())) / 1e6;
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

// state.range(0): the stream, a Stream; state.range(1): the panes.
void BM_CatInPanes(benchmark::State& state)
{
    const int rounds = envInt("ZENQUIL_BENCH_ROUNDS", 5);
    const Stream stream = Stream(state.range(0));
    const int panes = int(state.range(1));
    CatHome home;
    if (!home.prepare(rounds, stream, panes)) {
        state.SkipWithError("could not prepare the private home");
        return;
    }
    std::vector<double> app;
    std::vector<double> floor;
    std::set<QByteArray> sizes;
    for (auto _ : state) {
        QProcess zenquil;
        zenquil.setProcessEnvironment(home.catEnvironment());
        zenquil.setStandardOutputFile(QProcess::nullDevice());
        zenquil.setStandardErrorFile(home.path("app.log"));
        zenquil.start(qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP") ? qEnvironmentVariable("ZENQUIL_BENCH_APP")
                                                                    : QCoreApplication::applicationDirPath() + "/zenquil",
                      {"-qwindowgeometry", qEnvironmentVariable("BENCH_CAT_GEOMETRY", "1866x1020+0+0")});
        if (!zenquil.waitForStarted(10000) || !waitFor(zenquil, [&] { return home.allReady(); }, 60000)) {
            state.SkipWithError("the panes' shells never started");
            return;
        }
        for (int round = 1; round <= rounds; ++round) {
            const std::optional<double> limit = plainReads(home.samples());
            QFile go(home.path("home/go" + QString::number(round)));
            if (!limit || !go.open(QIODevice::WriteOnly)) {
                state.SkipWithError("the plain readers failed");
                return;
            }
            go.close();
            std::optional<double> took;
            if (!waitFor(zenquil, [&] { return (took = home.took(round, sizes)).has_value(); }, 600000)) {
                state.SkipWithError("the panes' cat never ended");
                return;
            }
            floor.push_back(*limit);
            app.push_back(*took);
        }
        ::kill(pid_t(zenquil.processId()), SIGTERM);
        if (!zenquil.waitForFinished(60000))
            zenquil.kill();
        state.SetIterationTime(median(app) / 1e3);
    }
    // Throughput over throughput: the floor's time over the app's.
    std::vector<double> ratios;
    for (size_t i = 0; i < app.size(); ++i)
        ratios.push_back(floor[i] / app[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double megabytes = double(home.bytes) * panes / 1e6;
    QByteArray sizeList;
    for (const QByteArray& size : sizes)
        sizeList += (sizeList.isEmpty() ? "" : ", ") + size;
    state.counters["app_ms"] = median(app);
    state.counters["floor_ms"] = median(floor);
    state.counters["app_over_floor"] = median(ratios);
    std::printf("cat of %.0f MB of %s in each of %d panes: the last pane done in %.0f ms (%.0f MB/s), %d plain pty "
                "readers %.0f ms (%.0f MB/s); app over floor in MB/s %.2f, median of %zu rounds (%.2f to %.2f); "
                "panes (rows x columns) %s\n",
                double(home.bytes) / 1e6,
                stream == Stream::Wide       ? "wide text"
                : stream == Stream::QuietLog ? "a build log without bells"
                                             : "a build log",
                panes, median(app),
                megabytes / median(app) * 1e3, panes, median(floor), megabytes / median(floor) * 1e3, median(ratios),
                ratios.size(), *low, *high, sizeList.constData());
}
BENCHMARK(BM_CatInPanes)
    ->ArgNames({"stream", "panes"})
    ->ArgsProduct({{int(Stream::Log), int(Stream::Wide), int(Stream::QuietLog)}, {1, 2, 4, 8}})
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
