#include "Platform/Terminal/PtyProcess.h"

#include "Platform/Process/ChildSignalState.h"
#include "Platform/Process/OpenFilesLimit.h"
#include "Platform/Process/Pidfd.h"
#include "Support/FileDescriptor.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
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

// Null-terminated pointer arrays over byte strings that outlive the spawn.
struct PtyStrings {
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

// Where posix_spawn could not start the program, a child still shows why on the pty and
// ends with 127, as a shell does. Only this rare path forks; async-signal-safe calls only.
pid_t startFailureReport(const char* terminal, QByteArrayView message)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setsid();
    const int fd = ::open(terminal, O_RDWR);
    if (fd >= 0)
        FileDescriptor::writeAll(fd, message);
    ::_exit(127);
}

bool isUsableDirectory(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// One thread that runs the background spawns in turn: a spawn mostly waits for the child's
// exec, which then overlaps with this process's own work.
class SpawnThread {
public:
    static SpawnThread& shared()
    {
        static SpawnThread* thread = new SpawnThread(); // lives until exit, like its thread
        return *thread;
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    SpawnThread()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace

// What the spawn needs, built where the pty is opened; the child's strings outlive the spawn.
struct PtyProcess::Launch {
    QByteArray executable;
    PtyStrings argv;
    PtyStrings envp;
    std::optional<QByteArray> directory;
    char terminal[128] = {};
    int master = -1;
    int slave = -1;

    void closeMaster()
    {
        if (master >= 0)
            ::close(std::exchange(master, -1));
    }
    ~Launch()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
};

// A spawn on the spawn thread. Whoever finds the other side gone owns the child: the spawn
// thread when the process object was dropped first, else the object.
struct PtyProcess::PendingSpawn {
    std::mutex mutex;
    bool done = false;      // pid and error are set; the object is told on its thread
    bool abandoned = false; // the object is gone; the spawn thread reaps the child
    pid_t pid = 0;
    int master = -1; // the started child's, handed to the object
    int error = 0;
    std::function<void(std::optional<int>)> onExitAfterDrop;

    ~PendingSpawn()
    {
        if (master >= 0)
            ::close(master);
    }
};

// Reads the pty on a thread of its own. The thread reads straight into the buffer it fills and
// hands that buffer over whole when the owner has taken the previous one, so bytes are not
// copied on the way; the owner gives emptied buffers back for reuse. It stops reading while
// its buffer is full. It never calls into the owner: it rings an eventfd the owner watches.
class PtyProcess::OutputReader {
public:
    struct Taken {
        QByteArray bytes;
        bool ended = false; // the pty hung up; bytes is the last of the output
    };

    static std::unique_ptr<OutputReader> start(int master)
    {
        auto reader = std::unique_ptr<OutputReader>(new OutputReader(master));
        if (reader->readyFd_ < 0 || reader->wakeFd_ < 0)
            return nullptr;
        reader->thread_ = std::thread([r = reader.get()] { r->run(); });
        return reader;
    }

    ~OutputReader()
    {
        stop();
        for (int fd : {readyFd_, wakeFd_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    int readyFd() const { return readyFd_; }

    // Joins the thread; afterwards take() also returns what it had not handed over yet.
    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ring(wakeFd_);
        thread_.join();
    }

    Taken take()
    {
        // Drained first: a handover after this rings again, one before it is taken here.
        drain(readyFd_);
        Taken result;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            result.bytes = std::exchange(ready_, {});
            if (!thread_.joinable() || stopped_) {
                // The thread is gone: what it was still filling is the owner's now.
                result.bytes.append(filling_);
                filling_.clear();
                fillingSize_ = 0;
                result.ended = ended_ || endSeen_;
            } else {
                result.ended = ended_;
                wake = handoverWaiting_;
            }
            held_ = result.bytes.size();
        }
        if (wake)
            ring(wakeFd_);
        return result;
    }

    // The owner parsed some of what it took: held bytes of it are left. A reader stopped at
    // the cap goes on once at most half the cap waits.
    void release(qsizetype held)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            held_ = held;
            if (paused_ && fillingSize_ + ready_.size() + held_ <= kMaxBufferedOutput / 2) {
                paused_ = false;
                wake = true;
            }
        }
        if (wake)
            ring(wakeFd_);
    }

    // Read from the pty and not taken by the owner, plus what it holds unparsed.
    qsizetype waiting()
    {
        std::lock_guard lock(mutex_);
        return fillingSize_ + ready_.size() + held_;
    }
    bool isPaused()
    {
        std::lock_guard lock(mutex_);
        return paused_;
    }

    // An emptied buffer, kept for the next handover.
    void recycle(QByteArray buffer)
    {
        buffer.resize(0);
        std::lock_guard lock(mutex_);
        if (spare_.capacity() < buffer.capacity())
            spare_ = std::move(buffer);
    }

private:
    static constexpr qsizetype kReadRoom = 64 * 1024;

    explicit OutputReader(int master)
        : master_(master)
        , readyFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    static void ring(int fd)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
    static void drain(int fd)
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    }

    // Reads what the pty has now into filling_, at most room bytes; true at its end (EIO, end
    // of file, an error).
    bool readAvailable(qsizetype room)
    {
        const qsizetype end = filling_.size() + room;
        while (filling_.size() < end) {
            const qsizetype used = filling_.size();
            const qsizetype want = std::min(kReadRoom, end - used);
            if (filling_.capacity() - used < want)
                filling_.reserve(std::min(std::max(used + kReadRoom, 2 * filling_.capacity()), kMaxBufferedOutput));
            filling_.resize(used + want);
            const ssize_t n = ::read(master_, filling_.data() + used, size_t(want));
            filling_.resize(used + std::max<ssize_t>(n, 0));
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            return !(n < 0 && errno == EAGAIN);
        }
        return false;
    }

    void run()
    {
        for (;;) {
            qsizetype room = 0;
            {
                // Everything read and not parsed counts, so the cap bounds the whole pane.
                std::lock_guard lock(mutex_);
                room = kMaxBufferedOutput - (filling_.size() + ready_.size() + held_);
                paused_ = room <= 0 && !endSeen_;
            }
            const bool wantRead = !endSeen_ && room > 0;
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {master_, short(wantRead ? POLLIN : 0), 0}};
            if (::poll(fds, wantRead ? 2 : 1, -1) < 0 && errno != EINTR)
                endSeen_ = true;
            if (fds[0].revents & POLLIN)
                drain(wakeFd_);
            if (wantRead && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                endSeen_ = readAvailable(room) || endSeen_;
            bool notify = false;
            {
                std::lock_guard lock(mutex_);
                fillingSize_ = filling_.size();
                if (stopping_) {
                    stopped_ = true;
                    return;
                }
                if (ready_.isEmpty() && !filling_.isEmpty()) {
                    std::swap(ready_, filling_);
                    filling_ = std::exchange(spare_, {});
                    fillingSize_ = 0;
                    notify = true;
                }
                if (endSeen_ && filling_.isEmpty() && !ended_) {
                    ended_ = true;
                    notify = true;
                }
                handoverWaiting_ = !filling_.isEmpty();
            }
            if (notify)
                ring(readyFd_);
            if (ended_)
                return;
        }
    }

    const int master_;
    const int readyFd_;
    const int wakeFd_;
    std::thread thread_;
    // The thread's own.
    QByteArray filling_;
    bool endSeen_ = false;
    // Shared, under mutex_.
    std::mutex mutex_;
    QByteArray ready_;
    QByteArray spare_;
    bool ended_ = false; // also read by the thread alone after it set it
    bool handoverWaiting_ = false;
    qsizetype fillingSize_ = 0; // filling_'s size as the thread last saw it
    qsizetype held_ = 0;        // taken by the owner and not parsed yet
    bool paused_ = false;       // stopped reading at the cap
    bool stopping_ = false;
    bool stopped_ = false;
};

PtyProcess::PtyProcess(QObject* parent)
    : QObject(parent)
{
}

PtyProcess::~PtyProcess()
{
    if (scheduler_) {
        scheduler_->remove(this);
        scheduler_->removeView(view_);
    }
    closeMaster();
    if (pending_) {
        std::lock_guard lock(pending_->mutex);
        if (!pending_->done) {
            pending_->abandoned = true;
            pending_->onExitAfterDrop = std::move(onExitAfterDrop);
            return;
        }
        // Spawned, but not told yet: the report goes with this object, the child is ours.
        pid_ = pending_->pid;
    }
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

std::optional<int> PtyProcess::terminatingSignal() const
{
    if (!reaped_ || waitStatus_ < 0 || !WIFSIGNALED(waitStatus_))
        return std::nullopt;
    return WTERMSIG(waitStatus_);
}

int PtyProcess::start(const Options& options)
{
    if (pid_ != 0 || pending_)
        return EALREADY;
    forceWaiterThread_ = options.forceWaiterThread;
    Launch launch;
    if (const int error = openPty(options, launch); error != 0)
        return error;
    attachMaster(std::exchange(launch.master, -1));
    const auto [pid, error] = spawnChild(launch);
    finishStart(pid);
    if (masterFd_ >= 0)
        startReader();
    return pid > 0 ? 0 : error;
}

void PtyProcess::startInBackground(const Options& options)
{
    if (pid_ != 0 || pending_)
        return;
    forceWaiterThread_ = options.forceWaiterThread;
    startError_ = 0;
    terminateRequested_ = false;
    pending_ = std::make_shared<PendingSpawn>();
    SpawnThread::shared().post([job = pending_, options, self = this] {
        Launch launch;
        int error = openPty(options, launch);
        pid_t pid = 0;
        if (error == 0)
            std::tie(pid, error) = spawnChild(launch);
        std::unique_lock lock(job->mutex);
        if (!job->abandoned) {
            job->done = true;
            job->master = pid > 0 ? std::exchange(launch.master, -1) : -1;
            job->pid = pid;
            job->error = error;
            // Posted under the lock: the destructor takes it first, and a report posted before
            // the object went is dropped with it.
            QMetaObject::invokeMethod(self, [self] { self->onSpawned(); }, Qt::QueuedConnection);
            return;
        }
        // Dropped while spawning: nobody else knows this child. Closing the master hangs up
        // its terminal, as for a dropped running process, and it is reaped here.
        auto handler = std::move(job->onExitAfterDrop);
        lock.unlock();
        launch.closeMaster();
        if (pid <= 0)
            return;
        ::kill(pid, SIGHUP);
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
        }
        if (handler)
            handler(reaped == pid ? exitCodeFromStatus(status) : std::nullopt);
    });
}

int PtyProcess::openPty(const Options& options, Launch& launch)
{
    // Everything the child touches is built here, before the spawn.
    launch.executable = QFile::encodeName(options.executable);
    launch.argv.add(launch.executable);
    for (const QString& argument : options.arguments)
        launch.argv.add(argument.toUtf8());
    const QStringList environment = options.buildEnvironment ? options.buildEnvironment() : options.environment;
    for (const QString& entry : environment)
        launch.envp.add(entry.toUtf8());
    if (options.workingDirectory)
        launch.directory = QFile::encodeName(*options.workingDirectory);

    // The pty: the master stays here; the child opens the slave by name in a session of
    // its own, which makes it the child's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return errno;
    launch.master = master;
    ::fcntl(master, F_SETFD, ::fcntl(master, F_GETFD) | FD_CLOEXEC);
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return errno;
    if (const int error = ::ptsname_r(master, launch.terminal, sizeof launch.terminal); error != 0)
        return error;
    // Held open until the child has its own, so the pty does not hang up in between.
    launch.slave = ::open(launch.terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (launch.slave < 0)
        return errno;
    const termios modes = initialTermios();
    ::tcsetattr(launch.slave, TCSANOW, &modes);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(options.rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(options.columns, 1, 0xffff));
    ::ioctl(master, TIOCSWINSZ, &size);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return 0;
}

void PtyProcess::attachMaster(int master)
{
    masterFd_ = master;
    writeNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyProcess::flushInput);
}

std::pair<pid_t, int> PtyProcess::spawnChild(Launch& launch)
{
    const char* terminal = launch.terminal;
    // posix_spawn copies nothing of this process (vfork semantics), unlike forkpty.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (launch.directory)
        posix_spawn_file_actions_addchdir_np(&actions, launch.directory->constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    ChildSignalState::resetIn(attributes);

    pid_t pid = 0;
    int spawnError = 0;
    {
        // posix_spawn has no say in limits: the child takes the app's while it starts.
        const OpenFilesLimit::SpawnScope startLimit;
        spawnError = ::posix_spawn(&pid, launch.executable.constData(), &actions, &attributes, launch.argv.finish(),
                                   launch.envp.finish());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        // glibc reports a failed chdir or exec as the return value; the order is the child's.
        const QByteArray message = launch.directory && !isUsableDirectory(*launch.directory)
                                       ? "zenquil: cannot change to " + *launch.directory + "\n"
                                       : "zenquil: cannot run " + launch.executable + "\n";
        pid = startFailureReport(terminal, message);
    }
    const int forkError = pid <= 0 ? errno : 0;
    ::close(launch.slave);
    launch.slave = -1;
    if (pid <= 0)
        return {0, spawnError != 0 ? spawnError : forkError};
    return {pid, 0};
}

void PtyProcess::onSpawned()
{
    if (!pending_)
        return;
    pid_t pid = 0;
    int master = -1;
    {
        std::lock_guard lock(pending_->mutex);
        pid = pending_->pid;
        master = std::exchange(pending_->master, -1);
        startError_ = pending_->error;
    }
    pending_.reset();
    if (master >= 0 && terminateRequested_) {
        ::close(master);
    } else if (master >= 0) {
        attachMaster(master);
        // What was asked for while the child was being spawned.
        if (pendingSize_)
            resize(pendingSize_->first, pendingSize_->second);
        flushInput();
    }
    pendingSize_.reset();
    finishStart(pid);
    if (pid > 0 && terminateRequested_)
        terminate();
    // The child has usually written by now: that output is on the screen before the start is
    // reported, without waiting for the loop to look at the new pty.
    const QPointer<PtyProcess> guard(this);
    if (masterFd_ >= 0)
        readAvailable(kMaxReadPerTurn);
    if (!guard)
        return;
    if (masterFd_ >= 0)
        startReader();
    emit started();
}

void PtyProcess::finishStart(pid_t pid)
{
    if (pid <= 0) {
        closeMaster();
        return;
    }
    pid_ = pid;

    int watchFd = forceWaiterThread_ ? -1 : Pidfd::open(pid);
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
}

void PtyProcess::startReader()
{
    if (reader_ || readNotifier_)
        return;
    reader_ = OutputReader::start(masterFd_);
    if (!reader_) {
        // No eventfd to spare: read on this thread as the pty becomes readable.
        readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
        connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(kMaxReadPerTurn); });
        return;
    }
    readyNotifier_ = new QSocketNotifier(reader_->readyFd(), QSocketNotifier::Read, this);
    connect(readyNotifier_, &QSocketNotifier::activated, this, &PtyProcess::onReaderReady);
}

void PtyProcess::setOutputScheduler(TerminalOutputScheduler* scheduler)
{
    TerminalOutputScheduler* previous = this->scheduler();
    if (scheduler == nullptr)
        scheduler = ownScheduler_;
    if (scheduler == previous && scheduler)
        return;
    previous->remove(this);
    previous->removeView(view_);
    disconnect(previous, &TerminalOutputScheduler::echoHoldEnded, this, &PtyProcess::echoHoldEnded);
    scheduler_ = scheduler;
    if (view_)
        this->scheduler()->addView(view_, this);
    if (scheduler)
        connect(scheduler, &TerminalOutputScheduler::echoHoldEnded, this, &PtyProcess::echoHoldEnded,
                Qt::UniqueConnection);
    // What waits goes on with the new one, also what a stopped one left.
    if (hasWaitingOutput())
        this->scheduler()->schedule(this);
}

TerminalOutputScheduler* PtyProcess::scheduler()
{
    if (scheduler_)
        return scheduler_;
    if (!ownScheduler_)
        ownScheduler_ = new TerminalOutputScheduler(this);
    scheduler_ = ownScheduler_;
    connect(ownScheduler_, &TerminalOutputScheduler::echoHoldEnded, this, &PtyProcess::echoHoldEnded,
            Qt::UniqueConnection);
    return ownScheduler_;
}

void PtyProcess::expectEcho()
{
    echoUntil_ = std::chrono::steady_clock::now() + kEchoWindow;
    // Without a pty no echo can come; the other panes need not wait for one.
    if (masterFd_ >= 0)
        scheduler()->holdForEcho(this);
}

void PtyProcess::setView(TerminalOutputScheduler::View* view)
{
    if (view == view_)
        return;
    if (view_ && scheduler_)
        scheduler_->removeView(view_);
    view_ = view;
    if (view_)
        scheduler()->addView(view_, this);
}

bool PtyProcess::othersAwaitEcho()
{
    TerminalOutputScheduler* shared = scheduler();
    return shared->holdsForEcho() && shared->echoHoldSource() != static_cast<const Source*>(this);
}

void PtyProcess::afterEcho(std::function<void()> work)
{
    scheduler()->afterEcho(std::move(work));
}

bool PtyProcess::awaitsEcho() const
{
    return echoUntil_ != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() < echoUntil_;
}

qsizetype PtyProcess::waitingOutput() const
{
    const qsizetype held = taken_.size() - takenOffset_;
    return reader_ ? reader_->waiting() : held;
}

bool PtyProcess::isReaderPaused() const
{
    return reader_ && reader_->isPaused();
}

void PtyProcess::onReaderReady()
{
    if (!reader_)
        return;
    // Quiet until what was handed over is taken and parsed.
    readyNotifier_->setEnabled(false);
    readerSignalled_ = true;
    scheduler()->schedule(this);
}

bool PtyProcess::hasWaitingOutput() const
{
    return takenOffset_ < taken_.size() || (reader_ && (readerSignalled_ || readerEnded_)) || exitPending_;
}

qsizetype PtyProcess::parseOutput(qsizetype limit)
{
    const QPointer<PtyProcess> guard(this);
    qsizetype parsed = 0;
    while (parsed < limit) {
        if (takenOffset_ >= taken_.size()) {
            if (!reader_)
                break;
            if (readerEnded_) {
                closeMaster();
                emit outputEnded();
                return parsed;
            }
            if (!readerSignalled_)
                break;
            readerSignalled_ = false;
            reader_->recycle(std::exchange(taken_, {}));
            OutputReader::Taken taken = reader_->take();
            taken_ = std::move(taken.bytes);
            takenOffset_ = 0;
            readerEnded_ = taken.ended;
            continue;
        }
        const qsizetype n = std::min(taken_.size() - takenOffset_, limit - parsed);
        const qsizetype at = takenOffset_;
        qsizetype took = n;
        if (onOutput) {
            took = std::clamp<qsizetype>(onOutput(QByteArrayView(taken_).sliced(at, n)), 0, n);
            if (!guard)
                return parsed + took;
        }
        takenOffset_ += took;
        parsed += took;
        // The echo has come; what follows waits for its turn again.
        echoUntil_ = {};
        if (reader_)
            reader_->release(taken_.size() - takenOffset_);
        // One delivery a slice, so the slice's work budget covers all it parses; the rest
        // waits for the next one.
        break;
    }
    // Everything taken is parsed: the next handover rings again.
    if (reader_ && readyNotifier_ && takenOffset_ >= taken_.size() && !readerSignalled_ && !readerEnded_)
        readyNotifier_->setEnabled(true);
    if (exitPending_ && takenOffset_ >= taken_.size())
        finishExit();
    return parsed;
}

bool PtyProcess::deliverAll(QByteArrayView bytes)
{
    const QPointer<PtyProcess> guard(this);
    while (!bytes.isEmpty() && onOutput) {
        const qsizetype took = std::clamp<qsizetype>(onOutput(bytes), 0, bytes.size());
        if (!guard)
            return false;
        // At least a byte is taken each time; a receiver that takes none is not asked again.
        if (took == 0)
            break;
        bytes = bytes.sliced(took);
    }
    return true;
}

void PtyProcess::stopReader(bool deliverRest)
{
    if (!reader_)
        return;
    reader_->stop();
    if (deliverRest) {
        OutputReader::Taken rest = reader_->take();
        if (takenOffset_ > 0) {
            taken_.remove(0, takenOffset_);
            takenOffset_ = 0;
        }
        taken_.append(rest.bytes);
        readerEnded_ = readerEnded_ || rest.ended;
    }
    // Possibly inside its own activation: the notifier goes later.
    readyNotifier_->setEnabled(false);
    readyNotifier_->deleteLater();
    readyNotifier_ = nullptr;
    reader_.reset();
    readerSignalled_ = false;
    // A delivery under way may still read the buffer; it just ends.
    if (!deliverRest)
        takenOffset_ = taken_.size();
}

void PtyProcess::readAvailable(qsizetype limit)
{
    char chunk[65536];
    qsizetype total = 0;
    while (masterFd_ >= 0 && total < limit) {
        const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
        if (n > 0) {
            total += n;
            if (!deliverAll(QByteArrayView(chunk, n)))
                return;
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
    // While the child is being spawned, input waits for its pty.
    if ((masterFd_ < 0 && (!pending_ || terminateRequested_)) || bytes.isEmpty())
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
    if (pending_ && masterFd_ < 0 && !terminateRequested_) {
        pendingSize_ = std::pair(rows, columns);
        return true;
    }
    if (masterFd_ < 0)
        return false;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 0xffff));
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 0xffff));
    return ::ioctl(masterFd_, TIOCSWINSZ, &size) == 0;
}

void PtyProcess::terminate()
{
    // A child still being spawned gets the signal once it is known.
    if (pending_)
        terminateRequested_ = true;
    closeMaster();
    if (pid_ <= 0 || reaped_)
        return;
    if (exitFdIsPidfd_ && exitFd_ >= 0 && Pidfd::sendSignal(exitFd_, SIGTERM) == 0)
        return;
    ::kill(pid_, SIGTERM);
}

void PtyProcess::closeMaster()
{
    // The reader thread goes before the descriptor it reads.
    stopReader(false);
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
    // Everything read so far, then what is still in the pty, comes before the report: read
    // now, parsed in the scheduler's turns like any other output.
    restartReaderAtExit_ = reader_ != nullptr;
    stopReader(true);
    // Read on this thread: nothing new may overtake what waits.
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    if (!readerEnded_ && masterFd_ >= 0)
        takeRestAtExit(kMaxDrainAtExit);
    exitPending_ = true;
    // Quitting: nothing more is parsed, and the end is reported at once.
    if (scheduler()->isStopped())
        takenOffset_ = taken_.size();
    if (takenOffset_ >= taken_.size())
        finishExit();
    else
        scheduler()->schedule(this);
}

void PtyProcess::takeRestAtExit(qsizetype limit)
{
    char chunk[65536];
    qsizetype total = 0;
    while (total < limit) {
        const ssize_t n = ::read(masterFd_, chunk, size_t(std::min<qsizetype>(qsizetype(sizeof chunk), limit - total)));
        if (n > 0) {
            total += n;
            taken_.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EIO once the child side has closed: the end of the output.
        if (!(n < 0 && errno == EAGAIN))
            readerEnded_ = true;
        return;
    }
}

void PtyProcess::finishExit()
{
    exitPending_ = false;
    taken_.clear();
    takenOffset_ = 0;
    const QPointer<PtyProcess> guard(this);
    if (readerEnded_ && masterFd_ >= 0) {
        closeMaster();
        emit outputEnded();
        if (!guard)
            return;
    } else if (masterFd_ >= 0) {
        // Something the child left behind may still write.
        if (readNotifier_)
            readNotifier_->setEnabled(true);
        else if (restartReaderAtExit_)
            startReader();
    }
    emit finished();
}

} // namespace zenquil
