// What the bridge program adds to a request: `tools/list` and `resources/read` round trips
// through a running ZenquilMCPBridge against the same requests sent over HTTP straight to
// the same in-process Agent Control server, in one run, interleaved request by request (the
// order alternating each round), so a drift of the machine weighs on both alike. Reported:
// the median and p99 of each path and what the bridge adds to both. A second benchmark
// times the bridge's start: from spawning it to the answer of its `initialize`.
//
// ZENQUIL_BENCH_ROUNDS sets the rounds per method (2000 by default), ZENQUIL_BENCH_STARTS
// the number of starts (30 by default), ZENQUIL_BENCH_BRIDGE another bridge program to run. The clients run on a thread of their own with
// blocking descriptors; the main thread only serves Agent Control.

#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include "AgentControlBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures two ways of asking the same server the same question and publishes the figures as
// counters of the benchmark library. Server owns the Agent Control stack on the main thread, while
// serveWhile() runs the measuring lambda on a second thread and hands back an error text, empty on
// success. On that thread DirectClient speaks HTTP over a loopback socket and BridgeClient talks
// line by line to a child process over two pipes. Both must first get an answer to `initialize`,
// and answers() decides whether a reply counts. Samples gather in vectors of microseconds, which
// percentile() condenses once the client thread has been joined.
extern char** environ;

namespace {

using namespace zenquil;
using Clock = std::chrono::steady_clock;

// Bounds each single wait for input, not a whole answer: a peer that keeps sending a few bytes
// within every ten seconds is not cut off.
constexpr int ioTimeoutMs = 10000;

double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Nearest rank on a sorted copy, without interpolation; the caller's order is kept. With 2000
// samples, 0.5 gives 0.5 * 1999 + 0.5 = 1000, so index 1000, and 0.99 gives 1979.51, cut to index
// 1979. A fraction of 1.0 yields the largest value, and an empty list yields 0.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The added 0.5 turns the cut to an integer into rounding; the min keeps the index within the
    // list.
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// True also when the peer has hung up or the descriptor is in error, since poll() reports those
// unasked; the read that follows then finds out which. A signal restarts the wait with the full
// time-out.
bool waitFor(int fd, short events)
{
    pollfd ready{fd, events, 0};
    int result;
    do {
        result = ::poll(&ready, 1, ioTimeoutMs);
    } while (result < 0 && errno == EINTR);
    return result == 1;
}

// A pipe or socket may take less than it was offered, so the rest is offered again from where it
// stopped. There is no time-out here: a peer that stops reading blocks the client thread.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Appends what the descriptor has, waiting at most the I/O time-out; false at its end.
bool readMore(int fd, QByteArray& buffer)
{
    if (!waitFor(fd, POLLIN))
        return false;
    char chunk[65536];
    ssize_t n;
    do {
        n = ::read(fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    // Zero is the end of the stream and a negative value an error; with the time-out above,
    // callers see all three as the same false.
    if (n <= 0)
        return false;
    buffer.append(chunk, n);
    return true;
}

// A minimal keep-alive HTTP/1.1 client for MCP POSTs: the baseline an agent speaking HTTP
// itself would get, with nothing of Qt's network stack in the way.
class DirectClient {
public:
    ~DirectClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Call once per object: the descriptor is overwritten, not closed first. It stays blocking,
    // and the destructor closes it even if the connection failed.
    bool open(quint16 port, const QByteArray& token)
    {
        token_ = token;
        port_ = port;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Without this the kernel may hold back a small segment until earlier data is
        // acknowledged, and that delay would be counted as round-trip time.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // The JSON of the answer's one event or JSON body; nothing for an empty answer.
    std::optional<QByteArray> post(const QByteArray& body) { return exchange("POST", body); }
    // Ends the session, so that the credential's sessions never run out.
    bool end() { return exchange("DELETE", {}) && status_ == 200; }

private:
    // Sends one request and reads exactly one answer, so requests cannot be pipelined. Nothing is
    // returned on a failed write, a time-out, an early end or a malformed chunk size; an answer
    // without content gives an empty array, which still counts as an answer. The HTTP status is
    // stored but not judged here.
    std::optional<QByteArray> exchange(const QByteArray& method, const QByteArray& body)
    {
        QByteArray request = method + " /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n"
                             "Content-Type: application/json\r\n"
                             "Accept: application/json, text/event-stream\r\n"
                             "MCP-Protocol-Version: 2025-11-25\r\n"
                             "Authorization: Bearer "
                             + token_ + "\r\n";
        // The first request goes out without a session; the identifier found in its answer is then
        // sent with every later one.
        if (!session_.isEmpty())
            request += "MCP-Session-Id: " + session_ + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (!writeAll(fd_, request))
            return std::nullopt;
        qsizetype headEnd;
        while ((headEnd = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (!readMore(fd_, buffer_))
                return std::nullopt;
        }
        // Two copies of the head with equal offsets: the lower-case one is searched, as header
        // names ignore case, and values are cut from the original.
        const QByteArray original = buffer_.left(headEnd);
        const QByteArray head = original.toLower();
        buffer_.remove(0, headEnd + 4);
        // In "HTTP/1.1 200 OK" the version and the space take nine characters, so the three digits
        // start at offset 9.
        status_ = head.mid(9, 3).toInt();
        const auto value = [&](QByteArrayView name) -> std::optional<QByteArray> {
            // The line break before and the colon after make the whole name match, not the tail of
            // a longer one or text in a value.
            const qsizetype at = head.indexOf("\r\n" + name.toByteArray() + ':');
            if (at < 0)
                return std::nullopt;
            // Skips the line break (2), the name and the colon (1): for "content-length", 14
            // characters long, the value starts 17 after the match.
            const qsizetype from = at + 3 + name.size();
            // The last header has no line break after it, because the head was cut before the
            // blank line; its value runs to the end.
            qsizetype to = head.indexOf("\r\n", from);
            if (to < 0)
                to = head.size();
            // From the original text: a session identifier is case-sensitive.
            return original.mid(from, to - from).trimmed();
        };
        if (const std::optional<QByteArray> session = value("mcp-session-id"))
            session_ = *session;
        QByteArray payload;
        if (value("transfer-encoding").value_or(QByteArray()).toLower() == "chunked") {
            for (;;) {
                qsizetype lineEnd;
                while ((lineEnd = buffer_.indexOf("\r\n")) < 0) {
                    if (!readMore(fd_, buffer_))
                        return std::nullopt;
                }
                bool ok = false;
                // Chunk sizes are hexadecimal: "1a" announces 26 bytes. A line that is not a plain
                // number fails the exchange.
                const qsizetype size = buffer_.left(lineEnd).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return std::nullopt;
                // Waits for the size line with its break, the data and the break behind the data.
                // With "1a" the size line ends at 2, so 2 + 2 + 26 + 2 = 32 bytes must be there.
                while (buffer_.size() < lineEnd + 2 + size + 2) {
                    if (!readMore(fd_, buffer_))
                        return std::nullopt;
                }
                payload += buffer_.mid(lineEnd + 2, size);
                // Removed before the test for the last chunk, so the closing empty chunk leaves
                // the buffer too and the next answer starts at its own status line.
                buffer_.remove(0, lineEnd + 2 + size + 2);
                if (size == 0)
                    break;
            }
        } else if (const std::optional<QByteArray> length = value("content-length")) {
            const qsizetype size = length->toLongLong();
            while (buffer_.size() < size) {
                if (!readMore(fd_, buffer_))
                    return std::nullopt;
            }
            payload = buffer_.left(size);
            buffer_.remove(0, size);
        }
        // A body that starts with a brace is plain JSON. Otherwise it is read as an event stream,
        // and the text after the first "data: " (six characters) up to the end of that line is the
        // message.
        if (payload.startsWith('{'))
            return payload.trimmed();
        if (const qsizetype data = payload.indexOf("data: "); data >= 0)
            return payload.mid(data + 6, payload.indexOf('\n', data) - data - 6);
        return QByteArray();
    }

    int fd_ = -1;
    quint16 port_ = 0;
    QByteArray token_;
    // Empty until an answer carries a session header.
    QByteArray session_;
    // Bytes read but not yet used; it outlives each exchange, since one read may bring more than
    // the current step needs.
    QByteArray buffer_;
    int status_ = 0;
};

// The bridge program on two pipes, started with the endpoint and credential it needs.
class BridgeClient {
public:
    ~BridgeClient() { finish(); }

    // Call once per object. Standard error is not redirected, so the bridge's messages appear
    // among the benchmark's own.
    bool start(const QByteArray& endpoint, const QByteArray& token)
    {
        int input[2];
        int output[2];
        // Close-on-exec keeps the child from inheriting the original four ends; the copies made by
        // dup2 below do not carry the flag. Were the child to keep the write end of its own input,
        // closing input_ would not end that input.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<QByteArray> variables;
        for (char** entry = environ; *entry; ++entry) {
            // Settings of this family in the caller's environment are dropped (the prefix has 12
            // characters), so the bridge sees just the two added below.
            if (!std::strncmp(*entry, "ZENQUIL_MCP_", 12))
                continue;
            variables.emplace_back(*entry);
        }
        variables.push_back("ZENQUIL_MCP_ENDPOINT=" + endpoint);
        variables.push_back("ZENQUIL_MCP_TOKEN=" + token);
        // These pointers lead into the strings of `variables`, which must stay alive and unchanged
        // until posix_spawn returns. The array ends with a null pointer, as the call demands.
        std::vector<char*> envp;
        for (QByteArray& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // Another build of the bridge can be measured against the same server.
        QByteArray program = qEnvironmentVariableIsEmpty("ZENQUIL_BENCH_BRIDGE") ? QByteArray(ZENQUIL_BRIDGE_EXECUTABLE)
                                                                                  : qgetenv("ZENQUIL_BENCH_BRIDGE");
        // No search through PATH takes place: a bare program name is looked up in the working
        // directory.
        char* argv[] = {program.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.constData(), &actions, nullptr, argv, envp.data());
        // The child's ends are closed here once it has its copies. If the parent kept the write
        // end of the output, reading it would not reach an end after the bridge exits, and
        // finish() would run into its time-out.
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        return spawned == 0;
    }

    // The next line the bridge writes, after writing `line`.
    std::optional<QByteArray> call(const QByteArray& line)
    {
        if (!writeAll(input_, line + '\n'))
            return std::nullopt;
        return nextLine();
    }
    // For notifications, which get no answer: call() would wait for a line until the time-out.
    bool send(const QByteArray& line) { return writeAll(input_, line + '\n'); }

    // Hands out one line without its feed and keeps what follows for the next call. It does not
    // match lines to requests, so one request at a time may be under way.
    std::optional<QByteArray> nextLine()
    {
        qsizetype feed;
        while ((feed = buffer_.indexOf('\n')) < 0) {
            if (!readMore(output_, buffer_))
                return std::nullopt;
        }
        QByteArray line = buffer_.left(feed);
        buffer_.remove(0, feed + 1);
        return line;
    }

    // Ends its input and waits for it to exit (its session is closed by then).
    int finish()
    {
        // Closing comes first, as the end of its input is what tells the bridge to exit. Setting
        // the field to -1 lets the destructor run finish() again without closing a descriptor
        // twice.
        if (input_ >= 0)
            ::close(std::exchange(input_, -1));
        int status = -1;
        if (pid_ > 0) {
            // Its output ends when it exits; one still running after the I/O time-out is killed.
            bool ended = false;
            // What the bridge still writes is read and thrown away, since a full pipe would block
            // it before it could exit. The time-out starts anew with each piece.
            while (!ended) {
                if (!waitFor(output_, POLLIN))
                    break;
                char chunk[4096];
                const ssize_t n = ::read(output_, chunk, sizeof chunk);
                if (n < 0 && errno != EINTR)
                    break;
                ended = n == 0;
            }
            if (!ended)
                ::kill(pid_, SIGKILL);
            // Reaps the child so that no zombie stays behind. After a kill the status shows a
            // signal, so WIFEXITED is false and callers report an unclean end.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (output_ >= 0)
            ::close(std::exchange(output_, -1));
        // Still -1 if there was no child to wait for, which WIFEXITED does not take for a normal
        // exit either.
        return status;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    QByteArray buffer_;
};

QByteArray initializeRequest(int id)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id)
           + R"(,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
             R"("clientInfo":{"name":"bench","version":"1"}}})";
}

const QByteArray initializedNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// For id 7, "tools/list" gives {"jsonrpc":"2.0","id":7,"method":"tools/list"}; "resources/read"
// adds its params before the closing brace.
QByteArray request(const QByteArray& method, qint64 id)
{
    QByteArray text = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":")" + method + '"';
    if (method == "resources/read")
        text += R"(,"params":{"uri":"zenquil://workspace"})";
    return text + '}';
}

// A text search instead of a parse keeps the client's own cost small. It relies on compact JSON
// without a space after the colon, and an error answer fails for want of a "result".
bool answers(const std::optional<QByteArray>& answer, qint64 id)
{
    return answer && answer->contains(R"("id":)" + QByteArray::number(id)) && answer->contains(R"("result")");
}

// A running Agent Control server over three tabs of three panes, and one credential.
struct Server {
    // The order of the fields matters: the store needs the tracing, the HTTP application needs the
    // store, and the service needs all three. Destruction runs in reverse, so the service goes
    // before the state and settings it was configured with.
    AppSettings settings;
    AppState appState;
    QList<std::shared_ptr<Tab>> tabs;
    TracingService& tracing = TracingService::shared();
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(tracing);
    std::shared_ptr<AgentControlHTTPApplication> http =
        std::make_shared<AgentControlHTTPApplication>(store, AgentControlLimits::defaults(), nullptr, tracing);
    AgentControlService service{store, AgentControlLimits::defaults(), http, tracing};
    // Filled in by a successful start(); the endpoint, token and port below mean nothing before
    // that.
    AgentControlCredential credential;

    bool start()
    {
        tabs = bench::buildWorkspace(appState);
        service.setRouterFactory([this](AppState& s, AppSettings& a) {
            return std::make_shared<AgentControlResourceRouter>(s, a, std::make_shared<bench::NoSettingsWriter>(), tracing);
        });
        QCoro::waitFor(service.configure(appState, settings));
        QCoro::waitFor(service.start());
        if (service.state().kind != AgentControlServerState::Kind::Ready)
            return false;
        const std::shared_ptr<Pane> caller = tabs.first()->panes().first();
        credential = service.registerCredential(
            {caller->id(), caller->name(), tabs.first()->id(), tabs.first()->name(), AgentControlScope::Global});
        return true;
    }
    // Waits for the service to stop while the other fields still exist; this also runs after a
    // failed start().
    ~Server() { QCoro::waitFor(service.stop()); }

    QByteArray endpoint() const { return credential.endpoint.toString().toUtf8(); }
    QByteArray token() const { return credential.bearerToken.toUtf8(); }
    quint16 port() const { return quint16(credential.endpoint.port()); }
};

// Runs `work` on a thread of its own while this thread's event loop serves the server.
QString serveWhile(const std::function<QString()>& work)
{
    // The server answers from this thread's event loop. A client that blocked here on a read would
    // wait for an answer the same thread could not give.
    QEventLoop loop;
    QString problem;
    std::thread client([&] {
        problem = work();
        // Queued, so that work which ends before exec() begins still stops the loop: the event
        // waits until the loop runs. A direct quit at that moment would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join also makes `problem`, and the samples the work collected, readable here without a
    // lock.
    client.join();
    return problem;
}

// A variable that is set but empty, zero, negative or no number gives 1, not the fallback.
int setting(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? std::max(1, qEnvironmentVariableIntValue(name)) : fallback;
}

void BM_RoundTripThroughTheBridgeAgainstDirectHTTP(benchmark::State& state)
{
    const int rounds = setting("ZENQUIL_BENCH_ROUNDS", 2000);
    Server server;
    if (!server.start()) {
        state.SkipWithError("Agent Control did not start");
        return;
    }
    const QList<QByteArray> methods{"tools/list", "resources/read"};
    // Per method: direct and bridged round trips, in microseconds.
    std::vector<std::vector<double>> direct(methods.size());
    std::vector<std::vector<double>> bridged(methods.size());
    for (auto _ : state) {
        const QString problem = serveWhile([&]() -> QString {
            DirectClient http;
            if (!http.open(server.port(), server.token()))
                return "cannot connect to Agent Control";
            if (!answers(http.post(initializeRequest(1)), 1) || !http.post(initializedNotification))
                return "the direct session did not start";
            BridgeClient bridge;
            if (!bridge.start(server.endpoint(), server.token()))
                return "the bridge did not start";
            if (!answers(bridge.call(initializeRequest(1)), 1) || !bridge.send(initializedNotification))
                return "the bridged session did not start";
            // `initialize` took id 1 in both sessions, so the first pair uses 2 and 3. With 2000
            // rounds of two methods the last id is 8001.
            qint64 id = 1;
            // The clock covers building the request and checking the answer as well, on both paths
            // alike. A failed call gives no sample and ends the run.
            const auto timed = [](const std::function<bool()>& call) -> std::optional<double> {
                const Clock::time_point begin = Clock::now();
                if (!call())
                    return std::nullopt;
                return microseconds(Clock::now() - begin);
            };
            for (int round = 0; round < rounds; ++round) {
                for (qsizetype m = 0; m < methods.size(); ++m) {
                    const qint64 directID = ++id;
                    const qint64 bridgedID = ++id;
                    const auto viaHTTP = [&] { return answers(http.post(request(methods[m], directID)), directID); };
                    const auto viaBridge = [&] {
                        return answers(bridge.call(request(methods[m], bridgedID)), bridgedID);
                    };
                    // Alternate which goes first, so neither always finds the server warm.
                    const bool directFirst = (round + m) % 2 == 0;
                    // The two lambdas have different types, so one is converted by hand to give
                    // the conditional expression a common type.
                    const std::optional<double> first = timed(directFirst ? std::function<bool()>(viaHTTP) : viaBridge);
                    const std::optional<double> second = timed(directFirst ? std::function<bool()>(viaBridge) : viaHTTP);
                    if (!first || !second)
                        return "a " + QString::fromUtf8(methods[m]) + " round trip failed";
                    // Sorts the pair back by path. In round 0 `tools/list` goes direct first and
                    // `resources/read` bridged first; round 1 swaps both.
                    direct[size_t(m)].push_back(directFirst ? *first : *second);
                    bridged[size_t(m)].push_back(directFirst ? *second : *first);
                }
            }
            if (const int status = bridge.finish(); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return "the bridge did not end cleanly";
            if (!http.end())
                return "the direct session did not end";
            return {};
        });
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
    }
    for (qsizetype m = 0; m < methods.size(); ++m) {
        // Two names for two methods: a third one in the list would need its own here, or it would
        // overwrite the counters of `resources/read`.
        const std::string name = methods[m] == "tools/list" ? "tools_list" : "resources_read";
        const std::vector<double>& d = direct[size_t(m)];
        const std::vector<double>& b = bridged[size_t(m)];
        state.counters[name + "_direct_median_us"] = percentile(d, 0.5);
        state.counters[name + "_bridge_median_us"] = percentile(b, 0.5);
        // The difference of two medians, not the median of paired differences: 300 direct and 420
        // bridged give 120. The p99 figure is made the same way.
        state.counters[name + "_added_median_us"] = percentile(b, 0.5) - percentile(d, 0.5);
        state.counters[name + "_direct_p99_us"] = percentile(d, 0.99);
        state.counters[name + "_bridge_p99_us"] = percentile(b, 0.99);
        state.counters[name + "_added_p99_us"] = percentile(b, 0.99) - percentile(d, 0.99);
    }
}

// From spawning the bridge to its answer to `initialize`, against the same round trip over
// HTTP on a fresh connection.
void BM_BridgeStartToInitialized(benchmark::State& state)
{
    const int starts = setting("ZENQUIL_BENCH_STARTS", 30);
    Server server;
    if (!server.start()) {
        state.SkipWithError("Agent Control did not start");
        return;
    }
    std::vector<double> bridged;
    std::vector<double> direct;
    for (auto _ : state) {
        const QString problem = serveWhile([&]() -> QString {
            for (int i = 0; i < starts; ++i) {
                // Taken before the pipes are made and the process is spawned, so both belong to
                // the start time.
                Clock::time_point begin = Clock::now();
                {
                    BridgeClient bridge;
                    if (!bridge.start(server.endpoint(), server.token()))
                        return "the bridge did not start";
                    if (!answers(bridge.call(initializeRequest(1)), 1))
                        return "the bridge did not answer initialize";
                    // Stopped before finish(), which keeps the bridge's shutdown out of the
                    // figure.
                    bridged.push_back(microseconds(Clock::now() - begin));
                    // Its session ends with it, so the credential's sessions never run out.
                    if (const int status = bridge.finish(); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                        return "the bridge did not end cleanly";
                }
                begin = Clock::now();
                // A new client each time, so the direct figure includes opening the connection.
                DirectClient http;
                if (!http.open(server.port(), server.token()) || !answers(http.post(initializeRequest(1)), 1))
                    return "the direct initialize failed";
                direct.push_back(microseconds(Clock::now() - begin));
                if (!http.end())
                    return "the direct session did not end";
            }
            return {};
        });
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
    }
    state.counters["bridge_start_median_ms"] = percentile(bridged, 0.5) / 1000.0;
    state.counters["bridge_start_p90_ms"] = percentile(bridged, 0.9) / 1000.0;
    // The samples are microseconds, so each is divided by 1000; with 30 starts the median is index
    // 15, the p90 index 26 and the maximum index 29.
    state.counters["bridge_start_max_ms"] = percentile(bridged, 1.0) / 1000.0;
    state.counters["direct_initialize_median_ms"] = percentile(direct, 0.5) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the application object and destroyed after it.
    const bench::PrivateBenchHome home;
    // A bridge that went away shows as a failed write, not as the end of the benchmark.
    ::signal(SIGPIPE, SIG_IGN);

    // Must exist before a benchmark runs, as the event loops that serve Agent Control depend on
    // it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // One iteration holds all the rounds. Left to choose, the library could repeat the whole
    // measurement; the time it prints is that of the full pass, and the results are in the
    // counters.
    benchmark::RegisterBenchmark("MCPBridge/RoundTripThroughTheBridgeAgainstDirectHTTP",
                                 BM_RoundTripThroughTheBridgeAgainstDirectHTTP)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("MCPBridge/StartToInitialized", BM_BridgeStartToInitialized)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
