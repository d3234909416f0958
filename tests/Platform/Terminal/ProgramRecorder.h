#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zenquil::testing {

// What a recording types into a program, and when.
struct RecordingStep {
    QByteArray waitFor; // output since the last keys (or the start) shows this, on screen or as bytes
    QByteArray send;    // then these keys go to the program
    // Meanwhile, each time this shows since the last keys, the answer goes to the program.
    QByteArray prompt = {};
    QByteArray answer = {};
};

struct RecordingScript {
    QString name;
    QString executable;
    QStringList arguments;
    std::vector<RecordingStep> steps;
    // After the steps: the program ends by itself, or is ended once its screen shows one of these.
    bool endsByItself = true;
    QByteArrayList lastScreenShows = {};
    // For each wait; scaled like every test deadline.
    int deadlineMs = 30000;
};

struct Recording {
    QByteArray bytes;
    // Where the program waited for keys: the screens a user saw, cut before any sequence or
    // character still unfinished there.
    std::vector<qsizetype> checkpoints;
};

// Records what a real program writes to its terminal: the program runs on a pty of the
// given size with TERM=xterm-256color, a private HOME and a deadline, and its queries (DA,
// DSR) are answered by a live emulator, as a pane answers them.
class ProgramRecorder {
public:
    ProgramRecorder(QString home, QString workingDirectory);

    // The bytes the program wrote; empty, with a test failure, when a step timed out or the
    // program did not start.
    std::optional<Recording> record(const RecordingScript& script, int rows, int columns);

    // The last offset at or before `at` that ends no sequence or UTF-8 character halfway.
    static qsizetype wholeUpTo(const QByteArray& bytes, qsizetype at);

private:
    QString home_;
    QString workingDirectory_;
};

} // namespace zenquil::testing
