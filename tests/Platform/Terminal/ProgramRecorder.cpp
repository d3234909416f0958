#include "ProgramRecorder.h"

#include "support/TestDeadline.h"

#include "Platform/Terminal/PtyProcess.h"
#include "Platform/Terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace zenquil::testing {

namespace {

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

qsizetype ProgramRecorder::wholeUpTo(const QByteArray& bytes, qsizetype at)
{
    // Forward from the start, so an ESC inside a string is not taken for a sequence's start.
    const qsizetype size = std::min(at, bytes.size());
    qsizetype whole = 0;
    qsizetype i = 0;
    while (i < size) {
        const auto byte = uchar(bytes[i]);
        qsizetype next = -1; // the end of this unit, or -1 when it does not end before size
        if (byte == 0x1b) {
            if (i + 1 >= size)
                break;
            const char kind = bytes[i + 1];
            if (kind == '[') {
                for (qsizetype j = i + 2; j < size && next < 0; ++j) {
                    if (uchar(bytes[j]) >= 0x40 && uchar(bytes[j]) <= 0x7e)
                        next = j + 1;
                }
            } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
                for (qsizetype j = i + 2; j < size && next < 0; ++j) {
                    if (bytes[j] == '\x07' && kind == ']')
                        next = j + 1;
                    else if (bytes[j] == '\x1b' && j + 1 < size && bytes[j + 1] == '\\')
                        next = j + 2;
                }
            } else if (uchar(kind) >= 0x20 && uchar(kind) <= 0x2f) {
                for (qsizetype j = i + 2; j < size && next < 0; ++j) { // ESC ( 0 and the like
                    if (uchar(bytes[j]) >= 0x30)
                        next = j + 1;
                }
            } else {
                next = i + 2;
            }
        } else {
            const qsizetype length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
            next = i + length <= size ? i + length : -1;
        }
        if (next < 0)
            break;
        i = next;
        whole = i;
    }
    return whole;
}

std::optional<Recording> ProgramRecorder::record(const RecordingScript& script, int rows, int columns)
{
    const std::string where = script.name.toStdString() + " at " + std::to_string(columns) + "x" + std::to_string(rows);
    PtyProcess process;
    TerminalEmulator live(rows, columns, 0);
    QByteArray recording;
    std::vector<qsizetype> checkpoints;
    qsizetype sinceKeys = 0;
    bool finished = false;
    live.onOutput = [&](QByteArrayView answer) { process.write(answer); };
    process.onOutput = [&](QByteArrayView bytes) {
        if (recording.size() + bytes.size() <= kMaxRecordingBytes) {
            recording.append(bytes);
            live.write(bytes);
        }
        return bytes.size();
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
    // On screen too, for text a program draws in pieces; but not where an old screen may still
    // show the text while the keys' echo arrives.
    auto shows = [&](const QByteArray& text, bool bytesOnly = false) {
        return recording.indexOf(text, sinceKeys) >= 0 ||
               (!bytesOnly && recording.size() > sinceKeys &&
                recorderScreenText(live).contains(QString::fromUtf8(text)));
    };
    auto stop = [&] {
        process.terminate();
        waitForCondition([&] { return finished; }, script.deadlineMs);
    };
    for (const RecordingStep& step : script.steps) {
        auto reached = [&] {
            if (shows(step.waitFor, !step.prompt.isEmpty()) || finished)
                return true;
            // Bytes only: a prompt answered may stay on screen while the next one is drawn.
            if (!step.prompt.isEmpty() && recording.indexOf(step.prompt, sinceKeys) >= 0) {
                sinceKeys = recording.size();
                checkpoints.push_back(wholeUpTo(recording, recording.size()));
                process.write(step.answer);
            }
            return false;
        };
        if (!waitForCondition(reached, script.deadlineMs) || finished) {
            ADD_FAILURE() << where << ": never showed \"" << step.waitFor.toStdString() << "\"; screen:\n"
                          << recorderScreenText(live).toStdString();
            stop();
            return std::nullopt;
        }
        sinceKeys = recording.size();
        checkpoints.push_back(wholeUpTo(recording, recording.size()));
        process.write(step.send);
    }
    if (script.endsByItself) {
        if (!waitForCondition([&] { return finished; }, script.deadlineMs)) {
            ADD_FAILURE() << where << ": did not end; screen:\n" << recorderScreenText(live).toStdString();
            stop();
            return std::nullopt;
        }
    } else {
        auto showsLast = [&] {
            return std::any_of(script.lastScreenShows.begin(), script.lastScreenShows.end(),
                               [&](const QByteArray& text) { return shows(text); });
        };
        const bool shown = waitForCondition([&] { return showsLast() || finished; }, script.deadlineMs) &&
                           showsLast();
        stop();
        if (!shown) {
            ADD_FAILURE() << where << ": never showed \"" << script.lastScreenShows.join("\" or \"").toStdString()
                          << "\"; screen:\n"
                          << recorderScreenText(live).toStdString();
            return std::nullopt;
        }
    }
    // What was read before the end was delivered before finished().
    return Recording{recording, checkpoints};
}

} // namespace zenquil::testing
