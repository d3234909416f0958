#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// How a command given as separate arguments becomes one command string for a shell, by the
// rules of the shell that reads it, so every argument reaches the program byte for byte
// whatever the user's shell is. The per-shell quoting rules live here and nowhere else.
class ShellCommandLine {
public:
    ShellCommandLine() = delete;

    // How a shell reads a command string: a POSIX-family shell (sh, bash, dash, zsh, ksh,
    // mksh, ...), fish, or any other shell, whose quoting we do not rely on.
    enum class Syntax { Posix, Fish, Other };
    // By the shell's file name; a name we do not know is Other.
    static Syntax syntaxOf(const QString& shellPath);

    // One single-quoted word for a POSIX shell: every ' inside becomes '\''.
    static QString posixQuoted(const QString& text);
    // One single-quoted word for fish, where \\ and \' are escapes inside single quotes.
    static QString fishQuoted(const QString& text);
    // Each element quoted for the syntax (Other: for a POSIX shell), joined with spaces.
    static QString quotedCommand(const QStringList& elements, Syntax syntax);

    // The variable that hands the command to the POSIX shell behind a shell of another kind.
    static QString commandVariable() { return QStringLiteral("ZENQUIL_PANE_COMMAND"); }

    struct Invocation {
        QStringList arguments;
        // "NAME=value" entries to add to the process's environment.
        QStringList environment;
        // The arguments, and the entries after them, for the record.
        QString text() const;
    };
    // `<shell> -i -c <command>`. A POSIX shell or fish reads the elements quoted by its own
    // rules. Any other shell still starts interactively, so its start-up files set the
    // environment, but only runs a fixed command that execs /bin/sh, which reads the
    // POSIX-quoted command from commandVariable() (removed before the command runs): no
    // outside value passes through that shell's parser.
    static Invocation interactive(const QString& shellPath, const QStringList& elements);
};

} // namespace zenquil
