#pragma once

#include "Models/Harness.h"
#include "Models/HarnessSet.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace zenquil {

// Whether an agent tool's program can be found by the user's interactive shell.
class HarnessDetector {
public:
    // Replaces the process probe: given the shell path and the program name, answers whether
    // the program was found. No process is started when one is given.
    using ProbeRunner = std::function<QCoro::Task<bool>(QString shell, QString program)>;

    struct ProbeLimits {
        std::chrono::milliseconds timeout{10000};
        std::chrono::milliseconds killGrace{1000};
    };

    // The program probed for a tool; "$SHELL" is expanded by the probing shell.
    static QString programFor(Harness harness);

    static QCoro::Task<bool> isInstalled(Harness harness, QString shell, ProbeRunner runner = {});
    // The agent tools (never the shell) whose probes report true; the probes run in parallel.
    static QCoro::Task<HarnessSet> detectInstalled(QString shell, ProbeRunner runner = {});

    // `<shell> -i -c "which <program>"` in its own session: true when it exits with 0 and
    // prints something. A shell that cannot start, or runs past the time-out, gives false.
    static QCoro::Task<bool> processProbe(QString shell, QString program);
    static QCoro::Task<bool> processProbe(QString shell, QString program, ProbeLimits limits);
};

} // namespace zenquil
