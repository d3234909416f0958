#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zenquil {

// A short-lived QProcess awaited without blocking, bounded in time: at the time-out it gets
// SIGTERM and, if still there after the grace, SIGKILL. Standard input is the null device and
// standard error is discarded; standard output is kept up to a cap.
class BoundedProcess {
public:
    struct Request {
        QString program;
        QStringList arguments;
        QString workingDirectory;                       // empty: the application's own
        std::optional<QProcessEnvironment> environment; // absent: the application's own
        // Its own session: no controlling terminal, and signals reach the whole group.
        bool newSession = true;
        std::chrono::milliseconds timeout{10000};
        std::chrono::milliseconds killGrace{1000};
        qsizetype outputLimit = 1 << 20;
    };

    struct Result {
        bool started = false;
        bool timedOut = false;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        int exitCode = -1; // the signal number after a crash exit
        QByteArray standardOutput;

        bool exitedCleanly() const { return started && !timedOut && exitStatus == QProcess::NormalExit && exitCode == 0; }
    };

    // Must be awaited on a thread with an event loop.
    static QCoro::Task<Result> run(Request request);
};

} // namespace zenquil
