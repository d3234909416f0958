/*
 * Chooses a shell path from the user's setting, $SHELL, or a fixed order of fallbacks. resolved()
 * falls through to detectedLoginShell(), which falls through to fallbackShell(). fallbackShell()
 * and posixCommandShell() share firstUsableShell() and differ in whether a shell without POSIX
 * syntax is accepted. Executability is tested in that last step alone, so a path from the setting
 * or $SHELL may name something that cannot run.
 */
#include "Platform/Process/ShellResolver.h"

#include "Platform/Process/ShellCommandLine.h"
#include "Support/TextTrim.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace zenquil {

QString ShellResolver::detectedLoginShell()
{
    QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty())
        return shell;
    return fallbackShell();
}

QString ShellResolver::resolved(const QString& preferredShell)
{
    QString trimmed = TextTrim::whitespaceAndNewlines(preferredShell);
    if (!trimmed.isEmpty())
        return trimmed;
    return detectedLoginShell();
}

const QStringList& ShellResolver::commonShellCandidates()
{
    // Debian installs fish in /usr/bin; the other two fish paths are the usual elsewhere.
    static const QStringList shells{QStringLiteral("/bin/zsh"),
                                    QStringLiteral("/bin/bash"),
                                    QStringLiteral("/bin/sh"),
                                    QStringLiteral("/bin/tcsh"),
                                    QStringLiteral("/opt/homebrew/bin/fish"),
                                    QStringLiteral("/usr/local/bin/fish"),
                                    QStringLiteral("/usr/bin/fish")};
    return shells;
}

QStringList ShellResolver::commonShells()
{
    return commonShells(commonShellCandidates());
}

QStringList ShellResolver::commonShells(const QStringList& candidates)
{
    QStringList present;
    for (const QString& shell : candidates) {
        // exists() follows links, so a dangling link does not count as a shell.
        if (QFileInfo::exists(shell))
            present.append(shell);
    }
    return present;
}

bool ShellResolver::isNonPosixShell(const QString& path)
{
    return ShellCommandLine::syntaxOf(path) != ShellCommandLine::Syntax::Posix;
}

QString ShellResolver::accountLoginShell()
{
    // The record belongs to the C library and a later lookup may overwrite it, so the path is
    // copied into a QString before returning.
    const struct passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_shell)
        return {};
    return QFile::decodeName(pw->pw_shell);
}

bool ShellResolver::isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Folders usually carry the execute bit too, so the file test is needed as well.
    return info.isFile() && info.isExecutable();
}

QString ShellResolver::firstUsableShell(const QString& zshPath, const QString& loginShell, const QString& shPath,
                                        bool requirePosixSyntax, const IsExecutable& isExecutable)
{
    // With no zsh installed, fish as the login shell and POSIX syntax required, zsh fails the
    // executable test, fish fails the syntax test, and shPath is returned.
    for (const QString& candidate : {zshPath, loginShell, shPath}) {
        if (candidate.isEmpty() || (requirePosixSyntax && isNonPosixShell(candidate)))
            continue;
        if (isExecutable(candidate))
            return candidate;
    }
    // Returned even if it has just failed the test, so the caller still has a path to try.
    return shPath;
}

QString ShellResolver::fallbackShell()
{
    return firstUsableShell(defaultShell(), accountLoginShell(), QStringLiteral("/bin/sh"), false, isExecutableFile);
}

QString ShellResolver::posixCommandShell()
{
    return firstUsableShell(defaultShell(), accountLoginShell(), QStringLiteral("/bin/sh"), true, isExecutableFile);
}

} // namespace zenquil
