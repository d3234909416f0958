#pragma once

#include "Support/RawValueEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// The tool a pane runs; its raw value identifies the tool everywhere (settings, profiles,
// the session file, Agent Control, status providers, custom status-line fields).
enum class Harness { Claude, Codex, Cursor, OpenCode, Shell };

template <>
struct RawValueNames<Harness> {
    static constexpr RawValueCase<Harness> cases[] = {
        {Harness::Claude, u"claude"},
        {Harness::Codex, u"codex"},
        {Harness::Cursor, u"cursor"},
        {Harness::OpenCode, u"opencode"},
        {Harness::Shell, u"shell"},
    };
};

// "claude", "codex", "cursor", "opencode", "shell".
inline QString harnessRawValue(Harness value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<Harness> harnessFromRawValue(QStringView raw) { return fromRawValue<Harness>(raw); }
// "Claude Code", "Codex", "Cursor", "OpenCode", "Shell": the name the user reads.
QString harnessDisplayName(Harness value);
// The agent tools only, in declaration order: "all tools" never includes the shell.
const QList<Harness>& allHarnesses();

} // namespace zenquil
