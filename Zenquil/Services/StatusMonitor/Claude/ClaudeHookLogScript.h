#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// The Python script Claude Code's activity hooks run: it reads one hook payload on standard
// input and appends one compact JSON line about it to the pane's hook log, in one write.
class ClaudeHookLogScript {
public:
    ClaudeHookLogScript() = delete;

    // The script's UTF-8 text, with the hook log's path as a Python literal.
    static QByteArray text(const QString& hookLogPath);
    // A Python string literal holding exactly the text, whatever characters it has.
    static QString pythonLiteral(const QString& text);
};

} // namespace zenquil
