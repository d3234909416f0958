// What OpenCode panes cost the app's CPU while their servers stream without end: events of
// about 1 MiB and 520,000 values, or updates of the pane's session as fast as they are read.
// The servers run on a thread of their own, whose CPU time is taken out: the figure is the
// app's (GUI thread and decoding together), beside the session reads the updates cost and the
// most reads a pane had under way at once. Each load runs without the panes' work budgets (as
// before they had one) and with them, side by side in one run.
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "tests/Services/StatusMonitor/OpenCode/HostileOpenCodeServer.h"
#include "OpenCodeBenchPane.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace zenquil;
using namespace std::chrono_literals;
using Behaviour = testing::HostileOpenCodeServer::Behaviour;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The servers' thread: they are made, asked and dropped there.
class ServerThread {
public:
    ServerThread()
    {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] { pthread_getcpuclockid(pthread_self(), &clock_); });
    }
    ~ServerThread()
    {
        run([this] { servers.clear(); });
        thread_.quit();
        thread_.wait();
    }
    template <class F>
    void run(F f)
    {
        QMetaObject::invokeMethod(&context_, std::move(f), Qt::BlockingQueuedConnection);
    }
    double cpuSeconds() const { return threadCpuSeconds(clock_); }

    std::vector<std::unique_ptr<testing::HostileOpenCodeServer>> servers;

private:
    QThread thread_;
    QObject context_;
    clockid_t clock_{};
};

// state.range(0): panes; state.range(1): 0 for wide events, 1 for endless updates;
// state.range(2): 0 without the work budget, 1 with it.
void BM_OpenCodeEventLoad(benchmark::State& state)
{
    const int panes = int(state.range(0));
    const Behaviour behaviour = state.range(1) == 0 ? Behaviour::WideEvents : Behaviour::EndlessUpdates;
    URLSessionOpenCodeClient::Limits limits;
    if (state.range(2) == 0)
        limits.workPerSecond = 0;
    QTemporaryDir folder;
    OpenCodeSessionClaims claims;
    OpenCodeStatusProvider::Options options;
    options.portHolder = [](int) -> QCoro::Task<TcpPortHolder::Finding> { co_return TcpPortHolder::Finding{}; };
    double appCpu = 0;
    double readsPerPaneSecond = 0;
    double framesPerPaneSecond = 0;
    int mostReadsInFlight = 0;
    double overdraftsPerPaneSecond = 0;
    for (auto _ : state) {
        ServerThread servers;
        std::vector<QByteArray> ids;
        std::vector<int> ports;
        for (int i = 0; i < panes; ++i) {
            const QByteArray id = bench::benchSessionID(i);
            const QByteArray record = bench::benchSessionRecord(i, folder.path());
            servers.run([&] {
                auto server = std::make_unique<testing::HostileOpenCodeServer>(id, record, unsigned(i + 1), 0);
                server->setScript({behaviour});
                server->setHostile(true);
                ports.push_back(server->port());
                servers.servers.push_back(std::move(server));
            });
            ids.push_back(id);
        }
        std::vector<std::shared_ptr<URLSessionOpenCodeClient>> clients;
        std::vector<std::unique_ptr<OpenCodeStatusProvider>> providers;
        for (int i = 0; i < panes; ++i) {
            clients.push_back(
                std::make_shared<URLSessionOpenCodeClient>(ports[std::size_t(i)], QMap<QString, QString>{}, limits));
            providers.push_back(std::make_unique<OpenCodeStatusProvider>(
                bench::benchPaneContext(i, folder.path(), ports[std::size_t(i)]), clients.back(),
                std::make_unique<bench::QuietProvider>(), options, &claims));
            providers.back()->start();
        }
        // A loop that sleeps when nothing comes: a loop of processEvents calls would spin and
        // count as the app's CPU.
        const auto spin = [&](std::chrono::milliseconds duration) {
            QEventLoop loop;
            QTimer sample;
            QObject::connect(&sample, &QTimer::timeout, [&] {
                for (const auto& client : clients)
                    // The event stream is one request; the rest are session reads.
                    mostReadsInFlight = std::max(mostReadsInFlight, client->requestsInFlight() - 1);
            });
            sample.start(10);
            QTimer::singleShot(duration, &loop, &QEventLoop::quit);
            loop.exec();
        };
        // Bound and streaming, and with the budgets past each pane's first burst of work: the
        // figure is what endless streams cost, not how fast a burst is spent.
        spin(4s);
        const auto allOverdrawn = [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& client) { return client->workBudget().overdrafts() > 0; });
        };
        for (int i = 0; i < 30 && state.range(2) == 1 && !allOverdrawn(); ++i)
            spin(1s);
        const auto reads = [&] {
            int count = 0;
            servers.run([&] {
                for (std::size_t i = 0; i < servers.servers.size(); ++i)
                    count += servers.servers[i]->requestsFor("/session/" + ids[i]);
            });
            return count;
        };
        const auto frames = [&] {
            qint64 count = 0;
            for (const auto& client : clients)
                count += client->eventWork().frames;
            return count;
        };
        const auto overdrafts = [&] {
            qint64 count = 0;
            for (const auto& client : clients)
                count += client->workBudget().overdrafts();
            return count;
        };
        mostReadsInFlight = 0;
        const qint64 overdraftsBefore = overdrafts();
        const int readsBefore = reads();
        const qint64 framesBefore = frames();
        const double cpuBefore = processCpuSeconds() - servers.cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(10s);
        const double elapsed = double(wall.elapsed()) / 1000.0;
        appCpu = 100.0 * (processCpuSeconds() - servers.cpuSeconds() - cpuBefore) / elapsed;
        readsPerPaneSecond = double(reads() - readsBefore) / elapsed / panes;
        framesPerPaneSecond = double(frames() - framesBefore) / elapsed / panes;
        overdraftsPerPaneSecond = double(overdrafts() - overdraftsBefore) / elapsed / panes;
        for (const auto& provider : providers)
            provider->stop();
        providers.clear();
        clients.clear();
        spin(200ms);
    }
    state.counters["panes"] = panes;
    state.counters["app_cpu_percent"] = appCpu;
    state.counters["session_reads_per_pane_s"] = readsPerPaneSecond;
    state.counters["events_per_pane_s"] = framesPerPaneSecond;
    state.counters["most_reads_in_flight"] = mostReadsInFlight;
    state.counters["budget"] = double(state.range(2));
    state.counters["overdrafts_per_pane_s"] = overdraftsPerPaneSecond;
}
BENCHMARK(BM_OpenCodeEventLoad)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({8, 0, 0})
    ->Args({8, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({8, 1, 0})
    ->Args({8, 1, 1})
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
