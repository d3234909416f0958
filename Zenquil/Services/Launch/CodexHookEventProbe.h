#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace zenquil {

// Which of the hook events a Codex pane registers the installed Codex accepts. A Codex that
// does not know an event given with -c refuses to start at all, so each event is tried once
// per executable (path, size and modification time) with a subcommand that only reads the
// configuration. An event counts as accepted unless Codex names it an unknown configuration
// field; a probe that gets no answer falls back to the events known to work.
class CodexHookEventProbe {
public:
    enum class Answer { Accepted, Refused, Unanswered };

    CodexHookEventProbe() = delete;

    // The events every Codex with hooks is known to accept.
    static QStringList knownAcceptedEvents();

    // The pane's events (in their order) that the Codex found on the environment's PATH
    // accepts; all of them when no Codex is found there. environment: "NAME=value" entries,
    // also the probes' environment.
    static QStringList acceptedEvents(const QStringList& environment,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The same for one executable, with the answers cached.
    static QStringList acceptedEventsOf(const QString& executable, const QStringList& environment,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Forgets every cached answer.
    static void clearCache();
};

} // namespace zenquil
