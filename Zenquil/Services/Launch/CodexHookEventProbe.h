#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zenquil {

// Which of the hook events a Codex pane registers the installed Codex accepts. A Codex that
// does not know an event given with -c refuses to start at all, so each event is tried once
// per executable (path, size and modification time) with a subcommand that only reads the
// configuration. An event counts as accepted unless Codex names it an unknown configuration
// field; a probe that gets no answer falls back to the events known to work.
//
// The probes run as bounded processes awaited on the event loop, never blocking it; a launch
// itself only reads the answers found so far. GUI thread only.
class CodexHookEventProbe {
public:
    enum class Answer { Accepted, Refused, Unanswered };

    CodexHookEventProbe() = delete;

    // The events every Codex with hooks is known to accept.
    static QStringList knownAcceptedEvents();

    // The Codex found on the environment's PATH, or nothing. environment: "NAME=value"
    // entries, also the probes' environment.
    static std::optional<QString> executableOn(const QStringList& environment);

    // The pane's events (in their order) that the Codex found on the environment's PATH
    // accepts; all of them when no Codex is found there. Asks that Codex once (all events at
    // once), unless its answers are known already.
    static QCoro::Task<QStringList> probe(QStringList environment,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // What a launch uses, at once: the answers probe() found for this Codex, else the pane's
    // events that every Codex accepts (all of them without a Codex on the PATH).
    static QStringList acceptedEvents(const QStringList& environment);

    // Forgets every cached answer.
    static void clearCache();
};

} // namespace zenquil
