/*
 * Measures how long the real app takes to start with a restored session of shell panes. Each
 * iteration writes the session into a private home, launches the app as a child process and times
 * marker lines on its stderr until the window's first expose and the panes' first output have been
 * seen. The mean times leave the benchmark as counters, which the reporter stores by run name and
 * turns into ratios once all runs are done. Runs are registered at run time, so that must happen
 * before the benchmarks are run.
 */
#include "AppBenchHome.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace zenquil;

using PrivateHome = bench::AppBenchHome;

// x11: on the X server in DISPLAY instead of offscreen.
QProcessEnvironment startupEnvironment(const PrivateHome& home, bool x11)
{
    QProcessEnvironment env = home.environment(x11 ? "xcb" : "offscreen");
    if (x11) {
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        // Copied only when set, so an unset variable is not handed on as an empty one.
        if (qEnvironmentVariableIsSet("XAUTHORITY"))
            env.insert("XAUTHORITY", qEnvironmentVariable("XAUTHORITY"));
    }
    env.insert("ZENQUIL_STARTUP_MARKERS", "1");
    return env;
}

// "sessions.json" with one tab of `panes` shell panes, each in a folder of its own, written
// where the app looks for it under the private home.
void writeSession(const PrivateHome& home, int panes)
{
    QList<PersistedPane> shells;
    for (int i = 0; i < panes; ++i)
        shells.append(home.shellPane("shell-" + QString::number(i), "panes/p" + QString::number(i)));
    home.writeSession(shells);
}

// BENCH_VERBOSE=1: every line the app writes to stderr, with its time since exec.
bool verbose()
{
    static const bool on = qgetenv("BENCH_VERBOSE") == "1";
    return on;
}

// -1 stands for "not seen"; the wait loop and the benchmark both test for a negative value.
struct StartupTimes {
    double exposeMs = -1;
    double allOutputMs = -1;
};

// Runs the app once; the times from exec to the first expose and to the last pane's
// first output (the expose when there are no panes).
StartupTimes launchOnce(const PrivateHome& home, int panes, bool x11)
{
    StartupTimes times;
    QProcess app;
    app.setProcessEnvironment(startupEnvironment(home, x11));
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead() watches the current read channel, which would otherwise be stdout, and
    // that goes to the null device.
    app.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    int outputs = 0;
    QByteArray pending;
    // Started before the process, so the times include creating it.
    clock.start();
    app.start(QCoreApplication::applicationDirPath() + "/zenquil", {});
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && (times.exposeMs < 0 || outputs < panes)) {
        // The short wait lets a silent app still be checked for exit and against the 20 s
        // deadline.
        if (!app.waitForReadyRead(200)) {
            if (app.state() == QProcess::NotRunning)
                break;
            continue;
        }
        pending += app.readAllStandardError();
        qsizetype end;
        // A read can end in the middle of a line; the rest stays in `pending` until its newline
        // arrives.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.first(end);
            pending.remove(0, end + 1);
            if (verbose())
                std::fprintf(stderr, "%8.2f ms  %s\n", double(clock.nsecsElapsed()) / 1e6, line.constData());
            if (line.startsWith("zenquil-startup: first-expose") && times.exposeMs < 0)
                times.exposeMs = double(clock.nsecsElapsed()) / 1e6;
            else if (line.startsWith("zenquil-startup: first-output"))
                ++outputs;
        }
        // Needs both conditions, so this is the later of the two events: with the last output at
        // 250 ms and the expose at 300 ms, it is about 300.
        if (outputs >= panes && times.exposeMs >= 0)
            times.allOutputMs = double(clock.nsecsElapsed()) / 1e6;
    }
    if (panes == 0)
        times.allOutputMs = times.exposeMs;
    // The next iteration uses the same home, so this process is ended before returning.
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(2000);
    }
    return times;
}

void BM_StartupRestoredShells(benchmark::State& state)
{
    const int panes = int(state.range(0));
    const bool x11 = state.range(1) != 0;
    PrivateHome home;
    double exposeTotal = 0;
    double outputTotal = 0;
    for (auto _ : state) {
        writeSession(home, panes);
        const StartupTimes times = launchOnce(home, panes, x11);
        // Returning here leaves the counters unset, and the reporter then stores nothing for this
        // run.
        if (times.exposeMs < 0 || times.allOutputMs < 0) {
            state.SkipWithError("the app did not show its window or a pane never wrote");
            return;
        }
        // Manual time is in seconds: 450 ms becomes 0.45. Writing the session and shutting the app
        // down stay outside it.
        state.SetIterationTime(times.exposeMs / 1e3);
        exposeTotal += times.exposeMs;
        outputTotal += times.allOutputMs;
    }
    state.counters["expose_ms"] = exposeTotal / double(state.iterations());
    state.counters["all_output_ms"] = outputTotal / double(state.iterations());
}
// Arguments: restored panes, and 0 offscreen or 1 on the X server in DISPLAY (registered
// only when there is one: a real server shows what offscreen hides, such as the wait for the
// window's first expose).
void registerStartupRuns()
{
    auto* runs = benchmark::RegisterBenchmark("BM_StartupRestoredShells", BM_StartupRestoredShells);
    runs->Args({0, 0})->Args({20, 0});
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        runs->Args({0, 1})->Args({20, 1});
    runs->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto expose = run.counters.find("expose_ms");
            auto output = run.counters.find("all_output_ms");
            if (expose != run.counters.end() && output != run.counters.end())
                times[run.benchmark_name()] = {expose->second.value, output->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const auto& [platform, tag] : {std::pair("offscreen", "/0/"), std::pair("X11", "/1/")}) {
            // Looks for "/0/0/" offscreen and "/0/1/" on X11. The leading slash keeps "/20/0/"
            // from matching as the run without panes.
            const auto none = find(std::string("/0") + tag);
            const auto twenty = find(std::string("/20") + tag);
            // Zero means the run was filtered out, failed or was not registered; skipping also
            // avoids dividing by it.
            if (none.first <= 0 || twenty.first <= 0)
                continue;
            std::printf("%s: first expose, 20 restored shells over none: %.2f (goal <= 1.3)\n", platform,
                        twenty.first / none.first);
            // Divides by the expose time without shells: 440 ms over 200 ms gives 2.20.
            std::printf("%s: every shell's first byte, 20 restored shells over the start-up with none: %.2f "
                        "(goal <= 2.5)\n",
                        platform, twenty.second / none.first);
        }
    }

private:
    std::pair<double, double> find(const std::string& part) const
    {
        for (const auto& [name, value] : times) {
            // The added slash lets a name that ends with its last argument match too.
            if ((name + "/").find(part) != std::string::npos)
                return value;
        }
        return {0, 0};
    }
    std::map<std::string, std::pair<double, double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerStartupRuns();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
