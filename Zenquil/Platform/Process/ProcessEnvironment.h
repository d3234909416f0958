#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// The environment handed to every child process that has to find the user's tools: the
// caller's entries, the terminal defaults, and PATH rebuilt from the caller's PATH followed by
// the system's search-path configuration. Stateless; every call reads the files afresh.
class ProcessEnvironment {
public:
    // The configuration folder production callers pass.
    static QString systemConfigurationDirectory() { return QStringLiteral("/etc"); }

    // The folder names of one search-path file: pieces between line breaks, spaces and ":",
    // trimmed, empty ones dropped, duplicates kept.
    static QStringList parsePATHLines(QStringView text);

    // "paths", then every file of "paths.d" in name order; the fallback folders when that
    // yields nothing, so the answer is never empty.
    static QStringList defaultPATHEntries(const QString& etcDirectory);

    // The default entries, then the folders of currentPath they do not already name; exact
    // string comparison, first occurrence wins.
    static QString mergedPATH(QStringView currentPath, const QStringList& defaultEntries);

    // A child's PATH: the inherited folders in their order, then the system folders not yet
    // named, leaving out system folders that do not exist here.
    static QString childPATH(QStringView inheritedPath, const QStringList& systemEntries);

    // "name=value" entries for a child: later entries replace earlier ones of the same name,
    // entries without "=" are dropped, TERM and COLORTERM are always ours, the other terminal
    // defaults fill only missing names, and PATH is rebuilt by childPATH. The order of the
    // result is not defined.
    static QStringList sanitize(const QStringList& entries,
                                const QString& etcDirectory = systemConfigurationDirectory());

    static const QStringList& fallbackPATHEntries();
    // The defaults in the order they are applied; the copied variables only where the
    // application's own environment has them.
    static QStringList terminalDefaults();
};

} // namespace zenquil
