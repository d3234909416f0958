#pragma once

#include <QString>
#include <QUuid>

namespace zenquil {

// The pane's Claude Code files in the private runtime folder: the settings Claude Code is
// started with, the hook-log script its hooks run, and the files the status command and the
// hooks write into. Without a usable runtime folder every path is empty and nothing is written.
class ClaudeHookFilesWriter {
public:
    ClaudeHookFilesWriter(const QString& runtimeFolder, const QUuid& paneID);

    bool hasRuntimeFiles() const { return !statusFilePath_.isEmpty(); }
    const QString& statusFilePath() const { return statusFilePath_; }
    const QString& settingsFilePath() const { return settingsFilePath_; }
    const QString& attentionFilePath() const { return attentionFilePath_; }
    const QString& hookLogFilePath() const { return hookLogFilePath_; }
    const QString& hookLogScriptFilePath() const { return hookLogScriptFilePath_; }

    // The settings document; with hidePRStatus, Claude Code's own pull-request status is off.
    void writeSettings(bool hidePRStatus) const;
    // The script, 0700, naming the hook log.
    void writeHookLogScript() const;
    // An empty file in place of whatever is at the status, hook-log and attention paths.
    void createEmptyReadFiles() const;
    // Removes every file of the pane.
    void removeAll() const;

private:
    QString statusFilePath_;
    QString settingsFilePath_;
    QString attentionFilePath_;
    QString hookLogFilePath_;
    QString hookLogScriptFilePath_;
};

} // namespace zenquil
