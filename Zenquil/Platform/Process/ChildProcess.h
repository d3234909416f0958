#pragma once

#include "Platform/Process/ChildProcessInputWriteFailure.h"
#include "Support/CancelToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace zenquil {

// A short-lived child started with posix_spawn, for callers that need their own standard
// input pipe and errno-level results. Its exit is seen through a pidfd (or a waiter thread
// where pidfds are missing), its output is drained while it runs, and a time-out or a cancel
// ends it with SIGTERM, then SIGKILL after a grace. Lives on a thread with an event loop.
// Keep it until it has finished: dropping a running child kills it.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A path, or a bare name looked up in the PATH of `environment` (else of the app).
        QString program;
        QStringList arguments;
        QString workingDirectory;               // empty: the application's own
        std::optional<QStringList> environment; // "name=value" entries; absent: the app's own
        bool pipeStandardInput = false;         // otherwise the null device
        bool captureStandardOutput = true;      // otherwise the null device
        bool captureStandardError = true;       // otherwise the null device
        qsizetype standardOutputLimit = 4 << 20;
        qsizetype standardErrorLimit = 64 << 10;
        // A session of its own; signals then go to the whole process group, since a shell's
        // children are otherwise never signalled and `zsh -i -c` ignores SIGTERM.
        bool newSession = false;
        std::chrono::milliseconds timeout{0}; // zero: none
        std::chrono::milliseconds killGrace{1500};
        CancelToken cancelToken;
        // Watch the exit from a thread instead of a pidfd; used when pidfd_open is missing.
        bool forceWaiterThread = false;
    };

    struct Exit {
        enum class Kind { Exited, Signalled };
        Kind kind = Kind::Exited;
        int code = -1; // the exit status, or the signal number
        bool timedOut = false;
        bool cancelled = false;
        QByteArray standardOutput;
        QByteArray standardError;
        bool standardOutputTruncated = false;
        bool standardErrorTruncated = false;

        bool succeeded() const { return kind == Kind::Exited && code == 0 && !timedOut && !cancelled; }
    };

    struct RunResult {
        int spawnError = 0; // errno of a failed start; 0 when the child ran
        std::optional<ChildProcessInputWriteFailure> inputFailure;
        Exit exit;
    };

    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override;

    // Spawns the child. Returns 0, or the errno of the failure (ENOENT for a missing program
    // or folder, EACCES, ECANCELED for a token already cancelled). Once per object.
    int start(Options options);

    // The write end of standard input, handed over to the caller (for ChildProcessInputWriter);
    // -1 when input is not piped or was taken already.
    int takeStandardInput();

    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0 && !finished_; }
    bool isFinished() const { return finished_; }
    const Exit& exitResult() const { return exit_; }

    // SIGTERM, then SIGKILL after the grace if the child is still there.
    void terminate();
    void kill();

    // The exit; at once when the child has already finished (or never started).
    QCoro::Task<Exit> waitForFinished();

    // Starts a child, writes `input` to its standard input off this thread (input is piped
    // only when given), and waits for its exit.
    static QCoro::Task<RunResult> run(Options options, std::optional<QByteArray> input = std::nullopt,
                                      double inputTimeoutSeconds = 1.0);

signals:
    void finished();

private:
    struct Channel;
    struct Relay;

    void readChannel(Channel& channel, bool untilEnd);
    void closeChannel(Channel& channel);
    void onExitNotified();
    void sendSignal(int signalNumber);
    void closeExitWatch();

    Options options_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int exitFd_ = -1; // a pidfd, or the read end of the waiter thread's pipe
    bool exitFdIsPidfd_ = false;
    QSocketNotifier* exitNotifier_ = nullptr;
    std::unique_ptr<Channel> stdout_;
    std::unique_ptr<Channel> stderr_;
    QTimer* deadline_ = nullptr;
    QTimer* grace_ = nullptr;
    bool started_ = false;
    bool terminating_ = false;
    bool finished_ = false;
    Exit exit_;
    std::shared_ptr<Relay> relay_;
    std::optional<CancelRegistration> cancelRegistration_;
};

} // namespace zenquil
