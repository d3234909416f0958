#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zenquil {

// Which shell runs the panes and the command strings, and which usual shells exist here.
class ShellResolver {
public:
    using IsExecutable = std::function<bool(const QString& path)>;

    static QString defaultShell() { return QStringLiteral("/bin/zsh"); }

    // $SHELL of the application when it is set and not empty, unchanged; otherwise the
    // fallback shell.
    static QString detectedLoginShell();

    // The trimmed preferred-shell setting when that leaves something, else the detected
    // login shell.
    static QString resolved(const QString& preferredShell);

    // The usual shells that exist at the moment of the call, in candidate order.
    static QStringList commonShells();
    static QStringList commonShells(const QStringList& candidates);
    static const QStringList& commonShellCandidates();

    // /bin/zsh, else the account's login shell, else /bin/sh: the shell used when nothing
    // names one.
    static QString fallbackShell();
    // The same order for command strings written in POSIX syntax, so a csh, tcsh, fish or
    // other non-POSIX login shell is passed over.
    static QString posixCommandShell();

    // The first usable shell of zshPath, loginShell and shPath (empty ones skipped); when
    // none is usable, shPath. Injectable for tests.
    static QString firstUsableShell(const QString& zshPath, const QString& loginShell, const QString& shPath,
                                    bool requirePosixSyntax, const IsExecutable& isExecutable);

    // Whether a shell (by its file name) is not known to speak POSIX sh syntax.
    static bool isNonPosixShell(const QString& path);
    // The shell of the account in the password database; empty when there is none.
    static QString accountLoginShell();
    static bool isExecutableFile(const QString& path);
};

} // namespace zenquil
