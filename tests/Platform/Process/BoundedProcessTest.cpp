/*
 * Runs short shell commands through the asynchronous process helper and checks what it reports for
 * a normal exit, a time-out, a cancel and a failed start. The coroutines here first yield to the
 * event loop, then start the process and await its result. A time-out and a cancel both end the
 * process with SIGTERM, and the timedOut flag tells them apart. Output is collected per stream,
 * each under its own cap.
 */
#include "Platform/Process/BoundedProcess.h"

#include "Support/Async.h"

#include <QCoroTask>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace zenquil;
using namespace std::chrono_literals;

namespace {

BoundedProcess::Request shell(const QString& script)
{
    BoundedProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    return request;
}

// Started on a later turn of the loop, so the task is suspended when waitFor runs it.
QCoro::Task<BoundedProcess::Result> runLater(BoundedProcess::Request request)
{
    QCoro::Task<bool> nextTurn = sleepFor(0ms);
    co_await std::move(nextTurn);
    QCoro::Task<BoundedProcess::Result> task = BoundedProcess::run(std::move(request));
    BoundedProcess::Result result = co_await std::move(task);
    co_return result;
}

// Filled through a reference because the coroutine returns nothing; the caller's object must
// outlive the wait.
struct Resumption {
    BoundedProcess::Result result;
    bool afterEmission = false;
};

// Destroys the process right where the await returns. A listener connected after the helper's
// own has run by then only when the coroutine is resumed from the loop, outside the signal.
QCoro::Task<void> destroyOnResume(BoundedProcess::Request request, Resumption& out)
{
    QCoro::Task<bool> nextTurn = sleepFor(0ms);
    co_await std::move(nextTurn);
    auto* process = new QProcess;
    bool emissionOver = false;
    // QCoro starts a task at the call, so the helper has made its connections before the listener
    // below is added. Qt runs slots in connection order, which puts that listener after them.
    QCoro::Task<BoundedProcess::Result> task = BoundedProcess::run(*process, std::move(request));
    QObject::connect(process, &QProcess::finished, [&emissionOver] { emissionOver = true; });
    out.result = co_await std::move(task);
    // Still false if the coroutine was resumed from inside the signal, where the delete below
    // would destroy the sender in the middle of its emission.
    out.afterEmission = emissionOver;
    delete process;
}

} // namespace

TEST(BoundedProcess, TheResumedCoroutineMayDestroyTheProcess)
{
    struct Case {
        const char* name;
        QString script;
        std::chrono::milliseconds timeout;
        bool timedOut;
        int exitCode;
    };
    // For a process ended by a signal the exit code is the signal number: sleep 30 is cut off
    // after 100 ms and reports SIGTERM, 15 on Linux.
    const std::vector<Case> cases{
        {"exits", QStringLiteral("exit 3"), 10s, false, 3},
        {"killed at the time-out", QStringLiteral("sleep 30"), 100ms, true, SIGTERM},
    };
    for (const Case& c : cases) {
        BoundedProcess::Request request = shell(c.script);
        request.timeout = c.timeout;
        Resumption out;
        QCoro::waitFor(destroyOnResume(std::move(request), out));
        EXPECT_TRUE(out.afterEmission) << c.name;
        EXPECT_TRUE(out.result.started) << c.name;
        EXPECT_EQ(out.result.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(out.result.exitCode, c.exitCode) << c.name;
    }
}

TEST(BoundedProcess, EachStreamIsKeptUpToItsCapOrDiscarded)
{
    struct Case {
        const char* name;
        bool keepOutput;
        qsizetype outputLimit;
        bool keepError;
        qsizetype errorLimit;
        QByteArray output;
        QByteArray error;
    };
    // Both texts are eight bytes long, so a cap of 3 keeps "out" and a cap of 4 keeps "err-". A
    // stream that is not kept yields an empty array, whatever its limit.
    const std::vector<Case> cases{
        {"output only (the default)", true, 1 << 20, false, 1 << 20, "out-text", ""},
        {"both, capped", true, 3, true, 4, "out", "err-"},
        {"both, unlimited", true, BoundedProcess::unlimited, true, BoundedProcess::unlimited, "out-text", "err-text"},
        {"error only", false, 1 << 20, true, 1 << 20, "", "err-text"},
    };
    for (const Case& c : cases) {
        BoundedProcess::Request request = shell(QStringLiteral("printf out-text; printf err-text >&2"));
        request.keepStandardOutput = c.keepOutput;
        request.outputLimit = c.outputLimit;
        request.keepStandardError = c.keepError;
        request.errorLimit = c.errorLimit;
        const BoundedProcess::Result result = QCoro::waitFor(runLater(std::move(request)));
        // Reaching a cap drops the rest of the stream but does not make the run a failure.
        EXPECT_TRUE(result.exitedCleanly()) << c.name;
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
        EXPECT_EQ(result.standardError, c.error) << c.name;
    }
}

TEST(BoundedProcess, ACancelTerminatesTheProcessWithoutATimeOut)
{
    CancelToken token;
    BoundedProcess::Request request = shell(QStringLiteral("sleep 30"));
    request.cancel = token;
    // Copies of a token share one state, so cancelling the captured copy reaches the request. The
    // timer can fire once waitFor runs the event loop.
    QTimer::singleShot(50ms, [token]() mutable { token.cancel(); });
    const BoundedProcess::Result result = QCoro::waitFor(runLater(std::move(request)));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    // CrashExit is Qt's status for a process ended by a signal, so a cancelled run differs from a
    // script that returned 15 itself.
    EXPECT_EQ(result.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(result.exitCode, SIGTERM);
}

TEST(BoundedProcess, AMissingProgramDoesNotStartAndSaysWhy)
{
    BoundedProcess::Request request;
    request.program = QStringLiteral("/nonexistent/program");
    const BoundedProcess::Result result = QCoro::waitFor(runLater(std::move(request)));
    EXPECT_FALSE(result.started);
    // A caller that tests for a clean exit alone also catches a failed start.
    EXPECT_FALSE(result.exitedCleanly());
    EXPECT_FALSE(result.errorString.isEmpty());
}
