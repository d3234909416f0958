// The real app (offscreen, private HOME and XDG folders) restoring 20 shell panes and one
// agent pane, run twice in one go: once with the 20 shells quiet at their prompt, once with
// each printing as fast as it can (`yes` with colours, for at most ZENQUIL_BENCH_FLOOD_SECS,
// 120 s by default). Meanwhile an Agent Control client on loopback sends `tools/list` at 100
// requests per second (open loop: latency counts from the moment a request was due, at most 4
// in flight, the per-credential limit) for ZENQUIL_BENCH_SECS (10 by default). Then SIGTERM,
// timed until the process has exited.
//
// Reports, as flood over quiet: Agent Control p50 and p99, errors, resident memory at the end
// of the load and at its peak, and the time from SIGTERM to exit; and whether the session
// file survived each quit.
//
// The agent pane's tool is a stand-in `claude` on the private PATH that writes out the
// credential and endpoint the app hands it, then sleeps.

#include "AppBenchHome.h"
#include "BenchProbeSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace {

using namespace zenquil;
using bench::Endpoint;
using bench::envInt;
using bench::percentile;
using bench::readEndpoint;
using bench::statusKiB;

constexpr int kShellPanes = 20;

// The shell panes flood or stay at their prompt; the agent pane's tool is the stand-in.
struct BenchHome : bench::AppBenchHome {
    QProcessEnvironment floodEnvironment(bool flood) const
    {
        QProcessEnvironment env = environment("offscreen");
        env.insert("PATH", path("bin") + ":/usr/bin:/bin");
        // dash reads it when interactive.
        env.insert("ENV", path("panerc"));
        env.insert("BENCH_FLOOD", flood ? "1" : "0");
        env.insert("BENCH_FLOOD_SECS", QString::number(envInt("ZENQUIL_BENCH_FLOOD_SECS", 120)));
        return env;
    }

    bool prepare()
    {
        for (const char* folder : {"bin", "agent"})
            QDir().mkpath(path(folder));
        const QByteArray rc = "if [ \"$BENCH_FLOOD\" = 1 ]; then case \"$PWD\" in */panes/*)\n"
                              "  exec timeout \"$BENCH_FLOOD_SECS\" yes \"$(printf '\\033[1;32mflood\\033[0m a line "
                              "of output \\033[33mwith colours\\033[0m and some text 0123456789')\" ;;\n"
                              "esac; fi\n";
        // The credential and endpoint, written whole once known.
        const QByteArray claude = "#!/bin/sh\n"
                                  "printf '%s\\n' \"$ZENQUIL_MCP_TOKEN\" \"$@\" > \"$HOME/agent.tmp\"\n"
                                  "mv \"$HOME/agent.tmp\" \"$HOME/agent.txt\"\n"
                                  "exec sleep 100000\n";
        if (!writeFile("panerc", rc) || !writeFile("bin/claude", claude))
            return false;
        return QFile::setPermissions(path("bin/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool writeBenchSession() const
    {
        QFile::remove(path("home/agent.txt"));
        QList<PersistedPane> panes;
        for (int i = 0; i < kShellPanes; ++i)
            panes.append(shellPane("shell-" + QString::number(i), "panes/p" + QString::number(i)));
        PersistedPane agent;
        agent.id = QUuid::createUuid();
        agent.name = "agent";
        agent.harness = Harness::Claude;
        agent.worktreeDirectory = path("agent");
        agent.agentControlInjectionEnabled = true;
        panes.append(agent);
        return writeSession(panes);
    }

    // The session file as the quit left it: the tab and its agent pane (plain shells are
    // never stored).
    bool sessionSurvived() const
    {
        QFile in(sessionFile());
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const auto session = PersistedSession::decode(in.readAll());
        return session && session->tabs.size() == 1 && session->tabs[0].panes.size() == 1 &&
               session->tabs[0].panes[0].name == "agent";
    }
};

// Open-loop JSON-RPC over the Agent Control endpoint.
class LoadClient {
public:
    explicit LoadClient(Endpoint endpoint)
        : endpoint_(std::move(endpoint))
    {
    }

    QNetworkRequest request() const
    {
        QNetworkRequest r(endpoint_.url);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        r.setRawHeader("Accept", "application/json, text/event-stream");
        r.setRawHeader("Authorization", "Bearer " + endpoint_.token.toUtf8());
        r.setRawHeader("MCP-Protocol-Version", "2025-06-18");
        if (!session_.isEmpty())
            r.setRawHeader("mcp-session-id", session_);
        r.setTransferTimeout(10000);
        return r;
    }

    // Blocks in a local loop; false when the endpoint does not answer.
    bool initialize()
    {
        QEventLoop loop;
        QNetworkReply* reply = manager_.post(
            request(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                       R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        session_ = reply->rawHeader("mcp-session-id");
        const bool ok = reply->error() == QNetworkReply::NoError && !session_.isEmpty();
        reply->deleteLater();
        if (!ok)
            return false;
        QNetworkReply* note = manager_.post(request(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        QObject::connect(note, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        note->deleteLater();
        return true;
    }

    struct Result {
        std::vector<double> latenciesMs;
        int errors = 0;
        int due = 0;
    };

    Result run(int seconds, int perSecond)
    {
        Result result;
        QElapsedTimer clock;
        clock.start();
        const qint64 intervalNs = 1000000000LL / perSecond;
        const int total = seconds * perSecond;
        std::deque<qint64> waiting; // due times of requests not sent yet
        int inFlight = 0;
        int finished = 0;
        qint64 nextId = 100;
        QEventLoop loop;
        auto send = [&] {
            while (inFlight < 4 && !waiting.empty()) {
                const qint64 due = waiting.front();
                waiting.pop_front();
                ++inFlight;
                const QByteArray body = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(nextId++) +
                                        R"(,"method":"tools/list","params":{}})";
                QNetworkReply* reply = manager_.post(request(), body);
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, due] {
                    --inFlight;
                    ++finished;
                    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    const QByteArray answer = reply->readAll();
                    if (reply->error() != QNetworkReply::NoError || status != 200 || !answer.contains("\"tools\""))
                        ++result.errors;
                    else
                        result.latenciesMs.push_back(double(clock.nsecsElapsed() - due) / 1e6);
                    reply->deleteLater();
                    if (finished == total)
                        loop.quit();
                });
            }
        };
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            while (result.due < total && clock.nsecsElapsed() >= qint64(result.due) * intervalNs) {
                waiting.push_back(qint64(result.due) * intervalNs);
                ++result.due;
            }
            send();
        });
        ticker.start();
        // Requests still unanswered 10 s after the last one was due count as errors.
        QTimer::singleShot((seconds + 10) * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        result.errors += total - finished;
        return result;
    }

private:
    Endpoint endpoint_;
    QByteArray session_;
    QNetworkAccessManager manager_;
};

struct RunResult {
    double p50 = -1;
    double p99 = -1;
    int errors = 0;
    int due = 0;
    double rssMiB = -1;
    double peakRssMiB = -1;
    double quitMs = -1;
    bool sessionSurvived = false;
    QString failure;
};

RunResult runOnce(BenchHome& home, bool flood, int seconds)
{
    RunResult out;
    if (!home.writeBenchSession()) {
        out.failure = "could not write the session file";
        return out;
    }
    QProcess app;
    app.setProcessEnvironment(home.floodEnvironment(flood));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(home.path(flood ? "flood.log" : "quiet.log"));
    // ZENQUIL_BENCH_APP: another build of the app, for a comparison.
    const QString program = qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP") ? qEnvironmentVariable("ZENQUIL_BENCH_APP")
                                                                          : QCoreApplication::applicationDirPath() + "/zenquil";
    app.start(program, {});
    if (!app.waitForStarted(10000)) {
        out.failure = "the app did not start";
        return out;
    }
    const qint64 pid = app.processId();
    std::optional<Endpoint> endpoint;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && app.state() == QProcess::Running && !(endpoint = readEndpoint(home.path("home/agent.txt"))))
        app.waitForFinished(100);
    if (!endpoint) {
        out.failure = "the agent pane never got its Agent Control credential";
    } else {
        // The shells have started (and the floods are going) before the load begins.
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
        LoadClient client(*endpoint);
        if (!client.initialize()) {
            out.failure = "the Agent Control endpoint did not answer initialize";
        } else {
            const LoadClient::Result load = client.run(seconds, 100);
            out.p50 = percentile(load.latenciesMs, 0.50);
            out.p99 = percentile(load.latenciesMs, 0.99);
            out.errors = load.errors;
            out.due = load.due;
            out.rssMiB = double(statusKiB(pid, "VmRSS:")) / 1024.0;
            out.peakRssMiB = double(statusKiB(pid, "VmHWM:")) / 1024.0;
        }
    }
    QElapsedTimer quit;
    quit.start();
    ::kill(pid_t(pid), SIGTERM);
    if (app.waitForFinished(60000)) {
        out.quitMs = double(quit.nsecsElapsed()) / 1e6;
    } else {
        app.kill();
        app.waitForFinished(5000);
    }
    out.sessionSurvived = home.sessionSurvived();
    return out;
}

void BM_TerminalFloodBesideAgentControl(benchmark::State& state)
{
    const int seconds = envInt("ZENQUIL_BENCH_SECS", 10);
    BenchHome home;
    if (!home.prepare()) {
        state.SkipWithError("could not prepare the private home");
        return;
    }
    RunResult quiet;
    RunResult flood;
    for (auto _ : state) {
        quiet = runOnce(home, false, seconds);
        flood = runOnce(home, true, seconds);
        state.SetIterationTime(std::max(0.0, flood.quitMs) / 1e3);
    }
    for (const auto& [name, r] : {std::pair("quiet", &quiet), std::pair("flood", &flood)}) {
        std::printf("%s: p50 %.2f ms, p99 %.2f ms, errors %d of %d, RSS %.1f MiB (peak %.1f), SIGTERM to exit %.0f ms, "
                    "session file %s%s%s\n",
                    name, r->p50, r->p99, r->errors, r->due, r->rssMiB, r->peakRssMiB, r->quitMs,
                    r->sessionSurvived ? "kept" : "LOST", r->failure.isEmpty() ? "" : ", failed: ",
                    qPrintable(r->failure));
    }
    if (!quiet.failure.isEmpty() || !flood.failure.isEmpty()) {
        state.SkipWithError("a run failed (see above)");
        return;
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : -1; };
    state.counters["p50_ratio"] = ratio(flood.p50, quiet.p50);
    state.counters["p99_ratio"] = ratio(flood.p99, quiet.p99);
    state.counters["rss_ratio"] = ratio(flood.rssMiB, quiet.rssMiB);
    state.counters["peak_rss_ratio"] = ratio(flood.peakRssMiB, quiet.peakRssMiB);
    state.counters["flood_errors"] = flood.errors;
    state.counters["quit_flood_ms"] = flood.quitMs;
    state.counters["quit_quiet_ms"] = quiet.quitMs;
    std::printf("flood/quiet: p50 %.2fx, p99 %.2fx (goal <= 2x), RSS %.2fx (goal <= 1.5x), peak RSS %.2fx; "
                "SIGTERM to exit under flood %.0f ms (goal <= 2000), quiet %.0f ms\n",
                ratio(flood.p50, quiet.p50), ratio(flood.p99, quiet.p99), ratio(flood.rssMiB, quiet.rssMiB),
                ratio(flood.peakRssMiB, quiet.peakRssMiB), flood.quitMs, quiet.quitMs);
}
BENCHMARK(BM_TerminalFloodBesideAgentControl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
