#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zenquil {

// The per-pane settings Claude Code is started with: a status-line command that copies each
// status document into the pane's status file, hooks that run the hook-log script, and hooks
// that copy attention payloads into the attention file.
class ClaudeSettingsDocument {
public:
    ClaudeSettingsDocument() = delete;

    // The document for the three paths. With hidePRStatus, Claude Code's own pull-request
    // status is switched off (the pane shows ours).
    static QJsonObject make(const QString& statusOutputPath, const QString& attentionOutputPath,
                            const QString& hookLogScriptPath, bool hidePRStatus);
    // Pretty-printed JSON text of a document; empty when it cannot be written.
    static QByteArray serialize(const QJsonObject& document);
};

} // namespace zenquil
