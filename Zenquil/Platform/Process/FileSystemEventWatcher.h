#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

struct stat;

class QTimer;

namespace zenquil {

class InotifyHub;

// Watches one file on the GUI thread: content changes, a missing file that becomes available,
// and (when asked) the file being replaced at its path. A missing file is retried every retry
// delay. Every report is tied to the start it belongs to, so nothing scheduled before a
// cancel or restart arrives after it. All watchers of the process share one inotify
// descriptor.
class FileSystemEventWatcher : public QObject {
    Q_OBJECT
public:
    enum class ContentEvent {
        Write = 0x1,
        Extend = 0x2,
    };
    Q_DECLARE_FLAGS(ContentEvents, ContentEvent)

    enum class Event { ContentChanged, FileAvailable, FileReplaced };

    struct StateChange {
        enum class Kind { WaitingForFile, Started, Recovered, Stopped };
        Kind kind = Kind::Started;
        int errorNumber = 0; // the failed attach's errno, for WaitingForFile

        static StateChange waitingForFile(int errorNumber) { return {Kind::WaitingForFile, errorNumber}; }
        static StateChange started() { return {Kind::Started, 0}; }
        static StateChange recovered() { return {Kind::Recovered, 0}; }
        static StateChange stopped() { return {Kind::Stopped, 0}; }
        bool operator==(const StateChange&) const = default;
    };

    using EventCallback = std::function<void(Event)>;
    using StateCallback = std::function<void(StateChange)>;

    FileSystemEventWatcher(QString path, ContentEvents contentEvents, bool followsReplacement,
                           std::chrono::milliseconds retryDelay, EventCallback onEvent,
                           StateCallback onStateChange = {}, QObject* parent = nullptr);
    // Stops watching without a report.
    ~FileSystemEventWatcher() override;

    // Whether a link at the path is followed to what it points at (the default). Off, the
    // link itself is the watched file: its target's writes are not reported, and a file put in
    // the link's place is a replacement. For paths in a folder of ours, where a link is never
    // read. Takes effect at the next start.
    void setFollowsLinks(bool follows) { followsLinks_ = follows; }

    // Begins watching; does nothing when already started.
    void start();
    // Stops watching and reports Stopped; does nothing on a watcher that is not running.
    void cancel();

    const QString& path() const { return path_; }
    bool isStarted() const { return isStarted_; }

private:
    friend class InotifyHub;

    void attach(std::uint64_t generation);
    void detachWatch();
    void followReplacement();
    // Whether the path no longer leads to the attached file.
    bool pathShowsReplacement() const;
    // stat, or lstat when links are not followed.
    int statPath(struct stat& st) const;
    void handleKernelEvents(std::uint32_t mask);
    void handleOverflow();
    void reportState(StateChange change);

    QString path_;
    ContentEvents contentEvents_;
    bool followsReplacement_;
    bool followsLinks_ = true;
    std::chrono::milliseconds retryDelay_;
    EventCallback onEvent_;
    StateCallback onStateChange_;

    int watchDescriptor_ = -1; // the attached file's inotify watch ("the source")
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QTimer* retryTimer_ = nullptr;
    std::uint64_t retryGeneration_ = 0;
    std::uint64_t generation_ = 0;
    bool hasAttached_ = false;
    std::optional<int> waitingErrno_;
    bool pendingReplacementDelivery_ = false;
    bool isStarted_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileSystemEventWatcher::ContentEvents)

} // namespace zenquil
