#include "Workspace/PaneLaunchCommands.h"

#include "Models/HarnessFacts.h"

#include "Platform/Process/ConversationHistory.h"
#include "Platform/Process/ShellCommandLine.h"

#include <QProcessEnvironment>

namespace zenquil {

QStringList PaneLaunchCommands::hostEnvironmentForChildProcess()
{
    return hostEnvironment(QProcessEnvironment::systemEnvironment().toStringList());
}

QStringList PaneLaunchCommands::hostEnvironment(const QStringList& entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const QString& entry : entries) {
        if (!entry.startsWith(QLatin1String("__CF")))
            result << entry;
    }
    return result;
}

QStringList PaneLaunchCommands::extraEnvironmentEntries(const QMap<QString, QString>& variables)
{
    QStringList result;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        const QString& name = it.key();
        if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QChar(u'\0')))
            continue;
        result << name + QLatin1Char('=') + it.value();
    }
    return result;
}

QStringList PaneLaunchCommands::applyExtraEnvVars(const QMap<QString, QString>& variables,
                                                  const std::optional<QStringList>& environment)
{
    QStringList result = environment.value_or(QStringList());
    result << extraEnvironmentEntries(variables);
    return result;
}

QStringList PaneLaunchCommands::claudeCommand(const QString& settingsFilePath, const QStringList& extraArgs)
{
    return QStringList{QStringLiteral("claude"), QStringLiteral("--settings"), settingsFilePath} + extraArgs;
}

QStringList PaneLaunchCommands::claudeCommand(const QStringList& extraArgs)
{
    return QStringList{QStringLiteral("claude")} + extraArgs;
}

QStringList PaneLaunchCommands::codexCommand(const QStringList& extraArgs)
{
    return QStringList{QStringLiteral("codex")} + extraArgs;
}

QStringList PaneLaunchCommands::cursorCommand(const QStringList& extraArgs)
{
    return QStringList{QStringLiteral("agent")} + extraArgs;
}

QStringList PaneLaunchCommands::codexHookEvents()
{
    return {QStringLiteral("SessionStart"), QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop"),
            QStringLiteral("StopFailure")};
}

QStringList PaneLaunchCommands::buildCodexCommand(const QString& hookScriptPath, const QStringList& extraArgs)
{
    return buildCodexCommand(hookScriptPath, codexHookEvents(), extraArgs);
}

QStringList PaneLaunchCommands::buildCodexCommand(const QString& hookScriptPath, const QStringList& hookEvents,
                                                  const QStringList& extraArgs)
{
    const QString hookCommand = QStringLiteral("/usr/bin/python3 ") + ShellCommandLine::posixQuoted(hookScriptPath);

    // Backslashes first, so the ones added before double quotes stay single.
    QString escaped = hookCommand;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));

    const QString hookValue = QStringLiteral("[{hooks=[{type=\"command\",command=\"") + escaped
                              + QStringLiteral("\",timeout=5}]}]");

    QStringList command{QStringLiteral("codex"), QStringLiteral("--dangerously-bypass-hook-trust"),
                        QStringLiteral("-c"), QStringLiteral("features.hooks=true")};
    for (const QString& event : hookEvents)
        command << QStringLiteral("-c") << QStringLiteral("hooks.") + event + QLatin1Char('=') + hookValue;
    command << extraArgs;
    return command;
}

QStringList PaneLaunchCommands::injectContinueFlagIntoArgs(const QStringList& args)
{
    for (const QString& arg : args) {
        if (arg == QLatin1String("--continue") || arg == QLatin1String("--resume")
            || arg.startsWith(QLatin1String("--resume=")))
            return args;
    }
    return QStringList{QStringLiteral("--continue")} + args;
}

PaneLaunchCommands::Continuation PaneLaunchCommands::continuation(Harness harness, const QStringList& args,
                                                                 bool addFlag, const QString& folder,
                                                                 const QMap<QString, QString>& environment)
{
    const auto isContinueFlag = [](const QString& arg) { return arg == QLatin1String("--continue"); };
    Continuation out{args, std::nullopt};
    if (HarnessFacts::of(harness).conversationStore == HarnessFacts::ConversationStore::None)
        return out;
    if (!addFlag && !args.contains(QStringLiteral("--continue")))
        return out;
    out.hasConversation =
        ConversationHistory::hasConversation(harness, folder, ConversationHistory::environmentWith(environment));
    if (!out.hasConversation.value_or(true))
        out.args.removeIf(isContinueFlag);
    else if (addFlag)
        out.args = injectContinueFlagIntoArgs(args);
    return out;
}

QString PaneLaunchCommands::shellPaneName(const std::optional<QString>& sourcePaneName,
                                          const QStringList& existingPaneNames)
{
    const QString base = sourcePaneName ? QStringLiteral("shell:") + *sourcePaneName : QStringLiteral("shell");
    if (!existingPaneNames.contains(base))
        return base;
    for (qint64 suffix = 2;; ++suffix) {
        const QString candidate = base + QLatin1Char('-') + QString::number(suffix);
        if (!existingPaneNames.contains(candidate))
            return candidate;
    }
}

} // namespace zenquil
