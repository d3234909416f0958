#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <limits>
#include <optional>

namespace zenquil {

// A short-lived QProcess awaited without blocking, bounded in time: at the time-out it gets
// SIGTERM and, if still there after the grace, SIGKILL. Standard input is the null device;
// each output stream is either kept up to a cap or sent to the null device.
//
// The awaiting coroutine is resumed from the event loop, never from inside a QProcess signal,
// so it may destroy the process object as soon as the await returns.
class BoundedProcess {
public:
    static constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();

    struct Request {
        QString program;
        QStringList arguments;
        QString workingDirectory;                       // empty: the application's own
        std::optional<QProcessEnvironment> environment; // absent: the application's own
        // Its own session: no controlling terminal, and signals reach the whole group.
        bool newSession = true;
        std::chrono::milliseconds timeout{10000};
        std::chrono::milliseconds killGrace{1000};
        bool keepStandardOutput = true;
        qsizetype outputLimit = 1 << 20;
        bool keepStandardError = false;
        qsizetype errorLimit = 1 << 20;
        // Cancelling terminates a running process the way the time-out does (SIGTERM, then
        // SIGKILL after the grace) without marking it timed out. Any thread may cancel.
        CancelToken cancel;
    };

    struct Result {
        bool started = false;
        bool timedOut = false;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        int exitCode = -1; // the signal number after a crash exit
        QByteArray standardOutput;
        QByteArray standardError;
        QString errorString; // why it did not start

        bool exitedCleanly() const { return started && !timedOut && exitStatus == QProcess::NormalExit && exitCode == 0; }
    };

    // Must be awaited on a thread with an event loop.
    static QCoro::Task<Result> run(Request request);
    // Runs the caller's process, configured here from the request; it must not be running and
    // must outlive the await.
    static QCoro::Task<Result> run(QProcess& process, Request request);
};

} // namespace zenquil
