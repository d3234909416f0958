/*
 * Finds out which agent tools are installed by asking the user's shell for each program.
 * detectInstalled() starts one isInstalled() per tool, which goes to the given runner or else to
 * processProbe(). In processProbe() a failed run, undecodable output and blank output all read as
 * not installed.
 */
#include "Platform/Process/HarnessDetector.h"

#include "Models/HarnessFacts.h"
#include "Platform/Process/BoundedProcess.h"
#include "Support/TextTrim.h"

#include <QStringDecoder>

#include <vector>

namespace zenquil {

QString HarnessDetector::programFor(Harness harness)
{
    return HarnessFacts::of(harness).program.toString();
}

QCoro::Task<bool> HarnessDetector::processProbe(QString shell, QString program)
{
    return processProbe(std::move(shell), std::move(program), ProbeLimits());
}

QCoro::Task<bool> HarnessDetector::processProbe(QString shell, QString program, ProbeLimits limits)
{
    BoundedProcess::Request request;
    request.program = shell;
    // An interactive shell reads the user's startup files, where PATH is often extended. The
    // program stands unquoted so that the shell expands a name such as "$SHELL".
    request.arguments = {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("which ") + program};
    // An interactive shell would otherwise take over job control of our terminal.
    request.newSession = true;
    request.timeout = limits.timeout;
    request.killGrace = limits.killGrace;
    const BoundedProcess::Result result = co_await BoundedProcess::run(std::move(request));
    if (!result.exitedCleanly())
        co_return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        co_return false;
    co_return !TextTrim::whitespaceAndNewlines(text).isEmpty();
}

QCoro::Task<bool> HarnessDetector::isInstalled(Harness harness, QString shell, ProbeRunner runner)
{
    const QString program = programFor(harness);
    // An empty std::function tests false, which selects the real process probe.
    if (runner)
        co_return co_await runner(shell, program);
    co_return co_await processProbe(shell, program);
}

QCoro::Task<HarnessSet> HarnessDetector::detectInstalled(QString shell, ProbeRunner runner)
{
    // Tasks run eagerly up to their first suspension, so all probes are under way before the
    // first await.
    std::vector<std::pair<Harness, QCoro::Task<bool>>> probes;
    for (Harness harness : allHarnesses())
        probes.emplace_back(harness, isInstalled(harness, shell, runner));
    HarnessSet installed;
    // Awaiting in order costs no extra time, as the probes already run: with 1, 2 and 3 seconds
    // the loop takes about 3, not 6.
    for (auto& [harness, probe] : probes) {
        if (co_await std::move(probe))
            installed.insert(harness);
    }
    co_return installed;
}

} // namespace zenquil
