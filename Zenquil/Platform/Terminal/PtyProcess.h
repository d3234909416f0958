#pragma once

#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

class QSocketNotifier;

namespace zenquil {

// One child process on its own pseudo-terminal, started with posix_spawn in a session of
// its own (the pty its controlling terminal), without copying this process.
// Output is read on a reader thread of its own, into large buffers handed to this thread
// whole, so reading the pty and working on what was read overlap; the reader stops while
// kMaxBufferedOutput waits unparsed, which holds the child back, and goes on once half of it
// was parsed. What was read is parsed in slices when the output scheduler gives the pty its
// turn. The thread touches only the pty and its own buffers and is joined before the pty is
// closed. Input is queued while the pty is full;
// the exit is seen through a pidfd (or a waiter thread where pidfds are missing) and the
// child is reaped here. Dropping a running process closes the master (the child gets a
// hang-up) and reaps it on a thread of its own. A background start spawns on one shared
// spawn thread that takes the starts of every pty in turn.
class PtyProcess : public QObject, private TerminalOutputScheduler::Source {
    Q_OBJECT
public:
    struct Options {
        QString executable;     // a path; also the child's argv[0]
        QStringList arguments;  // after argv[0]
        QStringList environment; // "name=value" entries, the child's whole environment
        // When set, builds the environment instead, on the thread that opens the pty (it may
        // read files; a background start runs it on the spawn thread).
        std::function<QStringList()> buildEnvironment;
        std::optional<QString> workingDirectory; // nothing: the application's own
        int rows = 24;
        int columns = 80;
        // Watch the exit from a thread instead of a pidfd; used when pidfd_open is missing.
        bool forceWaiterThread = false;
    };

    // The largest chunk handed to onOutput at once.
    static constexpr qsizetype kMaxReadPerTurn = TerminalOutputScheduler::kSliceBytes;
    // Output read and not parsed yet, at most: the reader stops reading there.
    static constexpr qsizetype kMaxBufferedOutput = 256 * 1024;
    // Output this soon after the user's key counts as its echo, parsed and drawn at once.
    static constexpr std::chrono::milliseconds kEchoWindow{100};
    // Input beyond this, while the program reads nothing, is dropped.
    static constexpr qsizetype kMaxPendingInput = 16 << 20;

    explicit PtyProcess(QObject* parent = nullptr);
    ~PtyProcess() override;

    // Starts the child. Returns 0, or the errno of a failed start (EALREADY when started
    // before). A child that cannot change to its folder or exec its program exits with 127.
    int start(const Options& options);
    // Like start(), but the pty is opened and the child spawned on the spawn thread, so this
    // thread goes on at once. Input and a new size given meanwhile wait for the pty. started()
    // follows on this thread, with pid() set, or 0 and startError() when nothing could start;
    // what the child wrote before it is delivered first.
    // Does nothing when started before.
    void startInBackground(const Options& options);
    // A background start that has not reported back yet.
    bool isStarting() const { return pending_ != nullptr; }
    // The errno of a background start that started nothing.
    int startError() const { return startError_; }

    // The child's process id; 0 before a successful start.
    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0 && !reaped_; }
    bool hasFinished() const { return reaped_; }
    // The raw wait status once reaped.
    int waitStatus() const { return waitStatus_; }
    // WEXITSTATUS when the child exited; nothing when a signal ended it or it still runs.
    std::optional<int> exitCode() const;
    // The signal that ended the child, once reaped; nothing when it exited or still runs.
    std::optional<int> terminatingSignal() const;

    void write(QByteArrayView bytes);
    // Sets the pty's window size; false when there is no pty.
    bool resize(int rows, int columns);
    // Closes the master and sends SIGTERM, without waiting.
    void terminate();

    // Where the output waits for its turn (not owned); null or gone: a scheduler of this
    // process's own.
    void setOutputScheduler(TerminalOutputScheduler* scheduler);
    // The user typed: the output that follows first is parsed at once.
    void expectEcho();
    // While output that follows the user's key is still to come.
    bool awaitsEcho() const override;
    // What draws this output (not owned; null for none): its frames take turns on the
    // scheduler with every other view's, wherever the output goes.
    void setView(TerminalOutputScheduler::View* view);
    TerminalOutputScheduler::View* view() const { return view_; }
    TerminalOutputScheduler* outputScheduler() { return scheduler(); }
    // Whether the output round waits for the echo of another process: frames of this one wait.
    bool othersAwaitEcho();
    // Runs work on a later turn of the loop, once no echo is awaited.
    void afterEcho(std::function<void()> work);
    // Output read from the pty and not parsed yet.
    qsizetype waitingOutput() const;
    // Whether the reader thread stopped reading because kMaxBufferedOutput waits.
    bool isReaderPaused() const;

    // Receives every chunk read from the pty, on the GUI thread, and returns how much of it it
    // took: fewer bytes end the output's slice (its work is spent), and the rest comes first
    // with the next one.
    std::function<qsizetype(QByteArrayView)> onOutput;
    // Runs on a thread of its own with the exit code, when a process dropped while running
    // is reaped later (see the class comment).
    std::function<void(std::optional<int>)> onExitAfterDrop;

    static std::optional<int> exitCodeFromStatus(int status);

signals:
    // A background start has finished, successfully or not.
    void started();
    // The pty hung up (EIO or end of file): no more output.
    void outputEnded();
    // The child was reaped; its output up to then has been delivered.
    void finished();
    // No echo is awaited any more (see TerminalOutputScheduler::echoHoldEnded).
    void echoHoldEnded();

private:
    struct Launch;
    struct PendingSpawn;
    class OutputReader;

    // Any thread.
    static int openPty(const Options& options, Launch& launch);
    void attachMaster(int master);
    // Any thread. The pid, or 0 with the errno.
    static std::pair<pid_t, int> spawnChild(Launch& launch);
    void finishStart(pid_t pid);
    void onSpawned();
    void readAvailable(qsizetype limit);
    void startReader();
    // Stops and joins the reader thread; what it had read is delivered when deliverRest.
    void stopReader(bool deliverRest);
    void onReaderReady();
    TerminalOutputScheduler* scheduler();
    qsizetype parseOutput(qsizetype limit) override;
    bool hasWaitingOutput() const override;
    // Hands all of the bytes to onOutput, in as many calls as it takes; false when this object
    // went away meanwhile.
    bool deliverAll(QByteArrayView bytes);
    void flushInput();
    void closeMaster();
    void onExitNotified();
    // At the child's exit: what is left in the pty, at most limit bytes, joins what waits.
    void takeRestAtExit(qsizetype limit);
    // Once everything up to the child's exit is parsed: the end of the output and the report.
    void finishExit();
    void closeExitWatch();

    pid_t pid_ = 0;
    bool reaped_ = false;
    int waitStatus_ = 0;
    int masterFd_ = -1;
    int exitFd_ = -1;
    bool exitFdIsPidfd_ = false;
    QSocketNotifier* readNotifier_ = nullptr; // without a reader thread only
    std::unique_ptr<OutputReader> reader_;
    QSocketNotifier* readyNotifier_ = nullptr;
    // Taken from the reader, delivered from takenOffset_ on.
    QByteArray taken_;
    qsizetype takenOffset_ = 0;
    bool readerEnded_ = false;
    bool readerSignalled_ = false; // the reader rang; what it handed over is not taken yet
    bool exitPending_ = false;         // reaped; reported once what it printed is parsed
    bool restartReaderAtExit_ = false; // read on after the report: something left behind may write
    QPointer<TerminalOutputScheduler> scheduler_;
    TerminalOutputScheduler* ownScheduler_ = nullptr; // made when none is given
    TerminalOutputScheduler::View* view_ = nullptr;

    std::chrono::steady_clock::time_point echoUntil_{};
    QSocketNotifier* writeNotifier_ = nullptr;
    QSocketNotifier* exitNotifier_ = nullptr;
    QByteArray pendingInput_;
    bool forceWaiterThread_ = false;
    bool terminateRequested_ = false;
    int startError_ = 0;
    std::shared_ptr<PendingSpawn> pending_;
    std::optional<std::pair<int, int>> pendingSize_; // rows, columns
};

} // namespace zenquil
