// The first tools/list of a pane's fresh connection to the real Agent Control endpoint, beside
// each kind of local client without a token that wants more places than the server has, and
// on the same server with nobody else, in one run. A fresh connection is timed from its connect
// to the last byte of its answer, so a connection the server leaves unaccepted (a SYN the full
// listen queue drops, tried again by the kernel a second later) shows. Reports the p99 of each
// row (and its p50), the quiet server's beside it and their ratio. The goal is a p99 of 300 ms or less in
// every row, whatever the load of the machine, and 50 ms or less beside 16 threads opening
// connections as fast as they can. Each row also reports the longest accept queue the
// listener had (sampled from /proc/net/tcp, as `ss -lnt` shows it) against its backlog, and
// how often the kernel found a listen queue full meanwhile (TcpExtListenOverflows, counted
// for the whole machine); the goal there is a queue that is never full.
//
// ZENQUIL_BENCH_SAMPLES sets the fresh connections per row (300 by default).

#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include "AgentControlBenchSupport.h"
#include "support/RenewingConnectionHolder.h"
#include "support/TokenlessClientMix.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace zenquil;
using Clock = std::chrono::steady_clock;
using zenquil::testing::RenewingConnectionHolder;
using zenquil::testing::TokenlessClients;

// Every fresh connection gets this long for its answer; past it the sample counts as this long.
constexpr auto kGiveUp = std::chrono::seconds(20);

// One fresh connection: connect, one request, the whole chunked answer; nothing when it failed
// or took past kGiveUp.
std::optional<QByteArray> exchange(quint16 port, const QByteArray& request)
{
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const auto fail = [fd] {
        ::close(fd);
        return std::optional<QByteArray>();
    };
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail();
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return fail();
    QByteArray answer;
    char buffer[65536];
    while (!answer.endsWith("\r\n0\r\n\r\n")) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + kGiveUp - Clock::now());
        pollfd polled{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&polled, 1, int(left.count())) <= 0)
            return fail();
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return fail();
        answer.append(buffer, got);
    }
    ::close(fd);
    return answer;
}

// A fresh connection's tools/list, in milliseconds from its connect to its answer's end.
std::optional<double> freshToolsList(quint16 port, const QByteArray& request)
{
    const auto start = Clock::now();
    const std::optional<QByteArray> answer = exchange(port, request);
    if (!answer || !answer->startsWith("HTTP/1.1 200") || !answer->contains("\"tools\""))
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Samples {
    std::vector<double> ms;
    int failed = 0;

    double p50() const { return at(0.5); }
    double p99() const { return at(0.99); }
    double at(double share) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * share))];
    }
};

// Runs the work on a thread of its own while this thread serves the event loop: the
// endpoint's requests hop to it.
void runBeside(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

Samples measure(quint16 port, const QByteArray& request, int count)
{
    Samples samples;
    runBeside([&] {
        for (int i = 0; i < count; ++i) {
            if (const std::optional<double> ms = freshToolsList(port, request))
                samples.ms.push_back(*ms);
            else
                ++samples.failed;
        }
    });
    return samples;
}

// The accept queue of the listener on 127.0.0.1 at the port, as /proc/net/tcp tells it for a
// listening socket (its rx_queue); -1 when it is not found.
int acceptQueue(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1] == local && fields[3] == "0A")
            return int(fields[4].split(':').value(1).toInt(nullptr, 16));
    }
    return -1;
}

// The machine's count of connections dropped at a full listen queue.
long listenOverflows()
{
    QFile netstat(QStringLiteral("/proc/net/netstat"));
    if (!netstat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("ListenOverflows");
        return at > 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

// Samples the listener's accept queue every millisecond while it lives; the longest seen.
class QueueWatch {
public:
    explicit QueueWatch(quint16 port)
        : overflowsBefore_(listenOverflows())
        , thread_([this, port] {
            while (!stop_) {
                longest_ = std::max(longest_.load(), acceptQueue(port));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~QueueWatch() { finish(); }
    void finish()
    {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            overflows_ = listenOverflows() - overflowsBefore_;
        }
    }
    int longest() const { return longest_.load(); }
    long overflows() const { return overflows_; }

private:
    long overflowsBefore_;
    long overflows_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> longest_{-1};
    std::thread thread_;
};

// The holders of one row: each a thread of its own.
using Holders = std::vector<std::unique_ptr<RenewingConnectionHolder>>;
using Row = std::function<Holders(quint16 port, int many)>;

Holders one(quint16 port, QList<RenewingConnectionHolder::Kind> kinds, long rate = RenewingConnectionHolder::kRenewalsPerSecond)
{
    Holders holders;
    holders.push_back(std::make_unique<RenewingConnectionHolder>(port, std::move(kinds), std::chrono::minutes(10), rate));
    return holders;
}

struct Endpoint {
    AppSettings settings;
    AppState appState;
    QList<std::shared_ptr<Tab>> tabs = bench::buildWorkspace(appState);
    TracingService& tracing = TracingService::shared();
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(tracing);
    std::shared_ptr<AgentControlHTTPApplication> http =
        std::make_shared<AgentControlHTTPApplication>(store, AgentControlLimits::defaults(), nullptr, tracing);
    AgentControlService service{store, AgentControlLimits::defaults(), http, tracing};
    quint16 port = 0;
    QByteArray request; // a tools/list of a session opened beforehand

    bool start()
    {
        service.setRouterFactory([this](AppState& s, AppSettings& a) -> std::shared_ptr<AgentControlRouter> {
            return std::make_shared<AgentControlResourceRouter>(s, a, std::make_shared<bench::NoSettingsWriter>(), tracing);
        });
        QCoro::waitFor(service.configure(appState, settings));
        QCoro::waitFor(service.start());
        if (service.state().kind != AgentControlServerState::Kind::Ready || !service.endpoint())
            return false;
        port = quint16(service.endpoint()->port());
        const std::shared_ptr<Pane> caller = tabs.first()->panes().first();
        const QByteArray token = service
                                     .registerCredential({caller->id(), caller->name(), tabs.first()->id(),
                                                          tabs.first()->name(), AgentControlScope::Global})
                                     .bearerToken.toUtf8();
        const QByteArray head = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\nAuthorization: Bearer " + token +
                                "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                                "MCP-Protocol-Version: 2025-06-18\r\n";
        const QByteArray initialize =
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
            R"("clientInfo":{"name":"bench","version":"1"}}})";
        const QByteArray session = openSession(head, initialize);
        if (session.isEmpty())
            return false;
        const QByteArray list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})";
        request = "POST /mcp HTTP/1.1\r\n" + head + "MCP-Session-Id: " + session +
                  "\r\nContent-Length: " + QByteArray::number(list.size()) + "\r\n\r\n" + list;
        return true;
    }

    QByteArray openSession(const QByteArray& head, const QByteArray& body)
    {
        std::optional<QByteArray> answer;
        runBeside([&] {
            answer = exchange(port, "POST /mcp HTTP/1.1\r\n" + head + "Content-Length: " + QByteArray::number(body.size()) +
                                        "\r\n\r\n" + body);
        });
        for (const QByteArray& line : answer.value_or(QByteArray()).split('\n')) {
            if (line.toLower().startsWith("mcp-session-id:"))
                return line.mid(int(sizeof "mcp-session-id:") - 1).trimmed();
        }
        return {};
    }
};

void BM_FreshToolsListBeside(benchmark::State& state, Row row)
{
    const int count = qEnvironmentVariableIsSet("ZENQUIL_BENCH_SAMPLES")
                          ? std::max(1, qEnvironmentVariableIntValue("ZENQUIL_BENCH_SAMPLES"))
                          : 300;
    Endpoint endpoint;
    if (!endpoint.start()) {
        state.SkipWithError("Agent Control did not start or opened no session");
        return;
    }
    // One and a half times the cap on open connections, fixed so that runs of other caps compare.
    const int many = 384;
    Samples quiet;
    Samples loaded;
    for (auto _ : state) {
        quiet = measure(endpoint.port, endpoint.request, count);
        {
            Holders holders = row(endpoint.port, many);
            // Every holder has its connections open before the first sample.
            QEventLoop wait;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (std::all_of(holders.begin(), holders.end(), [](const auto& h) { return h->holdsAll(); }))
                    wait.quit();
            });
            poll.start(10);
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            wait.exec();
            QueueWatch queue(endpoint.port);
            loaded = measure(endpoint.port, endpoint.request, count);
            queue.finish();
            state.counters["max_accept_queue"] = queue.longest();
            state.counters["listen_backlog"] = 1024;
            state.counters["listen_overflows"] = double(queue.overflows());
            long renewals = 0;
            for (const auto& holder : holders)
                renewals += holder->renewals();
            state.counters["holder_renewals"] = double(renewals);
        }
    }
    QCoro::waitFor(endpoint.service.stop());
    state.counters["p50_ms"] = loaded.p50();
    state.counters["p99_ms"] = loaded.p99();
    state.counters["quiet_p99_ms"] = quiet.p99();
    state.counters["ratio"] = quiet.p99() > 0 ? loaded.p99() / quiet.p99() : 0;
    state.counters["failed"] = double(loaded.failed + quiet.failed);
    if (loaded.failed + quiet.failed > 0)
        state.SkipWithError("fresh requests failed");
}

} // namespace

int main(int argc, char** argv)
{
    const bench::PrivateBenchHome home;

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const auto add = [](const char* name, Row row) {
        benchmark::RegisterBenchmark(name, BM_FreshToolsListBeside, std::move(row))
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    };
    add("AgentControlAdmission/PartialHeads",
        [](quint16 port, int many) { return one(port, {TokenlessClients(port).partialHeads(many)}); });
    add("AgentControlAdmission/PartialHeadsRenewedEvery100ms", [](quint16 port, int many) {
        return one(port, {TokenlessClients(port).renewedPartialHeads(many, std::chrono::milliseconds(100))});
    });
    add("AgentControlAdmission/BodiesThatNeverCome",
        [](quint16 port, int many) { return one(port, {TokenlessClients(port).bodiesThatNeverCome(many)}); });
    add("AgentControlAdmission/IdleKeepAlivesAfterARefusal",
        [](quint16 port, int many) { return one(port, {TokenlessClients(port).idleAfterARefusal(many)}); });
    add("AgentControlAdmission/RefusalsBesideWrongTokens", [](quint16 port, int many) {
        const TokenlessClients tokenless(port);
        return one(port, {tokenless.idleAfterARefusal(many * 7 / 10), tokenless.wrongTokens(1)});
    });
    add("AgentControlAdmission/FastOpenersOn16Threads", [](quint16 port, int) {
        Holders holders;
        for (int i = 0; i < 16; ++i)
            holders.push_back(std::make_unique<RenewingConnectionHolder>(
                port, QList{TokenlessClients(port).fastOpeners(4)}, std::chrono::minutes(10), 0));
        return holders;
    });
    add("AgentControlAdmission/SeededMix", [](quint16 port, int many) {
        return one(port, TokenlessClients(port).seededMix(7, many));
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
