/*
 * Builds the settings as a JSON object in memory and turns it into text; no file is written here.
 * make() composes every hook entry from command(), the shell command, and group(), the list that
 * holds it. Two commands are shared by all the hooks: one runs the hook-log script, the other
 * copies its standard input into the attention file.
 */
#include "Services/StatusMonitor/Claude/ClaudeSettingsDocument.h"

#include "Platform/Process/ShellCommandLine.h"
#include "Support/JsonWriter.h"

#include <QJsonArray>

#include <optional>

namespace zenquil {

namespace {

QJsonObject command(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("command")}, {QStringLiteral("command"), text}};
}

// Without a matcher the key is left out altogether, not written as null.
QJsonObject group(const QJsonObject& hook, const std::optional<QString>& matcher = std::nullopt)
{
    QJsonObject g;
    if (matcher)
        g.insert(QStringLiteral("matcher"), *matcher);
    g.insert(QStringLiteral("hooks"), QJsonArray{hook});
    return g;
}

} // namespace

QJsonObject ClaudeSettingsDocument::make(const QString& statusOutputPath, const QString& attentionOutputPath,
                                         const QString& hookLogScriptPath, bool hidePRStatus)
{
    // The quoted path is the whole command, so the script is run directly and has to be
    // executable.
    const QJsonObject hookLog = command(ShellCommandLine::posixQuoted(hookLogScriptPath));
    // The ">" truncates, so the file holds the latest payload only. Without quoting, a space in
    // the path would split the redirect's target.
    const QJsonObject attention =
        command(QStringLiteral("cat > ") + ShellCommandLine::posixQuoted(attentionOutputPath));

    QJsonObject hooks;
    hooks.insert(QStringLiteral("UserPromptSubmit"), QJsonArray{group(hookLog)});
    hooks.insert(QStringLiteral("Stop"), QJsonArray{group(hookLog)});
    hooks.insert(QStringLiteral("StopFailure"), QJsonArray{group(hookLog)});
    hooks.insert(QStringLiteral("SubagentStop"), QJsonArray{group(hookLog)});
    // Two groups with different matchers: questions to the user go to the attention file, subagent
    // launches to the log, where SubagentStop is their counterpart.
    hooks.insert(QStringLiteral("PreToolUse"),
                 QJsonArray{group(attention, QStringLiteral("AskUserQuestion|ExitPlanMode")),
                            group(hookLog, QStringLiteral("Task|Agent"))});
    hooks.insert(QStringLiteral("PermissionRequest"), QJsonArray{group(attention)});
    // The second group has no matcher, so a notification of one of the four named kinds runs both
    // commands.
    hooks.insert(QStringLiteral("Notification"),
                 QJsonArray{group(attention, QStringLiteral("permission_prompt|elicitation_dialog|idle_prompt|agent_needs_input")),
                            group(hookLog)});
    hooks.insert(QStringLiteral("Elicitation"), QJsonArray{group(attention)});

    QJsonObject document;
    document.insert(QStringLiteral("statusLine"),
                    command(QStringLiteral("cat > ") + ShellCommandLine::posixQuoted(statusOutputPath)));
    // When false, both keys stay absent rather than being set to true, so this document does not
    // decide them.
    if (hidePRStatus) {
        document.insert(QStringLiteral("showPRStatus"), false);
        document.insert(QStringLiteral("prStatusFooterEnabled"), false);
    }
    document.insert(QStringLiteral("hooks"), hooks);
    return document;
}

QByteArray ClaudeSettingsDocument::serialize(const QJsonObject& document)
{
    JsonWriter::Options options;
    options.pretty = true;
    return JsonWriter::write(QJsonValue(document), options);
}

} // namespace zenquil
