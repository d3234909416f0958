#pragma once

#include "ReferenceScreen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace zenquil::testing {

// A tmux server of the test's own (a socket in a temporary folder, no configuration file):
// each stream is written raw to a new session's pane by cat, behind `stty raw -echo`, and
// read back through capture-pane once a title set after it shows that tmux parsed it all.
class TmuxReference {
public:
    TmuxReference();
    ~TmuxReference();

    // Empty, with a test failure, when tmux is missing or does not answer.
    std::optional<ReferenceScreen> screen(int rows, int columns, const QByteArray& bytes);

    // capture-pane -p -e output and `#{cursor_x} #{cursor_y}` read as a screen; tmux lays
    // characters out by the C library's widths.
    static ReferenceScreen parseCapture(int rows, int columns, const QByteArray& capture, const QByteArray& cursor);

private:
    // Runs one tmux command; its output, or empty with a test failure.
    std::optional<QByteArray> run(const QStringList& arguments);

    QTemporaryDir dir_;
    QString socket_;
    int streams_ = 0;
    bool serverStarted_ = false;
};

} // namespace zenquil::testing
