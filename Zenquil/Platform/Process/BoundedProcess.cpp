#include "Platform/Process/BoundedProcess.h"

#include <QCoroSignal>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace zenquil {

namespace {

class Completion : public QObject {
    Q_OBJECT
public:
    void complete()
    {
        if (!done_) {
            done_ = true;
            emit completed();
        }
    }
    bool isDone() const { return done_; }
signals:
    void completed();

private:
    bool done_ = false;
};

int clampMs(std::chrono::milliseconds ms)
{
    return int(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, 2147483647));
}

} // namespace

QCoro::Task<BoundedProcess::Result> BoundedProcess::run(Request request)
{
    Result result;
    QProcess process;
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
    process.setStandardErrorFile(QProcess::nullDevice());
    if (request.newSession)
        process.setChildProcessModifier([] { ::setsid(); });

    const qsizetype limit = std::max<qsizetype>(request.outputLimit, 0);
    auto drain = [&] {
        // Read everything so the child never stalls on a full pipe; keep only the cap.
        const QByteArray chunk = process.readAllStandardOutput();
        if (result.standardOutput.size() < limit)
            result.standardOutput.append(chunk.left(limit - result.standardOutput.size()));
    };
    const bool group = request.newSession;
    auto sendSignal = [&](int sig) {
        // Only while QProcess has not reaped the child, so the pid is still ours.
        if (process.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process.processId();
        if (pid <= 0)
            return;
        ::kill(group ? -pid_t(pid) : pid_t(pid), sig);
    };

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &completion, drain);
    QObject::connect(&process, &QProcess::finished, &completion, [&](int code, QProcess::ExitStatus status) {
        result.exitCode = code;
        result.exitStatus = status;
        completion.complete();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &completion, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            result.started = false;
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
        sendSignal(SIGTERM);
        grace.start(clampMs(request.killGrace));
    });
    QObject::connect(&grace, &QTimer::timeout, &completion, [&] { sendSignal(SIGKILL); });

    process.start(QIODevice::ReadOnly);
    if (!completion.isDone()) {
        deadline.start(clampMs(request.timeout));
        co_await qCoro(&completion, &Completion::completed);
    }
    deadline.stop();
    grace.stop();
    QObject::disconnect(&process, nullptr, &completion, nullptr);
    if (result.started)
        drain();
    co_return result;
}

} // namespace zenquil

#include "BoundedProcess.moc"
