#include "Platform/Process/ChildProcess.h"

#include "Platform/Process/ChildSignalState.h"
#include "Platform/Process/HelperProcessGroups.h"
#include "Platform/Process/OpenFilesLimit.h"
#include "Platform/Process/Pidfd.h"

#include "Platform/Process/ChildProcessInputWriter.h"
#include "Support/NextEmission.h"
#include "Support/TimerMilliseconds.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zenquil {

namespace {

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The executable for a bare name, looked up in the child's PATH rather than ours.
QString resolveProgram(const QString& program, const std::optional<QStringList>& environment)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    QString path;
    if (environment) {
        for (const QString& entry : *environment) {
            if (entry.startsWith(QLatin1String("PATH=")))
                path = entry.mid(5);
        }
    } else {
        path = qEnvironmentVariable("PATH");
    }
    QStringList folders;
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(folder);
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(program, folders);
}

struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    explicit CStrings(const QStringList& items)
    {
        storage.reserve(size_t(items.size()));
        for (const QString& item : items)
            storage.push_back(QFile::encodeName(item));
        for (QByteArray& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    char** data() { return pointers.data(); }
};

struct Pipe {
    int read = -1;
    int write = -1;
    int open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == -1)
            return errno;
        read = fds[0];
        write = fds[1];
        return 0;
    }
    void close()
    {
        closeFd(read);
        closeFd(write);
    }
};

} // namespace

struct ChildProcess::Channel {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray* buffer = nullptr;
    bool* truncated = nullptr;
    qsizetype limit = 0;
};

// Lets a cancel on another thread reach the object only while it exists.
struct ChildProcess::Relay {
    std::mutex mutex;
    ChildProcess* target = nullptr;
};

ChildProcess::ChildProcess(QObject* parent)
    : QObject(parent)
    , relay_(std::make_shared<Relay>())
{
    relay_->target = this;
}

ChildProcess::~ChildProcess()
{
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    cancelRegistration_.reset();
    if (stdout_)
        closeChannel(*stdout_);
    if (stderr_)
        closeChannel(*stderr_);
    closeFd(stdinFd_);
    if (isRunning()) {
        sendSignal(SIGKILL);
        HelperProcessGroups::remove(pid_);
        // Nobody else reaps it; the kill makes the wait short.
        std::thread([pid = pid_] {
            int status = 0;
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    }
    closeExitWatch();
}

int ChildProcess::start(Options options)
{
    if (started_)
        return EALREADY;
    if (options.cancelToken.isCancelled())
        return ECANCELED;
    options_ = std::move(options);

    const QString executable = resolveProgram(options_.program, options_.environment);
    if (executable.isEmpty())
        return ENOENT;

    Pipe in, out, err;
    auto closeAll = [&] {
        in.close();
        out.close();
        err.close();
    };
    int error = 0;
    if (options_.pipeStandardInput)
        error = in.open();
    if (!error && options_.captureStandardOutput)
        error = out.open();
    if (!error && options_.captureStandardError)
        error = err.open();
    if (error) {
        closeAll();
        return error;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    static const char nullDevice[] = "/dev/null";
    if (options_.pipeStandardInput)
        posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, nullDevice, O_RDONLY, 0);
    if (options_.captureStandardOutput)
        posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, nullDevice, O_WRONLY, 0);
    if (options_.captureStandardError)
        posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, nullDevice, O_WRONLY, 0);
    QByteArray folder;
    if (!options_.workingDirectory.isEmpty()) {
        // A missing folder fails the spawn instead of running somewhere else.
        folder = QFile::encodeName(options_.workingDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    if (options_.newSession)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // SIGPIPE is ignored here; children get every signal back at its default and an empty mask.
    ChildSignalState::resetIn(attr);

    QStringList argvList{options_.program};
    argvList += options_.arguments;
    CStrings argv(argvList);
    std::optional<CStrings> envp;
    if (options_.environment)
        envp.emplace(*options_.environment);
    const QByteArray path = QFile::encodeName(executable);

    pid_t pid = -1;
    {
        // posix_spawn has no say in limits: the child takes the app's while it starts.
        const OpenFilesLimit::SpawnScope startLimit;
        // glibc reports exec and file-action failures as the return value, not through errno.
        error = posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), envp ? envp->data() : environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (error) {
        closeAll();
        return error;
    }

    started_ = true;
    pid_ = pid;
    stdinFd_ = in.write;
    // Until it is reaped, a quit ends it (and its session) even if nothing here runs again.
    HelperProcessGroups::add(pid_, options_.newSession);

    auto makeChannel = [this](int fd, QByteArray* buffer, bool* truncated, qsizetype limit) {
        auto channel = std::make_unique<Channel>();
        channel->fd = fd;
        channel->buffer = buffer;
        channel->truncated = truncated;
        channel->limit = std::max<qsizetype>(limit, 0);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        channel->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        Channel* raw = channel.get();
        connect(channel->notifier, &QSocketNotifier::activated, this, [this, raw] { readChannel(*raw, false); });
        return channel;
    };
    if (out.read >= 0)
        stdout_ = makeChannel(out.read, &exit_.standardOutput, &exit_.standardOutputTruncated,
                              options_.standardOutputLimit);
    if (err.read >= 0)
        stderr_ = makeChannel(err.read, &exit_.standardError, &exit_.standardErrorTruncated,
                              options_.standardErrorLimit);

    int watchFd = options_.forceWaiterThread ? -1 : Pidfd::open(pid);
    if (watchFd >= 0) {
        exitFdIsPidfd_ = true;
    } else {
        // No pidfd (before Linux 5.3): a thread waits without reaping and reports through a
        // pipe, so reaping (and the last moment a signal may be sent) stays on this thread.
        Pipe notify;
        if (notify.open() == 0) {
            watchFd = notify.read;
            std::thread([pid, writeFd = notify.write] {
                siginfo_t info{};
                while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
                }
                const char byte = 1;
                [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
                ::close(writeFd);
            }).detach();
        }
    }
    exitFd_ = watchFd;
    if (exitFd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(exitFd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &ChildProcess::onExitNotified);
    }

    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    deadline_->setTimerType(Qt::PreciseTimer);
    connect(deadline_, &QTimer::timeout, this, [this] {
        exit_.timedOut = true;
        terminate();
    });
    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    grace_->setTimerType(Qt::PreciseTimer);
    connect(grace_, &QTimer::timeout, this, [this] { sendSignal(SIGKILL); });
    if (options_.timeout.count() > 0)
        deadline_->start(TimerMilliseconds::of(options_.timeout));

    cancelRegistration_.emplace(options_.cancelToken, [relay = relay_] {
        std::lock_guard lock(relay->mutex);
        if (relay->target) {
            // Posting only; a pending call dies with its receiver.
            QMetaObject::invokeMethod(
                relay->target,
                [target = relay->target] {
                    if (!target->finished_) {
                        target->exit_.cancelled = true;
                        target->terminate();
                    }
                },
                Qt::QueuedConnection);
        }
    });

    if (exitFd_ < 0) {
        // Nothing can tell us about the exit; fall back to polling.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            onExitNotified();
            if (finished_)
                poll->stop();
        });
        poll->start(50);
    }
    return 0;
}

int ChildProcess::takeStandardInput()
{
    const int fd = stdinFd_;
    stdinFd_ = -1;
    return fd;
}

void ChildProcess::readChannel(Channel& channel, bool untilEnd)
{
    char chunk[65536];
    while (channel.fd >= 0) {
        const ssize_t n = ::read(channel.fd, chunk, sizeof chunk);
        if (n > 0) {
            const qsizetype room = channel.limit - channel.buffer->size();
            if (room > 0)
                channel.buffer->append(chunk, std::min<qsizetype>(room, n));
            if (n > room)
                *channel.truncated = true;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK) && !untilEnd)
            return;
        // End of output, an error, or (after the exit) whatever is left has been read:
        // a grandchild holding the write end must not keep us waiting.
        closeChannel(channel);
        return;
    }
}

void ChildProcess::closeChannel(Channel& channel)
{
    if (channel.notifier) {
        channel.notifier->setEnabled(false);
        channel.notifier->deleteLater();
        channel.notifier = nullptr;
    }
    closeFd(channel.fd);
}

void ChildProcess::closeExitWatch()
{
    if (exitNotifier_) {
        exitNotifier_->setEnabled(false);
        exitNotifier_->deleteLater();
        exitNotifier_ = nullptr;
    }
    closeFd(exitFd_);
}

void ChildProcess::onExitNotified()
{
    if (finished_ || pid_ <= 0)
        return;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped == -1 && errno == EINTR);
    if (reaped == 0)
        return;
    HelperProcessGroups::remove(pid_);
    if (reaped == pid_ && WIFSIGNALED(status)) {
        exit_.kind = Exit::Kind::Signalled;
        exit_.code = WTERMSIG(status);
    } else if (reaped == pid_ && WIFEXITED(status)) {
        exit_.kind = Exit::Kind::Exited;
        exit_.code = WEXITSTATUS(status);
    } else {
        // Reaped by somebody else: the status is lost.
        exit_.kind = Exit::Kind::Exited;
        exit_.code = -1;
    }
    finished_ = true;
    closeExitWatch();
    deadline_->stop();
    grace_->stop();
    // The child's own output is all in the pipes by now.
    if (stdout_)
        readChannel(*stdout_, true);
    if (stderr_)
        readChannel(*stderr_, true);
    cancelRegistration_.reset();
    // On a later turn, so a waiter that drops this object does so outside our notifiers.
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}

void ChildProcess::sendSignal(int signalNumber)
{
    // Never after reaping: the pid may belong to somebody else by then.
    if (!started_ || finished_ || pid_ <= 0)
        return;
    if (options_.newSession) {
        if (::kill(-pid_, signalNumber) == 0)
            return;
    }
    if (exitFdIsPidfd_ && exitFd_ >= 0 && Pidfd::sendSignal(exitFd_, signalNumber) == 0)
        return;
    ::kill(pid_, signalNumber);
}

void ChildProcess::terminate()
{
    if (!isRunning() || terminating_)
        return;
    terminating_ = true;
    sendSignal(SIGTERM);
    grace_->start(TimerMilliseconds::of(options_.killGrace));
}

void ChildProcess::kill()
{
    sendSignal(SIGKILL);
}

QCoro::Task<ChildProcess::Exit> ChildProcess::waitForFinished()
{
    if (!started_ || finished_)
        co_return Exit(exit_); // a copy: QCoro moves from a named lvalue it is given
    co_await NextEmission(this, &ChildProcess::finished);
    co_return Exit(exit_); // a copy: QCoro moves from a named lvalue it is given
}

QCoro::Task<ChildProcess::RunResult> ChildProcess::run(Options options, std::optional<QByteArray> input,
                                                      double inputTimeoutSeconds)
{
    RunResult result;
    options.pipeStandardInput = input.has_value();
    ChildProcess child;
    result.spawnError = child.start(std::move(options));
    if (result.spawnError != 0)
        co_return result;
    if (input)
        result.inputFailure =
            co_await ChildProcessInputWriter::writeInBackground(*input, child.takeStandardInput(), inputTimeoutSeconds);
    result.exit = co_await child.waitForFinished();
    co_return result;
}

} // namespace zenquil
