#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zenquil::testing {

// What a recording types into a program, and when.
struct RecordingStep {
    QByteArray waitFor; // output since the last keys (or the start) shows this, on screen or as bytes
    QByteArray send;    // then these keys go to the program
};

struct RecordingScript {
    QString name;
    QString executable;
    QStringList arguments;
    std::vector<RecordingStep> steps;
    // After the steps: the program ends by itself, or is ended once its screen shows this.
    bool endsByItself = true;
    QByteArray lastScreenShows;
};

// Records what a real program writes to its terminal: the program runs on a pty of the
// given size with TERM=xterm-256color, a private HOME and a deadline, and its queries (DA,
// DSR) are answered by a live emulator, as a pane answers them.
class ProgramRecorder {
public:
    ProgramRecorder(QString home, QString workingDirectory);

    // The bytes the program wrote; empty, with a test failure, when a step timed out or the
    // program did not start.
    std::optional<QByteArray> record(const RecordingScript& script, int rows, int columns);

private:
    QString home_;
    QString workingDirectory_;
};

} // namespace zenquil::testing
