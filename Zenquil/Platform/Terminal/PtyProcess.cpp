#include "Platform/Terminal/PtyProcess.h"

#include "Platform/Process/Pidfd.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zenquil {

namespace {

// Output still waiting in the pty when the child is reaped; bounded in case something the
// child left behind keeps writing.
constexpr qsizetype kMaxDrainAtExit = 4 << 20;

// What an ordinary interactive terminal starts with, UTF-8 aware so erasing a multi-byte
// character removes it whole.
termios initialTermios()
{
    termios t{};
    t.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | BRKINT | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CREAD | CS8 | HUPCL;
    t.c_lflag = ICANON | ISIG | IEXTEN | ECHO | ECHOE | ECHOK | ECHOKE | ECHOCTL;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VREPRINT] = 0x12;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VLNEXT] = 0x16;
    t.c_cc[VDISCARD] = 0x0f;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

// Null-terminated pointer arrays over byte strings that outlive the fork.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    void add(QByteArray value) { storage.push_back(std::move(value)); }
    char** finish()
    {
        pointers.clear();
        for (QByteArray& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

struct ChildPlan {
    const char* executable = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;
    const char* directory = nullptr;
    QByteArrayView chdirFailure;
    QByteArrayView execFailure;
    sigset_t emptyMask;
    int maxFd = 1024;
};

void writeAll(int fd, QByteArrayView text)
{
    const char* p = text.data();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void execChild(const ChildPlan& plan)
{
    if (plan.directory && ::chdir(plan.directory) != 0) {
        writeAll(STDERR_FILENO, plan.chdirFailure);
        ::_exit(127);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
#ifdef SYS_close_range
    const bool closed = ::syscall(SYS_close_range, 3U, ~0U, 0U) == 0;
#else
    const bool closed = false;
#endif
    if (!closed) {
        for (int fd = 3; fd < plan.maxFd; ++fd)
            ::close(fd);
    }
    ::execve(plan.executable, plan.argv, plan.envp);
    writeAll(STDERR_FILENO, plan.execFailure);
    ::_exit(127);
}

} // namespace

PtyProcess::PtyProcess(QObject* parent)
    : QObject(parent)
{
}

PtyProcess::~PtyProcess()
{
    closeMaster();
    if (pid_ > 0 && !reaped_) {
        closeExitWatch();
        // Nobody else reaps it; the hang-up from the closed master usually ends it.
        std::thread([pid = pid_, handler = std::move(onExitAfterDrop)] {
            int status = 0;
            pid_t reaped = -1;
            while ((reaped = ::waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
            }
            if (handler)
                handler(reaped == pid ? exitCodeFromStatus(status) : std::nullopt);
        }).detach();
    }
}

std::optional<int> PtyProcess::exitCodeFromStatus(int status)
{
    if (status >= 0 && WIFEXITED(status))
        return WEXITSTATUS(status);
    return std::nullopt;
}

std::optional<int> PtyProcess::exitCode() const
{
    if (!reaped_)
        return std::nullopt;
    return exitCodeFromStatus(waitStatus_);
}

int PtyProcess::start(const Options& options)
{
    if (pid_ != 0)
        return EALREADY;

    // Everything the child touches is built here, before the fork.
    const QByteArray executable = QFile::encodeName(options.executable);
    CStrings argv;
    argv.add(executable);
    for (const QString& argument : options.arguments)
        argv.add(argument.toUtf8());
    CStrings envp;
    for (const QString& entry : options.environment)
        envp.add(entry.toUtf8());
    std::optional<QByteArray> directory;
    if (options.workingDirectory)
        directory = QFile::encodeName(*options.workingDirectory);
    const QByteArray chdirFailure = "zenquil: cannot change to " + directory.value_or(QByteArray()) + "\n";
    const QByteArray execFailure = "zenquil: cannot run " + executable + "\n";

    ChildPlan plan;
    plan.executable = executable.constData();
    plan.argv = argv.finish();
    plan.envp = envp.finish();
    plan.directory = directory ? directory->constData() : nullptr;
    plan.chdirFailure = chdirFailure;
    plan.execFailure = execFailure;
    sigemptyset(&plan.emptyMask);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        plan.maxFd = int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

    termios modes = initialTermios();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(options.rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(options.columns, 1, 0xffff));

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &modes, &size);
    if (pid < 0)
        return errno;
    if (pid == 0)
        execChild(plan);

    // forkpty leaves the master inheritable; no later child may keep this pty alive.
    ::fcntl(master, F_SETFD, ::fcntl(master, F_GETFD) | FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    masterFd_ = master;

    readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(kMaxReadPerTurn); });
    writeNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyProcess::flushInput);

    int watchFd = options.forceWaiterThread ? -1 : Pidfd::open(pid);
    if (watchFd >= 0) {
        exitFdIsPidfd_ = true;
        ::fcntl(watchFd, F_SETFD, FD_CLOEXEC);
    } else {
        // No pidfd: a thread waits without reaping and rings an eventfd, so reaping (and the
        // last moment a signal may be sent) stays on this thread.
        watchFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const int threadFd = watchFd >= 0 ? ::fcntl(watchFd, F_DUPFD_CLOEXEC, 0) : -1;
        if (threadFd >= 0) {
            std::thread([pid, threadFd] {
                siginfo_t info{};
                while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
                }
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = ::write(threadFd, &one, sizeof one);
                ::close(threadFd);
            }).detach();
        } else if (watchFd >= 0) {
            ::close(watchFd);
            watchFd = -1;
        }
    }
    exitFd_ = watchFd;
    if (exitFd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(exitFd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &PtyProcess::onExitNotified);
    }
    return 0;
}

void PtyProcess::readAvailable(qsizetype limit)
{
    char chunk[65536];
    qsizetype total = 0;
    const QPointer<PtyProcess> guard(this);
    while (masterFd_ >= 0 && total < limit) {
        const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
        if (n > 0) {
            total += n;
            if (onOutput) {
                onOutput(QByteArrayView(chunk, n));
                if (!guard)
                    return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // Linux answers EIO once the child side has closed: the end of the output.
        closeMaster();
        emit outputEnded();
        return;
    }
}

void PtyProcess::write(QByteArrayView bytes)
{
    if (masterFd_ < 0 || bytes.isEmpty())
        return;
    const qsizetype room = kMaxPendingInput - pendingInput_.size();
    if (room <= 0)
        return;
    pendingInput_.append(bytes.first(std::min(room, bytes.size())));
    flushInput();
}

void PtyProcess::flushInput()
{
    while (masterFd_ >= 0 && !pendingInput_.isEmpty()) {
        const ssize_t n = ::write(masterFd_, pendingInput_.constData(), size_t(pendingInput_.size()));
        if (n > 0) {
            pendingInput_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            writeNotifier_->setEnabled(true);
            return;
        }
        pendingInput_.clear(); // hung up
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

bool PtyProcess::resize(int rows, int columns)
{
    if (masterFd_ < 0)
        return false;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 0xffff));
    return ::ioctl(masterFd_, TIOCSWINSZ, &size) == 0;
}

void PtyProcess::terminate()
{
    closeMaster();
    if (pid_ <= 0 || reaped_)
        return;
    if (exitFdIsPidfd_ && exitFd_ >= 0 && Pidfd::sendSignal(exitFd_, SIGTERM) == 0)
        return;
    ::kill(pid_, SIGTERM);
}

void PtyProcess::closeMaster()
{
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
    pendingInput_.clear();
}

void PtyProcess::closeExitWatch()
{
    if (exitNotifier_) {
        exitNotifier_->setEnabled(false);
        exitNotifier_->deleteLater();
        exitNotifier_ = nullptr;
    }
    if (exitFd_ >= 0) {
        ::close(exitFd_);
        exitFd_ = -1;
    }
    exitFdIsPidfd_ = false;
}

void PtyProcess::onExitNotified()
{
    if (reaped_ || pid_ <= 0)
        return;
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (reaped == 0)
        return; // not yet
    reaped_ = true;
    waitStatus_ = reaped == pid_ ? status : -1; // -1: reaped elsewhere, status unknown
    closeExitWatch();
    const QPointer<PtyProcess> guard(this);
    readAvailable(kMaxDrainAtExit);
    if (guard)
        emit finished();
}

} // namespace zenquil
