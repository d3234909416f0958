#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/Harness.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// The built-in command-line option data of the four agent tools: the catalogs in their fixed
// order, the value-kind table shared by every tool, and each tool's recommended flags.
// Everything is built once on first use (thread-safe) and read-only afterwards.
// CLIOptionConfig::all() and friends are the usual way in; this class holds the tables.
class CLIOptionCatalog {
public:
    // The catalog of a tool, in catalog order; empty for the shell.
    static const QList<CLIOptionConfig>& options(Harness harness);

    // The placeholder of a flag that takes a value, by flag alone; nothing for a bare flag
    // (and for every flag not in the table).
    static std::optional<QString> valuePlaceholder(QStringView flag);

    // The flags shown in a tool's recommended starting list; empty for the shell.
    static const QStringList& recommendedFlags(Harness harness);

    // The first entry with this id, searching `preferred`'s catalog first and then Claude Code,
    // Codex, Cursor and OpenCode. Nothing when no catalog holds it.
    static const CLIOptionConfig* find(QStringView id, std::optional<Harness> preferred);
};

} // namespace zenquil
