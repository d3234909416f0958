// The GUI thread's longest gap between two event-loop turns while the Codex hook-event probes
// run against a Codex that takes its time over every answer, beside the longest gap of an idle
// loop over the same time. The probes are processes awaited on the loop, so the two should
// be alike.
#include "Services/Launch/CodexHookEventProbe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>

namespace {

using namespace zenquil;

// Runs the loop until `done` holds and reports the longest gap between two of its turns.
template <typename Done>
qint64 longestGapUntil(Done done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    turns.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return std::max(longest, clock.elapsed() - last);
}

void BM_CodexHookProbeLoopGap(benchmark::State& state)
{
    QTemporaryDir home;
    const QString bin = home.filePath("bin");
    QDir().mkpath(bin);
    QFile codex(QDir(bin).filePath("codex"));
    codex.open(QIODevice::WriteOnly);
    codex.write("#!/bin/sh\nsleep 0.4\n"
                "case \"$*\" in *hooks.Stop=*) echo 'unknown configuration field'; exit 1;; esac\n"
                "echo 'Not logged in'; exit 1\n");
    codex.close();
    codex.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList environment{"HOME=" + home.path(), "PATH=" + bin + ":/usr/bin:/bin"};

    double probing = 0;
    double idle = 0;
    for (auto _ : state) {
        CodexHookEventProbe::clearCache();
        QElapsedTimer spent;
        spent.start();
        bool finished = false;
        auto task = CodexHookEventProbe::probe(environment).then([&](const QStringList&) { finished = true; });
        probing = std::max(probing, double(longestGapUntil([&] { return finished; })));
        const qint64 probeTime = spent.elapsed();
        spent.restart();
        idle = std::max(idle, double(longestGapUntil([&] { return spent.elapsed() >= probeTime; })));
    }
    CodexHookEventProbe::clearCache();
    state.counters["probing_gap_ms"] = probing;
    state.counters["idle_gap_ms"] = idle;
    state.counters["gap_ratio"] = probing / std::max(idle, 1.0);
}
BENCHMARK(BM_CodexHookProbeLoopGap)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
