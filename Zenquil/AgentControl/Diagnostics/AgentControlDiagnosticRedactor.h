#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace zenquil {

// What of a span's attributes or a violation's context an agent may read: entries whose key
// hints at secrets, commands, paths or free text are dropped, and so is any value too long to
// be an identifier or a count. Nothing marks what was dropped.
class AgentControlDiagnosticRedactor {
public:
    AgentControlDiagnosticRedactor() = delete;

    // Matched as substrings of the lower-cased key.
    static const QStringList& keyWords();
    // The longest value kept, in user-perceived characters.
    static constexpr int kMaximumValueCharacters = 256;

    static QMap<QString, QString> redact(const QMap<QString, QString>& entries);
};

} // namespace zenquil
