#include "ProgramRecorder.h"

#include "support/TestDeadline.h"

#include "Platform/Terminal/PtyProcess.h"
#include "Platform/Terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <utility>

namespace zenquil::testing {

namespace {

constexpr int kRecordingStepDeadlineMs = 30000;
// Recordings of a first screen or a few motions stay far below this.
constexpr qsizetype kMaxRecordingBytes = 8 << 20;

QString recorderScreenText(const TerminalEmulator& terminal)
{
    QString text;
    for (int row = 0; row < terminal.rows(); ++row)
        text += terminal.line(row).text() + QLatin1Char('\n');
    return text;
}

} // namespace

ProgramRecorder::ProgramRecorder(QString home, QString workingDirectory)
    : home_(std::move(home)), workingDirectory_(std::move(workingDirectory))
{
}

std::optional<QByteArray> ProgramRecorder::record(const RecordingScript& script, int rows, int columns)
{
    const std::string where = script.name.toStdString() + " at " + std::to_string(columns) + "x" + std::to_string(rows);
    PtyProcess process;
    TerminalEmulator live(rows, columns, 0);
    QByteArray recording;
    qsizetype sinceKeys = 0;
    bool finished = false;
    live.onOutput = [&](QByteArrayView answer) { process.write(answer); };
    process.onOutput = [&](QByteArrayView bytes) {
        if (recording.size() + bytes.size() > kMaxRecordingBytes)
            return;
        recording.append(bytes);
        live.write(bytes);
    };
    QObject::connect(&process, &PtyProcess::finished, [&] { finished = true; });

    PtyProcess::Options options;
    options.executable = script.executable;
    options.arguments = script.arguments;
    options.environment = {QStringLiteral("HOME=") + home_,
                           QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                           QStringLiteral("TERM=xterm-256color"),
                           QStringLiteral("LANG=C.UTF-8"),
                           QStringLiteral("LC_ALL=C.UTF-8"),
                           QStringLiteral("LESSHISTFILE=-"),
                           QStringLiteral("XDG_CONFIG_HOME=") + home_ + QStringLiteral("/.config"),
                           QStringLiteral("XDG_DATA_HOME=") + home_ + QStringLiteral("/.local/share"),
                           QStringLiteral("XDG_CACHE_HOME=") + home_ + QStringLiteral("/.cache"),
                           QStringLiteral("XDG_STATE_HOME=") + home_ + QStringLiteral("/.local/state")};
    options.workingDirectory = workingDirectory_;
    options.rows = rows;
    options.columns = columns;
    if (const int error = process.start(options); error != 0) {
        ADD_FAILURE() << where << ": cannot start " << script.executable.toStdString() << ", errno " << error;
        return std::nullopt;
    }
    auto shows = [&](const QByteArray& text) {
        return recording.indexOf(text, sinceKeys) >= 0 ||
               (recording.size() > sinceKeys && recorderScreenText(live).contains(QString::fromUtf8(text)));
    };
    auto stop = [&] {
        process.terminate();
        waitForCondition([&] { return finished; }, kRecordingStepDeadlineMs);
    };
    for (const RecordingStep& step : script.steps) {
        if (!waitForCondition([&] { return shows(step.waitFor) || finished; }, kRecordingStepDeadlineMs) || finished) {
            ADD_FAILURE() << where << ": never showed \"" << step.waitFor.toStdString() << "\"; screen:\n"
                          << recorderScreenText(live).toStdString();
            stop();
            return std::nullopt;
        }
        sinceKeys = recording.size();
        process.write(step.send);
    }
    if (script.endsByItself) {
        if (!waitForCondition([&] { return finished; }, kRecordingStepDeadlineMs)) {
            ADD_FAILURE() << where << ": did not end; screen:\n" << recorderScreenText(live).toStdString();
            stop();
            return std::nullopt;
        }
    } else {
        const bool shown = waitForCondition([&] { return shows(script.lastScreenShows); }, kRecordingStepDeadlineMs);
        stop();
        if (!shown) {
            ADD_FAILURE() << where << ": never showed \"" << script.lastScreenShows.toStdString() << "\"; screen:\n"
                          << recorderScreenText(live).toStdString();
            return std::nullopt;
        }
    }
    // What was read before the end was delivered before finished().
    return recording;
}

} // namespace zenquil::testing
