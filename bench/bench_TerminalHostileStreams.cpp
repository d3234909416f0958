// The real app on a private Xvfb (xcb, private HOME and XDG folders) with one shell pane at a
// chosen size running one endless hostile stream: repeats of a character, repeats of a wide
// character in insert mode, line feeds inside left/right margins over a screen of combining
// marks, a bell flood or an OSC 777 flood. A second tab, shown first, holds a stand-in
// `claude` that hands out the Agent Control credential; through it `resources/list` (answered on the GUI thread)
// is sent one at a time, 10 ms apart, first quiet, then while the stream runs.
//
// Reports per stream: the pane's size, the longest and the 99th percentile `resources/list`
// round trip quiet and under the stream, resident memory before the stream and at its peak,
// and the time from SIGTERM to exit.
//
// ZENQUIL_PROBE_STREAMS: comma-separated names (rep, insert-rep, margins, bells, osc777,
// zwj-family; all by default); ZENQUIL_PROBE_SIZES: "54x204,57x467" by default;
// ZENQUIL_PROBE_SECS: how long each stream runs (20); ZENQUIL_BENCH_WRAP: a program the app
// is run under (heaptrack, say), with its arguments separated by spaces. Needs Xvfb and xdotool.

#include "AppBenchHome.h"
#include "BenchProbeSupport.h"
#include "TerminalHostileStreams.h"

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
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace zenquil;
using bench::Endpoint;
using bench::envInt;
using bench::percentile;
using bench::readEndpoint;
using bench::statusKiB;

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

using Stream = bench::HostileStream;

struct BenchHome : bench::AppBenchHome {
    QProcessEnvironment appEnvironment(const QString& display, const QString& script) const
    {
        QProcessEnvironment env = environment("xcb");
        env.insert("DISPLAY", display);
        env.insert("PATH", path("bin") + ":/usr/bin:/bin");
        // dash reads it when interactive.
        env.insert("ENV", path("panerc"));
        env.insert("PROBE_STREAM", script);
        return env;
    }

    bool prepare()
    {
        for (const char* folder : {"bin", "agent", "stream"})
            QDir().mkpath(path(folder));
        // The stream pane reports its size until told to go, then runs the stream.
        const QByteArray rc = "case \"$PWD\" in */stream)\n"
                              "  while [ ! -e \"$HOME/go\" ]; do stty size > \"$HOME/size.tmp\";"
                              " mv \"$HOME/size.tmp\" \"$HOME/size\"; sleep 0.05; done\n"
                              "  set -- $(stty size); export ROWS=$1 COLS=$2\n"
                              "  exec sh -c \"$PROBE_STREAM\" ;;\n"
                              "esac\n";
        const QByteArray claude = "#!/bin/sh\n"
                                  "printf '%s\\n' \"$ZENQUIL_MCP_TOKEN\" \"$@\" > \"$HOME/agent.tmp\"\n"
                                  "mv \"$HOME/agent.tmp\" \"$HOME/agent.txt\"\n"
                                  "exec sleep 100000\n";
        if (!writeFile("panerc", rc) || !writeFile("bin/claude", claude) || !skipOnboarding())
            return false;
        return QFile::setPermissions(path("bin/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The stream's tab (shown) and the agent's tab.
    bool writeProbeSession() const
    {
        QFile::remove(path("home/agent.txt"));
        QFile::remove(path("home/go"));
        QFile::remove(path("home/size"));
        PersistedSession session;
        PersistedTab streamTab;
        streamTab.id = QUuid::createUuid();
        streamTab.name = "stream";
        streamTab.directory = path("stream");
        streamTab.panes = {shellPane("stream", "stream")};
        PersistedTab agentTab;
        agentTab.id = QUuid::createUuid();
        agentTab.name = "agent";
        agentTab.directory = path("agent");
        PersistedPane agent;
        agent.id = QUuid::createUuid();
        agent.name = "agent";
        agent.harness = Harness::Claude;
        agent.worktreeDirectory = path("agent");
        agent.agentControlInjectionEnabled = true;
        agentTab.panes = {agent};
        session.tabs = {streamTab, agentTab};
        // The agent's tab first: a pane's program starts once its tab is shown.
        session.activeTabIndex = 1;
        const QString file = sessionFile();
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(session.encoded()) > 0;
    }

    std::optional<std::pair<int, int>> paneSize() const
    {
        QFile in(path("home/size"));
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> parts = in.readAll().trimmed().split(' ');
        if (parts.size() != 2)
            return std::nullopt;
        return std::pair(parts[0].toInt(), parts[1].toInt());
    }
};

struct Xvfb {
    QProcess process;
    QString display;

    QString start()
    {
        for (int n = 120; n < 160; ++n) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QString(":%1").arg(n);
            process.start("Xvfb", {display, "-screen", "0", "4000x1800x24", "-nolisten", "tcp"});
            if (!process.waitForStarted(5000))
                return "Xvfb could not be started (install the xvfb package)";
            for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
                if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                    return {};
                QThread::msleep(50);
            }
            process.kill();
            process.waitForFinished(2000);
        }
        return "no X server could be started";
    }
    ~Xvfb()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
};

QString xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    tool.setProcessEnvironment(env);
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(10000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// One request at a time over the Agent Control endpoint.
class Prober {
public:
    explicit Prober(Endpoint endpoint)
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
        r.setTransferTimeout(60000);
        return r;
    }

    std::optional<QByteArray> post(const QByteArray& body, QByteArray* sessionHeader = nullptr)
    {
        QEventLoop loop;
        QNetworkReply* reply = manager_.post(request(), body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (sessionHeader)
            *sessionHeader = reply->rawHeader("mcp-session-id");
        const bool ok = reply->error() == QNetworkReply::NoError;
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        if (!ok)
            return std::nullopt;
        return answer;
    }

    bool initialize()
    {
        if (!post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{},"clientInfo":{"name":"probe","version":"1"}}})",
                  &session_)
            || session_.isEmpty())
            return false;
        return post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").has_value();
    }

    struct Result {
        std::vector<double> latenciesMs;
        int errors = 0;
        qint64 peakRssKiB = 0;
    };

    // Round trips for `ms`, sampling the app's memory between them.
    Result run(int ms, qint64 pid)
    {
        Result result;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < ms) {
            QElapsedTimer one;
            one.start();
            const QByteArray body = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(nextId_++) +
                                    R"(,"method":"resources/list","params":{}})";
            const std::optional<QByteArray> answer = post(body);
            if (!answer || !answer->contains("\"resources\""))
                ++result.errors;
            else
                result.latenciesMs.push_back(double(one.nsecsElapsed()) / 1e6);
            result.peakRssKiB = std::max(result.peakRssKiB, statusKiB(pid, "VmRSS:"));
            pause(10);
        }
        return result;
    }

private:
    Endpoint endpoint_;
    QByteArray session_;
    qint64 nextId_ = 100;
    QNetworkAccessManager manager_;
};

struct RunResult {
    std::pair<int, int> size{0, 0};
    double quietMax = -1, quietP99 = -1, streamMax = -1, streamP99 = -1;
    int errors = 0;
    double rssBeforeMiB = -1, rssPeakMiB = -1, rssEndMiB = -1;
    double quitMs = -1;
    QString failure;
};

// Resizes the window until the stream pane reports the wanted size.
bool fitPane(BenchHome& home, const QString& display, qint64 pid, int rows, int columns, std::pair<int, int>* got)
{
    QString window;
    const QDeadlineTimer found(30000);
    while (!found.hasExpired() && window.isEmpty()) {
        window = xdotool(display, {"search", "--onlyvisible", "--pid", QString::number(pid)}).section('\n', 0, 0);
        if (window.isEmpty())
            pause(100);
    }
    if (window.isEmpty())
        return false;
    // Alt+1: the stream's tab.
    xdotool(display, {"windowfocus", "--sync", window});
    xdotool(display, {"key", "--window", window, "alt+1"});
    int width = 1200, height = 800;
    // Cell sizes from two sizes the pane had; guessed at first.
    double cellW = 7, cellH = 15;
    std::optional<std::pair<int, int>> last;
    int lastWidth = 0, lastHeight = 0;
    std::pair<int, int> current{0, 0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QDeadlineTimer deadline(10000);
        std::optional<std::pair<int, int>> size;
        while (!deadline.hasExpired() && !(size = home.paneSize()))
            pause(50);
        if (!size)
            return false;
        current = *size;
        if (size->first == rows && size->second == columns)
            break;
        const auto geometry = xdotool(display, {"getwindowgeometry", window});
        const auto match = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(geometry);
        if (match.hasMatch()) {
            width = match.captured(1).toInt();
            height = match.captured(2).toInt();
        }
        if (last && last->second != size->second && lastWidth != width)
            cellW = std::abs(double(width - lastWidth) / double(size->second - last->second));
        if (last && last->first != size->first && lastHeight != height)
            cellH = std::abs(double(height - lastHeight) / double(size->first - last->first));
        last = size;
        lastWidth = width;
        lastHeight = height;
        width += int(std::lround((columns - size->second) * cellW));
        height += int(std::lround((rows - size->first) * cellH));
        xdotool(display, {"windowsize", window, QString::number(width), QString::number(height)});
        QFile::remove(home.path("home/size"));
        pause(300);
    }
    *got = current;
    return current.first == rows && current.second == columns;
}

RunResult runOnce(BenchHome& home, const QString& display, const Stream& stream, int rows, int columns, int seconds)
{
    RunResult out;
    if (!home.writeProbeSession()) {
        out.failure = "could not write the session file";
        return out;
    }
    QProcess app;
    app.setProcessEnvironment(home.appEnvironment(display, stream.script));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(home.path(QString("%1.log").arg(stream.name)));
    const QString program = qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP") ? qEnvironmentVariable("ZENQUIL_BENCH_APP")
                                                                          : QCoreApplication::applicationDirPath() + "/zenquil";
    QStringList wrap = qEnvironmentVariable("ZENQUIL_BENCH_WRAP").split(' ', Qt::SkipEmptyParts);
    if (wrap.isEmpty()) {
        app.start(program, {});
    } else {
        const QString first = wrap.takeFirst();
        app.start(first, wrap << program);
    }
    if (!app.waitForStarted(10000)) {
        out.failure = "the app did not start";
        return out;
    }
    qint64 pid = app.processId();
    std::optional<Endpoint> endpoint;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && app.state() == QProcess::Running && !(endpoint = readEndpoint(home.path("home/agent.txt"))))
        app.waitForFinished(100);
    // Under a wrapper the app is its child.
    if (!wrap.isEmpty()) {
        QProcess pgrep;
        pgrep.start("pgrep", {"-P", QString::number(pid), "-x", "zenquil"});
        pgrep.waitForFinished(5000);
        if (const qint64 child = pgrep.readAllStandardOutput().trimmed().toLongLong(); child > 0)
            pid = child;
    }
    if (!endpoint) {
        out.failure = "the agent pane never got its Agent Control credential";
    } else if (!fitPane(home, display, pid, rows, columns, &out.size)) {
        out.failure = QString("the pane could not be brought to %1x%2 (it is %3x%4)")
                          .arg(rows).arg(columns).arg(out.size.first).arg(out.size.second);
    } else {
        Prober prober(*endpoint);
        if (!prober.initialize()) {
            out.failure = "the Agent Control endpoint did not answer initialize";
        } else {
            const Prober::Result quiet = prober.run(2000, pid);
            out.rssBeforeMiB = double(statusKiB(pid, "VmRSS:")) / 1024.0;
            home.writeFile("home/go", "");
            const Prober::Result loaded = prober.run(seconds * 1000, pid);
            out.quietMax = percentile(quiet.latenciesMs, 1.0);
            out.quietP99 = percentile(quiet.latenciesMs, 0.99);
            out.streamMax = percentile(loaded.latenciesMs, 1.0);
            out.streamP99 = percentile(loaded.latenciesMs, 0.99);
            out.errors = quiet.errors + loaded.errors;
            out.rssPeakMiB = double(loaded.peakRssKiB) / 1024.0;
            out.rssEndMiB = double(statusKiB(pid, "VmRSS:")) / 1024.0;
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
    return out;
}

void BM_TerminalHostileStreamsInApp(benchmark::State& state)
{
    const int seconds = envInt("ZENQUIL_PROBE_SECS", 20);
    const QStringList wanted = qEnvironmentVariable("ZENQUIL_PROBE_STREAMS").split(',', Qt::SkipEmptyParts);
    const QStringList sizes =
        qEnvironmentVariable("ZENQUIL_PROBE_SIZES", "54x204,57x467").split(',', Qt::SkipEmptyParts);
    BenchHome home;
    Xvfb x;
    if (!home.prepare()) {
        state.SkipWithError("could not prepare the private home");
        return;
    }
    if (const QString failure = x.start(); !failure.isEmpty()) {
        state.SkipWithError(qPrintable(failure));
        return;
    }
    bool failed = false;
    for (auto _ : state) {
        for (const QString& size : sizes) {
            const int rows = size.section('x', 0, 0).toInt();
            const int columns = size.section('x', 1, 1).toInt();
            for (const Stream& stream : bench::kHostileStreams) {
                if (!wanted.isEmpty() && !wanted.contains(stream.name))
                    continue;
                const RunResult r = runOnce(home, x.display, stream, rows, columns, seconds);
                failed = failed || !r.failure.isEmpty();
                std::printf("%-10s %dx%d: resources/list max %.1f ms p99 %.1f ms (quiet max %.1f p99 %.1f), errors %d; "
                            "RSS %.1f MiB before, peak %.1f (+%.1f), end %.1f; SIGTERM to exit %.0f ms%s%s\n",
                            stream.name, r.size.first, r.size.second, r.streamMax, r.streamP99, r.quietMax, r.quietP99,
                            r.errors, r.rssBeforeMiB, r.rssPeakMiB, r.rssPeakMiB - r.rssBeforeMiB, r.rssEndMiB,
                            r.quitMs, r.failure.isEmpty() ? "" : ", failed: ", qPrintable(r.failure));
                std::fflush(stdout);
            }
        }
    }
    if (failed)
        state.SkipWithError("a run failed (see above)");
}
BENCHMARK(BM_TerminalHostileStreamsInApp)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
