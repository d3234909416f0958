#pragma once

#include "Models/Harness.h"

#include <QMap>
#include <QString>

#include <optional>

namespace zenquil {

// Whether an agent tool has an earlier conversation for a folder that its "--continue"
// would pick up, read from the tool's own store. The environment names the stores: HOME,
// CLAUDE_CONFIG_DIR, XDG_CONFIG_HOME. Synchronous file reads, any thread.
class ConversationHistory {
public:
    using Environment = QMap<QString, QString>;

    ConversationHistory() = delete;

    // Claude Code: a transcript "*.jsonl" in its projects folder for the folder holding one
    // message of an interactive session (print-mode and SDK sessions are not continued).
    // Cursor: a chat "store.db" under the folder's chat store. Other tools: none (nullopt),
    // their stores are not read.
    static std::optional<bool> hasConversation(Harness harness, const QString& folder, const Environment& environment);

    // The process environment with `overrides` on top.
    static Environment environmentWith(const QMap<QString, QString>& overrides);

    // The name Claude Code gives a folder's project folder: every character but an ASCII
    // letter or digit becomes "-". Names longer than 200 characters are cut there and get a
    // hash suffix, matched by prefix.
    static QString claudeProjectName(const QString& folder);
    static constexpr qsizetype kClaudeProjectNameLimit = 200;
};

} // namespace zenquil
