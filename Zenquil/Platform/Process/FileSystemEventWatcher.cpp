/*
 * Turns raw inotify events into file-level callbacks for watchers that share one descriptor. The
 * hub maps each kernel watch descriptor to its watchers, drains the queue when the socket notifier
 * fires and hands each watcher one merged mask; the watcher decides whether that means new content
 * or a replaced file. While started, a watcher is either attached (watchDescriptor_ >= 0) or
 * waiting on its retry timer, and both first attempts and retries go through attach(). start() and
 * cancel() raise generation_, which makes leftovers of an earlier run do nothing. The hub's state
 * has no lock, so all of this must stay on one thread.
 */
#include "Platform/Process/FileSystemEventWatcher.h"

#include "Support/TimerMilliseconds.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zenquil {

namespace {

// Write and extend are both IN_MODIFY; IN_ATTRIB shows an unlink (the link count drops)
// before IN_DELETE_SELF, which waits until nobody holds the inode any more.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// IN_UNMOUNT and IN_IGNORED are not in kWatchMask because the kernel sends them unasked.
constexpr std::uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

} // namespace

// The one inotify descriptor of the process, read on the GUI thread. Two watchers of one inode
// get the same watch descriptor from the kernel, so each descriptor keeps the list of its
// watchers and the kernel watch goes with the last of them.
class InotifyHub {
public:
    static InotifyHub& instance()
    {
        // Never destroyed: watchers may outlive static destruction order.
        static InotifyHub* hub = new InotifyHub();
        return *hub;
    }

    // The watch descriptor, or -errno. Without followsLinks a link at the path is watched itself.
    int addWatch(const QString& path, bool followsLinks, FileSystemEventWatcher* watcher)
    {
        // A failed open leaves fd_ at -1, so the next call, usually from a watcher's retry, tries
        // again.
        if (fd_ < 0 && !open())
            return -initErrno_;
        const std::uint32_t mask = kWatchMask | (followsLinks ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask);
        if (wd < 0)
            return -errno;
        Entry& entry = entries_[wd];
        // The kernel has just returned this descriptor, so a live watch stands behind it even if
        // an older entry of that number was marked gone.
        entry.kernelWatchGone = false;
        if (!entry.watchers.contains(watcher))
            entry.watchers.append(watcher);
        return wd;
    }

    void removeWatch(int wd, FileSystemEventWatcher* watcher)
    {
        auto it = entries_.find(wd);
        if (it == entries_.end())
            return;
        it->second.watchers.removeAll(watcher);
        if (it->second.watchers.isEmpty()) {
            // After IN_IGNORED the kernel has dropped the watch itself, and the number no longer
            // names anything to remove.
            if (!it->second.kernelWatchGone && fd_ >= 0)
                ::inotify_rm_watch(fd_, wd);
            entries_.erase(it);
        }
    }

private:
    struct Entry {
        QList<FileSystemEventWatcher*> watchers;
        bool kernelWatchGone = false;
    };

    bool open()
    {
        // Non-blocking, because readEvents() reads until the queue is empty; a blocking last read
        // would freeze the GUI thread.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            initErrno_ = errno;
            return false;
        }
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readEvents(); });
        return true;
    }

    void readEvents()
    {
        // One firing per descriptor and read: the masks of a batch are merged, as a kernel
        // event source would coalesce them.
        std::vector<std::pair<int, std::uint32_t>> batch;
        bool overflow = false;
        // Aligned for the cast to inotify_event below. A buffer too small for the next event would
        // make read() fail, hence the check against the longest file name.
        alignas(inotify_event) char buffer[64 * 1024];
        static_assert(sizeof(buffer) >= sizeof(inotify_event) + NAME_MAX + 1);
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // The usual way out is EAGAIN, meaning the queue is drained.
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // The name behind the struct takes len bytes, padding included, so the next record
                // starts 16 + len bytes on.
                offset += ssize_t(sizeof(inotify_event) + event->len);
                // This event carries descriptor -1 and belongs to no entry, so it is kept out of
                // the batch.
                if (event->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                auto it = std::find_if(batch.begin(), batch.end(),
                                       [wd = event->wd](const auto& item) { return item.first == wd; });
                if (it == batch.end())
                    batch.emplace_back(event->wd, event->mask);
                else
                    it->second |= event->mask;
            }
        }

        for (const auto& [wd, mask] : batch) {
            auto it = entries_.find(wd);
            if (it == entries_.end())
                continue; // a watch removed already; its late events mean nothing
            // Marked before the watchers run, since they may detach in response and removeWatch()
            // reads the flag.
            if (mask & IN_IGNORED)
                it->second.kernelWatchGone = true;
            // A copy, because a callback can lead to removeWatch() and erase this very entry; `it`
            // must not be used once the loop has begun.
            const QList<QPointer<FileSystemEventWatcher>> watchers = guarded(it->second.watchers);
            for (const auto& watcher : watchers) {
                // A callback may have cancelled, restarted or dropped any watcher meanwhile.
                if (watcher && watcher->watchDescriptor_ == wd)
                    watcher->handleKernelEvents(mask);
            }
        }

        // Comes after the batch, so a watcher may report ContentChanged twice: once for its mask
        // and once here.
        if (overflow) {
            // Events were lost: look at every watched path instead.
            QList<FileSystemEventWatcher*> all;
            for (const auto& [wd, entry] : entries_) {
                for (FileSystemEventWatcher* w : entry.watchers) {
                    if (!all.contains(w))
                        all.append(w);
                }
            }
            for (const auto& watcher : guarded(all)) {
                if (watcher)
                    watcher->handleOverflow();
            }
        }
    }

    // Each QPointer turns null when its watcher is destroyed, so a callback may delete other
    // watchers while the caller is still walking the list.
    static QList<QPointer<FileSystemEventWatcher>> guarded(const QList<FileSystemEventWatcher*>& list)
    {
        QList<QPointer<FileSystemEventWatcher>> result;
        result.reserve(list.size());
        for (FileSystemEventWatcher* w : list)
            result.append(QPointer<FileSystemEventWatcher>(w));
        return result;
    }

    int fd_ = -1;
    int initErrno_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::map<int, Entry> entries_;
};

FileSystemEventWatcher::FileSystemEventWatcher(QString path, ContentEvents contentEvents, bool followsReplacement,
                                               std::chrono::milliseconds retryDelay, EventCallback onEvent,
                                               StateCallback onStateChange, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , contentEvents_(contentEvents)
    , followsReplacement_(followsReplacement)
    , retryDelay_(retryDelay)
    , onEvent_(std::move(onEvent))
    , onStateChange_(std::move(onStateChange))
    , retryTimer_(new QTimer(this))
{
    retryTimer_->setSingleShot(true);
    // Reads the generation the timer was armed for, not the current one, so that attach() can
    // recognise a stale retry.
    connect(retryTimer_, &QTimer::timeout, this, [this] { attach(retryGeneration_); });
}

FileSystemEventWatcher::~FileSystemEventWatcher()
{
    retryTimer_->stop();
    // The hub keeps raw pointers, so this watcher must leave its list before the object goes.
    detachWatch();
}

void FileSystemEventWatcher::start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (isStarted_)
        return;
    isStarted_ = true;
    hasAttached_ = false;
    waitingErrno_.reset();
    pendingReplacementDelivery_ = false;
    ++generation_;
    attach(generation_);
}

void FileSystemEventWatcher::cancel()
{
    if (!isStarted_ && watchDescriptor_ < 0 && !retryTimer_->isActive())
        return;
    isStarted_ = false;
    ++generation_;
    retryTimer_->stop();
    detachWatch();
    waitingErrno_.reset();
    pendingReplacementDelivery_ = false;
    // Reported last: the callback may call start() again, and any reset after that would damage
    // the new run.
    reportState(StateChange::stopped());
}

// Makes one attempt to watch the path. Failure arms the retry timer; success records the file's
// identity, then reports the state and possibly one event.
void FileSystemEventWatcher::attach(std::uint64_t generation)
{
    if (!isStarted_ || generation != generation_ || watchDescriptor_ >= 0)
        return;
    retryTimer_->stop();

    int error = 0;
    const int wd = InotifyHub::instance().addWatch(path_, followsLinks_, this);
    if (wd < 0) {
        // ENOSPC (no watches left) and EMFILE (no instance) wait like a missing file.
        error = -wd;
    } else {
        struct stat st {};
        if (statPath(st) == 0) {
            watchDescriptor_ = wd;
            device_ = st.st_dev;
            inode_ = st.st_ino;
        } else {
            // Saved before removeWatch(), whose system call can overwrite errno. A file that
            // vanished after the watch was added thus counts as a failed attempt.
            error = errno;
            InotifyHub::instance().removeWatch(wd, this);
        }
    }

    if (error != 0) {
        retryGeneration_ = generation;
        retryTimer_->start(TimerMilliseconds::of(retryDelay_));
        // One report per change of error: ten retries with ENOENT report once, and a later EACCES
        // reports again.
        if (waitingErrno_ != error) {
            waitingErrno_ = error;
            reportState(StateChange::waitingForFile(error));
        }
        return;
    }

    // A first attempt that succeeds gives Started and no event. Success after failures gives
    // Recovered with FileAvailable, and after a replacement Recovered with FileReplaced, even if
    // the path was missing in between.
    const bool afterFailures = waitingErrno_.has_value();
    const StateChange change = (!afterFailures && !hasAttached_) ? StateChange::started() : StateChange::recovered();
    hasAttached_ = true;
    waitingErrno_.reset();
    std::optional<Event> event;
    if (pendingReplacementDelivery_) {
        pendingReplacementDelivery_ = false;
        event = Event::FileReplaced;
    } else if (afterFailures) {
        event = Event::FileAvailable;
    }

    // The state callback may destroy, cancel or restart this watcher; the event is then dropped,
    // because it belongs to a run that is over.
    QPointer<FileSystemEventWatcher> self(this);
    reportState(change);
    if (event && self && generation_ == generation && onEvent_)
        onEvent_(*event);
}

void FileSystemEventWatcher::detachWatch()
{
    if (watchDescriptor_ >= 0) {
        InotifyHub::instance().removeWatch(watchDescriptor_, this);
        watchDescriptor_ = -1;
    }
}

// Must treat links as addWatch() does, or the recorded inode would not be the watched one.
int FileSystemEventWatcher::statPath(struct stat& st) const
{
    const QByteArray native = QFile::encodeName(path_);
    return followsLinks_ ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
}

bool FileSystemEventWatcher::pathShowsReplacement() const
{
    struct stat st {};
    // An unreadable path counts as replaced; the following attach() then fails and starts the
    // retry wait.
    if (statPath(st) != 0)
        return true;
    // Inode numbers are unique only within one device, so both are compared.
    return st.st_nlink == 0 || st.st_dev != device_ || st.st_ino != inode_;
}

// Detaches first because attach() returns at once while a watch is held. The pending flag survives
// failed attempts, so a file recreated two retries later still arrives as FileReplaced.
void FileSystemEventWatcher::followReplacement()
{
    detachWatch();
    pendingReplacementDelivery_ = true;
    attach(generation_);
}

void FileSystemEventWatcher::handleKernelEvents(std::uint32_t mask)
{
    if (!isStarted_ || watchDescriptor_ < 0)
        return;
    // Replacement wins over content: a merged mask with a write and a rename-over yields
    // FileReplaced alone.
    if (followsReplacement_) {
        // A chmod is an IN_ATTRIB too; only the path tells an unlink or rename-over from it.
        const bool replaced = (mask & kGoneMask) || ((mask & IN_ATTRIB) && pathShowsReplacement());
        if (replaced) {
            followReplacement();
            return;
        }
    }
    if ((mask & IN_MODIFY) && contentEvents_ && onEvent_)
        onEvent_(Event::ContentChanged);
}

void FileSystemEventWatcher::handleOverflow()
{
    if (!isStarted_ || watchDescriptor_ < 0)
        return;
    if (followsReplacement_ && pathShowsReplacement()) {
        followReplacement();
        return;
    }
    // What was lost is unknown, so a change is assumed; receivers must cope with unchanged
    // content.
    if (contentEvents_ && onEvent_)
        onEvent_(Event::ContentChanged);
}

void FileSystemEventWatcher::reportState(StateChange change)
{
    if (onStateChange_)
        onStateChange_(change);
}

} // namespace zenquil
