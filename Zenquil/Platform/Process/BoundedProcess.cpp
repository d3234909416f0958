#include "Platform/Process/BoundedProcess.h"

#include "Platform/Process/HelperProcessGroups.h"
#include "Platform/Process/OpenFilesLimit.h"

#include "Support/Async.h"
#include "Support/NextEmission.h"
#include "Support/TimerMilliseconds.h"

#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace zenquil {

namespace {

// Resumes the waiting coroutine from the event loop, never from inside a QProcess signal:
// the coroutine may finish at once and destroy the QProcess that is still emitting.
class Completion : public QObject {
    Q_OBJECT
public:
    void complete()
    {
        if (!done_) {
            done_ = true;
            QMetaObject::invokeMethod(this, &Completion::completed, Qt::QueuedConnection);
        }
    }
    bool isDone() const { return done_; }
signals:
    void completed();

private:
    bool done_ = false;
};

void appendCapped(QByteArray& kept, const QByteArray& chunk, qsizetype limit)
{
    if (kept.size() < limit)
        kept.append(chunk.left(limit - kept.size()));
}

} // namespace

QCoro::Task<BoundedProcess::Result> BoundedProcess::run(Request request)
{
    QProcess process;
    QCoro::Task<Result> task = run(process, std::move(request));
    Result result = co_await std::move(task);
    co_return result;
}

QCoro::Task<BoundedProcess::Result> BoundedProcess::run(QProcess& process, Request request)
{
    Result result;
    Completion completion;
    QTimer deadline;
    QTimer grace;

    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!request.keepStandardOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (!request.keepStandardError)
        process.setStandardErrorFile(QProcess::nullDevice());
    const bool newSession = request.newSession;
    process.setChildProcessModifier([newSession] {
        OpenFilesLimit::restoreHere();
        if (newSession)
            ::setsid();
    });

    const qsizetype outputLimit = std::max<qsizetype>(request.outputLimit, 0);
    const qsizetype errorLimit = std::max<qsizetype>(request.errorLimit, 0);
    // Read everything so the child never stalls on a full pipe; keep only the cap.
    auto drain = [&] {
        if (request.keepStandardOutput)
            appendCapped(result.standardOutput, process.readAllStandardOutput(), outputLimit);
        if (request.keepStandardError)
            appendCapped(result.standardError, process.readAllStandardError(), errorLimit);
    };
    const bool group = request.newSession;
    auto sendSignal = [&](int sig) {
        // Only while QProcess has not reaped the child, so the pid is still ours.
        if (process.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process.processId();
        if (pid <= 0)
            return;
        // The group reaches the child's helpers; the pid alone covers a child that has not
        // reached setsid yet.
        if (group && ::kill(-pid_t(pid), sig) == 0)
            return;
        ::kill(pid_t(pid), sig);
    };
    auto terminate = [&] {
        sendSignal(SIGTERM);
        if (!grace.isActive())
            grace.start(TimerMilliseconds::of(request.killGrace));
    };

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &completion, drain);
    QObject::connect(&process, &QProcess::readyReadStandardError, &completion, drain);
    // Registered while it runs, so a quit ends it even when this frame is never resumed.
    HelperProcessGroups::Registration registration;
    QObject::connect(&process, &QProcess::finished, &completion, [&](int code, QProcess::ExitStatus status) {
        registration.clear();
        result.exitCode = code;
        result.exitStatus = status;
        completion.complete();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &completion, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            result.started = false;
            result.errorString = process.errorString();
            completion.complete();
        }
    });
    QObject::connect(&process, &QProcess::started, &completion, [&] { result.started = true; });

    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    grace.setSingleShot(true);
    grace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &completion, [&] {
        result.timedOut = true;
        terminate();
    });
    QObject::connect(&grace, &QTimer::timeout, &completion, [&] { sendSignal(SIGKILL); });

    // The process is only touched on this thread.
    CancelRegistration onCancel(request.cancel, [ctx = &completion, &terminate] {
        postTo(ctx, [ctx, &terminate] {
            if (!ctx->isDone())
                terminate();
        });
    });

    process.start(QIODevice::ReadOnly);
    // From the fork on, before it has even reached exec.
    if (process.state() != QProcess::NotRunning && process.processId() > 0)
        registration.set(pid_t(process.processId()), group);
    if (!completion.isDone()) {
        deadline.start(TimerMilliseconds::of(request.timeout));
        co_await NextEmission(&completion, &Completion::completed);
    }
    deadline.stop();
    grace.stop();
    QObject::disconnect(&process, nullptr, &completion, nullptr);
    registration.clear();
    if (result.started)
        drain();
    co_return result;
}

} // namespace zenquil

#include "BoundedProcess.moc"
#include "Support/TimerMilliseconds.h"
