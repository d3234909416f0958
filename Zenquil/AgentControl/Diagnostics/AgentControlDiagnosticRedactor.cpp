/*
 * Filters a map of text entries down to those whose key contains none of the listed words and
 * whose value is short enough. The key test runs first, so the costlier length count is skipped
 * for entries already ruled out. The input stays untouched, and kept entries retain their original
 * key spelling.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticRedactor.h"

#include <QTextBoundaryFinder>

namespace zenquil {

namespace {

bool longerThanLimit(const QString& value)
{
    // A user-perceived character takes at least one UTF-16 unit.
    if (value.size() <= AgentControlDiagnosticRedactor::kMaximumValueCharacters)
        return false;
    // Counts graphemes, not UTF-16 units: 300 units forming 150 characters are within the limit.
    // The loop stops at the 257th character, so a huge value isn't walked to its end.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > AgentControlDiagnosticRedactor::kMaximumValueCharacters)
            return true;
    }
    return false;
}

} // namespace

// Entries must be lower case, since redact lowers the key before searching it. Substring matching
// is broad: "env" also drops "envelope", and "token" drops "tokenCount". The list is built once
// and shared by reference.
const QStringList& AgentControlDiagnosticRedactor::keyWords()
{
    static const QStringList words = {
        QStringLiteral("token"),      QStringLiteral("secret"),     QStringLiteral("password"),
        QStringLiteral("authorization"), QStringLiteral("environment"), QStringLiteral("env"),
        QStringLiteral("command"),    QStringLiteral("args"),       QStringLiteral("path"),
        QStringLiteral("directory"),  QStringLiteral("cwd"),        QStringLiteral("working"),
        QStringLiteral("executable"), QStringLiteral("terminal"),   QStringLiteral("output"),
        QStringLiteral("content"),    QStringLiteral("prompt"),     QStringLiteral("transcript"),
        QStringLiteral("payload"),    QStringLiteral("error"),      QStringLiteral("url"),
        QStringLiteral("value"),
    };
    return words;
}

QMap<QString, QString> AgentControlDiagnosticRedactor::redact(const QMap<QString, QString>& entries)
{
    QMap<QString, QString> kept;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString key = it.key().toLower();
        bool hinted = false;
        for (const QString& word : keyWords()) {
            if (key.contains(word)) {
                hinted = true;
                break;
            }
        }
        if (!hinted && !longerThanLimit(it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace zenquil
