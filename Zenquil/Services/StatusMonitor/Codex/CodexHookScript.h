#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// The script Codex runs (through /usr/bin/python3) for each hook event of a pane: it turns
// the event's payload and the pane's ZENQUIL_* variables into the pane's hook record.
class CodexHookScript {
public:
    CodexHookScript() = delete;

    static QByteArray text();
    // Writes the script (0700) and leaves an empty record in place of any earlier one.
    // Failures are ignored: the provider then simply never sees a record.
    static void install(const QString& scriptPath, const QString& recordPath);
};

} // namespace zenquil
