#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// What the pane's Codex hook script last wrote: which pane and tab it ran for and which
// Codex session fired the hook. An empty file or anything that is not one such object
// decodes to nothing, which the provider treats as "not written yet".
struct CodexHookSessionRecord {
    QString paneID;
    QString tabID;
    QString sessionID;
    QString cwd;
    std::optional<QString> model;
    std::optional<QString> transcriptPath;
    QString hookEventName;
    double timestamp = 0;

    static std::optional<CodexHookSessionRecord> fromJson(const QByteArray& text);
    bool operator==(const CodexHookSessionRecord&) const = default;
};

} // namespace zenquil
