#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// The tool a pane runs; its raw value identifies the tool everywhere (settings, profiles,
// the session file, Agent Control, status providers, custom status-line fields).
enum class Harness { Claude, Codex, Cursor, OpenCode, Shell };

// "claude", "codex", "cursor", "opencode", "shell".
QString harnessRawValue(Harness h);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<Harness> harnessFromRawValue(QStringView raw);
// The agent tools only, in declaration order: "all tools" never includes the shell.
const QList<Harness>& allHarnesses();

inline size_t qHash(Harness h, size_t seed = 0) noexcept { return ::qHash(int(h), seed); }

} // namespace zenquil
