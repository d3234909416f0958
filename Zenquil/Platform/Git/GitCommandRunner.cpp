#include "Platform/Git/GitCommandRunner.h"

#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitLaunchError.h"
#include "Platform/Git/GitTimeoutError.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

#include <QCoroSignal>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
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

int clampMs(std::chrono::milliseconds ms)
{
    return int(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, 2147483647));
}

QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

struct Invocation {
    QString program;
    QString directory;
    QStringList arguments;
    bool keepOutput = false;
    std::chrono::milliseconds timeout{};
    std::chrono::milliseconds killGrace{};
};

QCoro::Task<QString> execute(Invocation inv, CancelToken token)
{
    // Nothing is started for work that has already been called off.
    token.throwIfCancelled();

    QProcess process;
    Completion completion;
    QTimer deadline;
    QTimer grace;
    QByteArray output;
    QByteArray errors;
    bool launchFailed = false;
    bool timedOut = false;
    int exitCode = -1;

    process.setProgram(inv.program);
    process.setArguments(inv.arguments);
    process.setWorkingDirectory(inv.directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!inv.keepOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    // No controlling terminal: neither git nor ssh can open /dev/tty to ask for anything.
    process.setChildProcessModifier([] { ::setsid(); });

    auto sendSignal = [&](int sig) {
        // Only while QProcess has not reaped the child, so the pid is still ours.
        if (process.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process.processId();
        if (pid <= 0)
            return;
        // The group reaches git's helpers (ssh, remote helpers); the pid covers a child that
        // has not reached setsid yet.
        ::kill(-pid_t(pid), sig);
        ::kill(pid_t(pid), sig);
    };
    auto terminate = [&] {
        sendSignal(SIGTERM);
        if (!grace.isActive())
            grace.start(clampMs(inv.killGrace));
    };

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &completion,
                     [&] { output.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &completion,
                     [&] { errors.append(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &completion, [&](int code, QProcess::ExitStatus) {
        // After a crash exit QProcess reports the signal number here.
        exitCode = code;
        completion.complete();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &completion, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            launchFailed = true;
            completion.complete();
        }
    });

    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    grace.setSingleShot(true);
    grace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &completion, [&] {
        timedOut = true;
        terminate();
    });
    QObject::connect(&grace, &QTimer::timeout, &completion, [&] { sendSignal(SIGKILL); });

    // A cancel may come from any thread; the process is only touched on this one.
    CancelRegistration onCancel(token, [ctx = &completion, &terminate] {
        postTo(ctx, [ctx, &terminate] {
            if (!ctx->isDone())
                terminate();
        });
    });

    process.start(QIODevice::ReadOnly);
    if (!completion.isDone()) {
        deadline.start(clampMs(inv.timeout));
        auto ended = qCoro(&completion, &Completion::completed);
        co_await std::move(ended);
    }
    deadline.stop();
    grace.stop();
    QObject::disconnect(&process, nullptr, &completion, nullptr);

    if (launchFailed)
        throw GitLaunchError(process.errorString());
    output.append(process.readAllStandardOutput());
    errors.append(process.readAllStandardError());
    if (timedOut)
        throw GitTimeoutError(inv.arguments, inv.timeout);
    if (exitCode != 0)
        throw GitCommandError(inv.arguments, exitCode, strictUtf8(errors));
    token.throwIfCancelled();
    co_return inv.keepOutput ? strictUtf8(output) : QString();
}

} // namespace

GitCommandRunner::GitCommandRunner(QString directory)
    : GitCommandRunner(std::move(directory), Options())
{
}

GitCommandRunner::GitCommandRunner(QString directory, Options options)
    : directory_(std::move(directory))
    , options_(std::move(options))
{
}

std::chrono::milliseconds GitCommandRunner::timeoutFor(const QStringList& arguments) const
{
    const QString first = arguments.value(0);
    if (first == u"fetch")
        return options_.fetchTimeout;
    if (first == u"worktree") {
        const QString second = arguments.value(1);
        if (second == u"add" || second == u"remove")
            return options_.worktreeChangeTimeout;
    }
    return options_.shortTimeout;
}

QCoro::Task<void> GitCommandRunner::runGit(QStringList arguments, CancelToken token) const
{
    return runForEffect(*this, std::move(arguments), std::move(token));
}

QCoro::Task<QString> GitCommandRunner::runGitOutput(QStringList arguments, CancelToken token) const
{
    return run(*this, std::move(arguments), true, std::move(token));
}

QCoro::Task<bool> GitCommandRunner::refExists(QString revision, CancelToken token) const
{
    return probe(*this, std::move(revision), std::move(token));
}

// Each task is made in its own statement and then awaited: g++ 12 mishandles non-trivial
// temporaries inside a co_await expression.

QCoro::Task<void> GitCommandRunner::runForEffect(GitCommandRunner self, QStringList arguments, CancelToken token)
{
    QCoro::Task<QString> task = run(std::move(self), std::move(arguments), false, std::move(token));
    co_await std::move(task);
}

QCoro::Task<bool> GitCommandRunner::probe(GitCommandRunner self, QString revision, CancelToken token)
{
    QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                          revision + QStringLiteral("^{commit}")};
    QCoro::Task<QString> task = run(std::move(self), std::move(arguments), true, std::move(token));
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QString> GitCommandRunner::run(GitCommandRunner self, QStringList arguments, bool keepOutput,
                                           CancelToken token)
{
    TracingService& tracing = self.options_.tracing ? *self.options_.tracing : TracingService::shared();
    const SpanAttributes attributes{
        {QStringLiteral("cwd"), self.directory_},
        {QStringLiteral("args"), arguments.join(QLatin1Char(' '))},
    };
    Invocation inv;
    inv.program = self.options_.gitPath;
    inv.directory = self.directory_;
    inv.timeout = self.timeoutFor(arguments);
    inv.killGrace = self.options_.killGrace;
    inv.keepOutput = keepOutput;
    inv.arguments = std::move(arguments);
    std::function<QCoro::Task<QString>()> body = [inv, token]() { return execute(inv, token); };
    QCoro::Task<QString> task = tracing.withSpan<QString>(QStringLiteral("tab.git.command"), nullptr, attributes,
                                                          std::move(body));
    QString output = co_await std::move(task);
    co_return output;
}

} // namespace zenquil

#include "GitCommandRunner.moc"
