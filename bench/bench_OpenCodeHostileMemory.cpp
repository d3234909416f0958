// What OpenCode panes cost the process in memory while their servers answer in hostile ways
// (a drip, stalls, endless chunks and extensions, interim heads, big bodies of zeros, silent
// closes), with the app's own caps and a poll sped up so a round takes seconds, not minutes:
// the resident set's growth over idle per pane at its peak, and what is still held after
// the servers answer normally again, after one round and after a second one.
#include "Platform/Tracing/AppLog.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "tests/Services/StatusMonitor/OpenCode/HostileOpenCodeServer.h"
#include "OpenCodeBenchPane.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zenquil;
using namespace std::chrono_literals;
using Behaviour = testing::HostileOpenCodeServer::Behaviour;

// The resident set as it stands.
double statmResidentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double residentMegabytes()
{
    // Freed memory goes back to the system first, so what is left is what is held.
    malloc_trim(0);
    return statmResidentMegabytes();
}

// What the heap holds in live allocations, all arenas together: set beside the resident set,
// it tells objects kept from memory the allocator keeps.
double inUseMegabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

struct Pane {
    std::unique_ptr<testing::HostileOpenCodeServer> server;
    std::shared_ptr<URLSessionOpenCodeClient> client;
    std::unique_ptr<OpenCodeStatusProvider> provider;
};

// Runs the loop for a while, sampling the resident set; returns its peak.
double spin(std::chrono::milliseconds duration)
{
    QElapsedTimer clock;
    clock.start();
    double peak = 0;
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        static QElapsedTimer sampled;
        if (!sampled.isValid() || sampled.elapsed() >= 100) {
            sampled.restart();
            peak = std::max(peak, statmResidentMegabytes());
        }
    }
    return peak;
}

// state.range(0): panes; state.range(1): 1 for a drip only, 0 for every hostile answer.
void BM_OpenCodeHostileMemory(benchmark::State& state)
{
    const int panes = int(state.range(0));
    const bool dripOnly = state.range(1) == 1;
    QTemporaryDir folder;
    OpenCodeSessionClaims claims;
    OpenCodeStatusProvider::Options options;
    options.pollInterval = 200ms;
    options.portHolder = [](int) -> QCoro::Task<TcpPortHolder::Finding> { co_return TcpPortHolder::Finding{}; };
    URLSessionOpenCodeClient::Limits limits;
    // The app's caps and idle time-outs; only the deadline is shorter, as the poll is.
    limits.requestDeadline = 2s;
    limits.events = 3s;

    double peakGrowth = 0;
    // ZENQUIL_BENCH_ROUNDS: more rounds tell a bounded record filling up from a leak.
    const int rounds = std::max(2, qEnvironmentVariableIntValue("ZENQUIL_BENCH_ROUNDS"));
    std::vector<double> held(std::size_t(rounds), 0.0);
    std::vector<double> inUse(std::size_t(rounds), 0.0);
    // The app log keeps its last lines in a ring: the figures grow until it is full.
    int logFullAfterRound = 0;
    for (auto _ : state) {
        std::vector<Pane> all;
        for (int i = 0; i < panes; ++i) {
            Pane pane;
            pane.server = std::make_unique<testing::HostileOpenCodeServer>(
                bench::benchSessionID(i), bench::benchSessionRecord(i, folder.path()), unsigned(i + 1),
                2 * 1024 * 1024 - 16);
            if (dripOnly)
                pane.server->setScript({Behaviour::Drip});
            pane.client = std::make_shared<URLSessionOpenCodeClient>(pane.server->port(), QMap<QString, QString>{}, limits);
            pane.provider = std::make_unique<OpenCodeStatusProvider>(
                bench::benchPaneContext(i, folder.path(), pane.server->port()), pane.client,
                std::make_unique<bench::QuietProvider>(), options, &claims);
            pane.provider->start();
            all.push_back(std::move(pane));
        }
        spin(2s);
        for (Pane& pane : all)
            pane.server->forgetRequests();
        const double idle = residentMegabytes();
        const double idleInUse = inUseMegabytes();
        for (int round = 1; round <= rounds; ++round) {
            for (Pane& pane : all)
                pane.server->setHostile(true);
            peakGrowth = std::max(peakGrowth, spin(10s) - idle);
            for (Pane& pane : all)
                pane.server->setHostile(false);
            spin(4s);
            for (Pane& pane : all)
                pane.server->forgetRequests();
            held[std::size_t(round - 1)] = residentMegabytes() - idle;
            inUse[std::size_t(round - 1)] = inUseMegabytes() - idleInUse;
            if (logFullAfterRound == 0 && AppLog::entries().size() >= AppLog::kRingBufferCapacity)
                logFullAfterRound = round;
        }
        for (Pane& pane : all)
            pane.provider->stop();
    }
    state.counters["panes"] = panes;
    state.counters["peak_growth_MB_per_pane"] = peakGrowth / panes;
    state.counters["log_full_after_round"] = logFullAfterRound;
    for (int round = 1; round <= rounds; ++round) {
        state.counters["held_after_round" + std::to_string(round) + "_MB"] = held[std::size_t(round - 1)];
        state.counters["in_use_after_round" + std::to_string(round) + "_MB"] = inUse[std::size_t(round - 1)];
    }
}
BENCHMARK(BM_OpenCodeHostileMemory)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
