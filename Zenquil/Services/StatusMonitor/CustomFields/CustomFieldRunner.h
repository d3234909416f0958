#pragma once

#include "Models/CustomStatusLineField.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldExecutionContext.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldExecutionResult.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zenquil {

// One run of a custom status-line field's command for one pane: an interactive shell in the
// pane's folder, the pane's context as ZENQUIL_ variables and as a JSON object on standard
// input, bounded by the field's time-out. Holds no state between runs and records no spans.
// Every run gets a session of its own, and whatever is left of that session once the result
// is in (a hung command, a child in the background) is ended: SIGTERM, then SIGKILL after
// the grace. Awaited on a thread with an event loop; it never blocks that thread.
class CustomFieldRunner {
public:
    static constexpr qsizetype kOutputLimit = 1 << 20;
    static constexpr std::chrono::milliseconds kKillGrace{2000};
    static constexpr int kMaximumTextLength = 200;

    // Of the field only the command and the time-out are used. Never fails: every failure is
    // a failure result.
    static QCoro::Task<CustomFieldExecutionResult> run(CustomStatusLineField field, CustomFieldExecutionContext context);

    // The steps of run, each usable on its own.

    // The status record's keys, then "pane", "tab", "harness", "working_directory" and
    // "profile_name". A status record that cannot be written only drops its own keys.
    static QByteArray buildContextPayload(const CustomFieldExecutionContext& context);
    // The pane's extra variables with the ZENQUIL_ ones set over them.
    static QMap<QString, QString> buildEnvironment(const CustomFieldExecutionContext& context);
    // The variables a run's shell starts with: the application's own, then the run's, then
    // the terminal defaults and the rebuilt PATH.
    static QStringList childEnvironment(const QMap<QString, QString>& environment);
    static QCoro::Task<CustomFieldExecutionResult> execute(QString command, std::optional<QString> workingDirectory,
                                                           qint64 timeoutSeconds, QByteArray stdinPayload,
                                                           QMap<QString, QString> environment);
    // The result of a command that exited with status 0 and printed output.
    static CustomFieldExecutionResult resultFromOutput(const QByteArray& output);
    // Output already cleaned and trimmed, not empty: a JSON render value, else the first line.
    static CustomFieldExecutionResult::Success parse(const QString& text);

    // The shortest text that reads back as the same double; whole numbers keep ".0".
    static QString doubleText(double value);
};

} // namespace zenquil
