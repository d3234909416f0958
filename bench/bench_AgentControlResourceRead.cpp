// resources/read of the workspace through the real Agent Control endpoint, against the
// reference server built on the official MCP SDK, in one run with the same load script:
// one session, 4 connections (the per-credential in-flight limit), a distinct id per request.
// tools/list likewise, against the SDK's low-level server listing the very same tools (our
// tools/list result, written to a file it reads).
//
// Needs node with the pinned SDK under build/peers (scripts/install-deps.sh), wrk, and the
// reference folder (ZENQUIL_MCP_REF_DIR, else shared/perf/mcp-ref beside the checkout).
// The two servers take turns, ZENQUIL_BENCH_ROUNDS times each (3 by default), so a drift of
// the machine during the run weighs on both alike; ZENQUIL_BENCH_SECS sets each load's
// length (5 s by default). Requests per second are the means over the rounds, p99 the worst
// round's.

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include "AgentControlBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

using namespace zenquil;

struct LoadResult {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double non2xx = 0;
    QString output;
};

// Runs until the process ends, serving the event loop meanwhile: the endpoint's requests hop
// to this thread.
bool runToEnd(QProcess& process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return process.state() == QProcess::NotRunning;
}

double milliseconds(const QString& value, const QString& unit)
{
    const double v = value.toDouble();
    if (unit == "us")
        return v / 1000.0;
    if (unit == "s")
        return v * 1000.0;
    return v;
}

std::optional<LoadResult> load(const QString& script, const QString& method, const QString& url, const QString& token,
                               int seconds)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("METHOD", method);
    env.insert("CONNS", "4");
    env.insert("SECS", QString::number(seconds));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{script, url};
    if (!token.isEmpty())
        arguments << token;
    process.start("bash", arguments);
    if (!process.waitForStarted(5000) || !runToEnd(process, (seconds + 30) * 1000))
        return std::nullopt;
    LoadResult result;
    result.output = QString::fromUtf8(process.readAll());
    const auto rps = QRegularExpression(R"(Requests/sec:\s+([0-9.]+))").match(result.output);
    const auto p99 = QRegularExpression(R"(\s99%\s+([0-9.]+)(us|ms|s)\b)").match(result.output);
    if (!rps.hasMatch() || !p99.hasMatch())
        return std::nullopt;
    result.requestsPerSecond = rps.captured(1).toDouble();
    result.p99Ms = milliseconds(p99.captured(1), p99.captured(2));
    if (const auto bad = QRegularExpression(R"(Non-2xx or 3xx responses:\s+(\d+))").match(result.output); bad.hasMatch())
        result.non2xx = bad.captured(1).toDouble();
    return result;
}

QString referenceDir()
{
    if (const QString dir = qEnvironmentVariable("ZENQUIL_MCP_REF_DIR"); !dir.isEmpty())
        return dir;
    for (const char* relative : {"/../shared/perf/mcp-ref", "/../../shared/perf/mcp-ref"}) {
        const QString dir = QDir::cleanPath(QStringLiteral(ZENQUIL_SOURCE_DIR) + relative);
        if (QFile::exists(dir + "/load.sh"))
            return dir;
    }
    return {};
}

// The reference load.sh as both runs use it, with two faults mended in a copy:
// - its bearer-token line sits in a here-document inside ${tok:+...}, where bash drops the
//   double quotes, so the generated Lua does not parse and wrk sends no token at all; the
//   copy builds that line outside the here-document;
// - each of wrk's two threads counts request ids from 1 in its own Lua state, so ids repeat
//   across threads (Agent Control answers a repeated in-flight id with 409); the copy starts
//   each thread's count in a range of its own.
QString loadScript(const QString& dir, const QTemporaryDir& scratch)
{
    QFile original(dir + "/load.sh");
    if (!original.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(original.readAll());
    const QString broken = QStringLiteral(R"(${tok:+wrk.headers["Authorization"] = "Bearer $tok"})");
    if (text.contains(broken)) {
        text.replace(broken, QStringLiteral("$authline"));
        text.replace(QStringLiteral("lua=$(mktemp"),
                     QStringLiteral(R"(authline=; [ -n "$tok" ] && authline="wrk.headers[\"Authorization\"] = \"Bearer $tok\"")"
                                    "\nlua=$(mktemp"));
    }
    const QString counter = QStringLiteral("local n = 0\n");
    if (text.contains(counter) && text.count(QStringLiteral("'{\"jsonrpc\":\"2.0\",\"id\":' .. n ..")) == 2) {
        text.replace(counter, QStringLiteral("local threads = 0\n"
                                             "function setup(thread) thread:set(\"base\", threads * 1000000000); "
                                             "threads = threads + 1 end\n"
                                             "local n = 0\n"));
        text.replace(QStringLiteral("'{\"jsonrpc\":\"2.0\",\"id\":' .. n .."),
                     QStringLiteral("'{\"jsonrpc\":\"2.0\",\"id\":' .. (base or 0) + n .."));
    }
    // tools/list, which the script does not know: a branch of its own before the others.
    const QString branch = QStringLiteral("  if \"${METHOD:-tools/call}\" == \"resources/read\" then\n");
    if (text.count(branch) == 1 && text.contains(QStringLiteral("(base + n)"))) {
        text.replace(branch, QStringLiteral("  if \"${METHOD:-tools/call}\" == \"tools/list\" then\n"
                                            "    return wrk.format(nil, nil, nil, '{\"jsonrpc\":\"2.0\",\"id\":' .. "
                                            "(base + n) .. ',\"method\":\"tools/list\",\"params\":{}}')\n"
                                            "  end\n") +
                                 branch);
    }
    const QString path = scratch.filePath("load.sh");
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text.toUtf8()) < 0)
        return {};
    return path;
}

// The SDK's low-level server with one handler, tools/list, answering the tools of the file
// named on its command line; its HTTP side is the reference server's.
const char* const kToolsReference = R"js(import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

const tools = JSON.parse(readFileSync(process.argv[2], 'utf8')).tools;
const transports = new Map();
function newServer() {
  const s = new Server({ name: 'ref', version: '1.0' }, { capabilities: { tools: {} } });
  s.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  return s;
}
const httpServer = http.createServer(async (req, res) => {
  const chunks = []; for await (const c of req) chunks.push(c);
  const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString()) : undefined;
  const sid = req.headers['mcp-session-id'];
  let transport = sid ? transports.get(sid) : undefined;
  if (!transport) {
    transport = new StreamableHTTPServerTransport({ sessionIdGenerator: () => randomUUID(), onsessioninitialized: (id) => transports.set(id, transport) });
    await newServer().connect(transport);
  }
  await transport.handleRequest(req, res, body);
});
httpServer.listen(0, '127.0.0.1', () => console.log(`port=${httpServer.address().port}`));
)js";

// A reference server, started from a copy beside the pinned SDK so node resolves it: the
// reference folder's server.mjs, or the given script text with its arguments.
struct ReferenceServer {
    QProcess process;
    int port = 0;

    QString start(const QString& dir, const char* script = nullptr, const QStringList& arguments = {})
    {
        const QString peers = QStringLiteral(ZENQUIL_PEERS_DIR);
        if (!QFile::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
            return "the MCP SDK is not installed under " + peers + " (run scripts/install-deps.sh)";
        const QString copy = peers + (script ? "/mcp-ref-tools-server.mjs" : "/mcp-ref-server.mjs");
        QFile::remove(copy);
        if (script) {
            QFile file(copy);
            if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0)
                return "cannot write the reference server";
        } else if (!QFile::copy(dir + "/server.mjs", copy)) {
            return "cannot copy the reference server";
        }
        process.setWorkingDirectory(peers);
        process.start("node", QStringList{copy} + arguments);
        if (!process.waitForStarted(5000))
            return "node does not start";
        for (int i = 0; i < 100 && port == 0; ++i) {
            process.waitForReadyRead(100);
            const auto match = QRegularExpression(R"(port=(\d+))").match(QString::fromUtf8(process.peek(4096)));
            if (match.hasMatch())
                port = match.captured(1).toInt();
        }
        return port > 0 ? QString() : "the reference server printed no port: " + QString::fromUtf8(process.readAll());
    }
    ~ReferenceServer()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};

QCoro::Task<QString> readLater(AgentControlResourceRouter& router, AgentControlSource source)
{
    co_return co_await router.read(QStringLiteral("zenquil://workspace"), source, CancelToken());
}

// The router's own share of a read: parse, scope, snapshot, encoding and span, in process.
void BM_RouterReadWorkspace(benchmark::State& state)
{
    AppSettings settings;
    AppState appState;
    const QList<std::shared_ptr<Tab>> tabs = bench::buildWorkspace(appState);
    AgentControlResourceRouter router(appState, settings, std::make_shared<bench::NoSettingsWriter>(), TracingService::shared());
    const std::shared_ptr<Pane> pane = tabs.first()->panes().first();
    const AgentControlSource source{pane->id(), pane->name(), tabs.first()->id(), tabs.first()->name(),
                                    AgentControlScope::Global};
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString text = QCoro::waitFor(readLater(router, source));
        bytes = text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["document_chars"] = double(bytes);
}

// The tool list the endpoint answers, as its result's JSON.
QByteArray toolListJson(const AgentControlRouter& router)
{
    JsonWriter writer;
    AgentControlToolDefinition::writeToolList(writer, router.tools());
    return writer.take();
}

// The router the application runs with: the diagnostics tools, then the mutation tools.
std::shared_ptr<AgentControlResourceRouter> benchRouter(AppState& appState, AppSettings& settings, TracingService& tracing)
{
    return std::make_shared<AgentControlResourceRouter>(appState, settings, std::make_shared<bench::NoSettingsWriter>(),
                                                        tracing,
                                                        std::make_unique<AgentControlDiagnosticsRouter>(appState, settings));
}

// The load of `method` on Agent Control and on the reference, round by round in turns.
void compareWithReference(benchmark::State& state, const QString& method, bool toolsReference)
{
    const int seconds = qEnvironmentVariableIsSet("ZENQUIL_BENCH_SECS") ? qEnvironmentVariableIntValue("ZENQUIL_BENCH_SECS") : 5;
    const int rounds =
        qEnvironmentVariableIsSet("ZENQUIL_BENCH_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("ZENQUIL_BENCH_ROUNDS")) : 3;
    const QString dir = referenceDir();
    if (dir.isEmpty()) {
        state.SkipWithError("reference folder shared/perf/mcp-ref not found (set ZENQUIL_MCP_REF_DIR)");
        return;
    }
    if (QStandardPaths::findExecutable("wrk").isEmpty()) {
        state.SkipWithError("wrk is not installed (scripts/install-deps.sh)");
        return;
    }

    AppSettings settings;
    AppState appState;
    const QList<std::shared_ptr<Tab>> tabs = bench::buildWorkspace(appState);

    TracingService& tracing = TracingService::shared();
    const AgentControlLimits& limits = AgentControlLimits::defaults();
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    auto http = std::make_shared<AgentControlHTTPApplication>(store, limits, nullptr, tracing);
    AgentControlService service(store, limits, http, tracing);
    service.setRouterFactory([&tracing, toolsReference](AppState& s, AppSettings& a) -> std::shared_ptr<AgentControlRouter> {
        if (toolsReference)
            return benchRouter(s, a, tracing);
        return std::make_shared<AgentControlResourceRouter>(s, a, std::make_shared<bench::NoSettingsWriter>(), tracing);
    });
    QCoro::waitFor(service.configure(appState, settings));
    QCoro::waitFor(service.start());
    if (service.state().kind != AgentControlServerState::Kind::Ready) {
        state.SkipWithError("Agent Control did not start");
        return;
    }
    const std::shared_ptr<Pane> caller = tabs.first()->panes().first();
    const QString token = service
                              .registerCredential({caller->id(), caller->name(), tabs.first()->id(),
                                                   tabs.first()->name(), AgentControlScope::Global})
                              .bearerToken;

    QTemporaryDir scratch;
    ReferenceServer reference;
    QString problem;
    if (toolsReference) {
        const QByteArray list = toolListJson(*benchRouter(appState, settings, tracing));
        state.counters["list_bytes"] = double(list.size());
        QFile file(scratch.filePath("tools.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
            state.SkipWithError("cannot write the tool list for the reference");
            return;
        }
        file.close();
        problem = reference.start(dir, kToolsReference, {file.fileName()});
    } else {
        problem = reference.start(dir);
    }
    if (!problem.isEmpty()) {
        state.SkipWithError(qPrintable(problem));
        return;
    }
    const QString script = loadScript(dir, scratch);
    if (script.isEmpty()) {
        state.SkipWithError("cannot read the reference load.sh");
        return;
    }
    if (QFile copy(script); method == QLatin1String("tools/list")
                            && (!copy.open(QIODevice::ReadOnly) || !copy.readAll().contains("== \"tools/list\" then"))) {
        state.SkipWithError("the reference load.sh changed: no tools/list branch could be added");
        return;
    }

    QList<LoadResult> refRounds;
    QList<LoadResult> ourRounds;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const std::optional<LoadResult> ref =
                load(script, method, QString("http://127.0.0.1:%1/mcp").arg(reference.port), {}, seconds);
            const std::optional<LoadResult> ours = load(script, method, service.endpoint()->toString(), token, seconds);
            if (!ref || !ours) {
                QCoro::waitFor(service.stop());
                state.SkipWithError(!ref ? "the reference load gave no summary" : "the Agent Control load gave no summary");
                return;
            }
            refRounds.append(*ref);
            ourRounds.append(*ours);
        }
    }
    QCoro::waitFor(service.stop());
    const auto summary = [](const QList<LoadResult>& results) {
        LoadResult total;
        for (const LoadResult& result : results) {
            total.requestsPerSecond += result.requestsPerSecond / double(results.size());
            total.p99Ms = std::max(total.p99Ms, result.p99Ms);
            total.non2xx += result.non2xx;
        }
        return total;
    };
    const LoadResult ref = summary(refRounds);
    const LoadResult ours = summary(ourRounds);
    if (ours.non2xx > 0 || ref.non2xx > 0)
        state.SkipWithError("non-2xx answers during the load");
    double worstRatio = 0;
    for (qsizetype i = 0; i < ourRounds.size(); ++i) {
        const double ratio = ourRounds[i].requestsPerSecond / refRounds[i].requestsPerSecond;
        worstRatio = i == 0 ? ratio : std::min(worstRatio, ratio);
    }
    state.counters["ours_rps"] = ours.requestsPerSecond;
    state.counters["ref_rps"] = ref.requestsPerSecond;
    state.counters["ratio"] = ours.requestsPerSecond / ref.requestsPerSecond;
    state.counters["worst_round_ratio"] = worstRatio;
    state.counters["ours_p99_ms"] = ours.p99Ms;
    state.counters["ref_p99_ms"] = ref.p99Ms;
    for (qsizetype i = 0; i < ourRounds.size(); ++i) {
        std::fprintf(stderr, "--- round %lld: reference ---\n%s\n--- round %lld: Agent Control ---\n%s\n",
                     static_cast<long long>(i + 1), qPrintable(refRounds[i].output), static_cast<long long>(i + 1),
                     qPrintable(ourRounds[i].output));
    }
}

void BM_ResourcesReadWorkspaceAgainstReference(benchmark::State& state)
{
    compareWithReference(state, QStringLiteral("resources/read"), false);
}

void BM_ToolsListAgainstReference(benchmark::State& state)
{
    compareWithReference(state, QStringLiteral("tools/list"), true);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::PrivateBenchHome home;

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("AgentControl/RouterReadWorkspace", BM_RouterReadWorkspace)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AgentControl/ResourcesReadWorkspaceAgainstReference",
                                 BM_ResourcesReadWorkspaceAgainstReference)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("AgentControl/ToolsListAgainstReference", BM_ToolsListAgainstReference)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
