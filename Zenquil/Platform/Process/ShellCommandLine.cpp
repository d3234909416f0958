/*
 * Turns an argument list into the arguments of an interactive shell start. interactive() asks
 * syntaxOf() which quoting the shell reads, and quotedCommand() applies it to each element. For a
 * shell of unknown quoting the command travels in an environment variable instead, and the shell
 * itself sees just the fixed text from posixHandOver().
 */
#include "Platform/Process/ShellCommandLine.h"

#include <QFileInfo>

namespace zenquil {

namespace {

// Single quotes take every other character literally in all of them.
const QStringList& posixShellNames()
{
    static const QStringList names{QStringLiteral("sh"),    QStringLiteral("ash"),   QStringLiteral("dash"),
                                   QStringLiteral("bash"),  QStringLiteral("rbash"), QStringLiteral("zsh"),
                                   QStringLiteral("ksh"),   QStringLiteral("ksh93"), QStringLiteral("mksh"),
                                   QStringLiteral("lksh"),  QStringLiteral("pdksh"), QStringLiteral("oksh"),
                                   QStringLiteral("loksh"), QStringLiteral("yash"),  QStringLiteral("posh")};
    return names;
}

// Plain words and one single-quoted word holding no single quote, backslash or "!": csh and
// tcsh read it as sh does, and so does any shell whose single quotes are literal.
QString posixHandOver()
{
    // The text is copied to c first because unset would lose it. An assignment does no word
    // splitting, so the bare $ expansion there keeps spaces; eval needs its double quotes for the
    // same reason.
    const QString variable = ShellCommandLine::commandVariable();
    return QStringLiteral("exec /bin/sh -c 'c=$") + variable + QStringLiteral("; unset ") + variable
           + QStringLiteral("; eval \"$c\"'");
}

} // namespace

ShellCommandLine::Syntax ShellCommandLine::syntaxOf(const QString& shellPath)
{
    const QString name = QFileInfo(shellPath).fileName();
    // The whole file name must match, case included: "/opt/bin/bash5" is Other. That still works,
    // by way of /bin/sh.
    if (posixShellNames().contains(name))
        return Syntax::Posix;
    if (name == QLatin1String("fish"))
        return Syntax::Fish;
    return Syntax::Other;
}

QString ShellCommandLine::posixQuoted(const QString& text)
{
    QString quoted = text;
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added, and the word opened again: it's becomes 'it'\''s'. Empty text becomes '', which still
    // counts as an argument.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ShellCommandLine::fishQuoted(const QString& text)
{
    QString quoted = text;
    // Backslashes first, so the ones added before quotes stay single.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // In the other order a quote would become \' and then \\', where the quote ends the word
    // early.
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ShellCommandLine::quotedCommand(const QStringList& elements, Syntax syntax)
{
    QStringList quoted;
    quoted.reserve(elements.size());
    for (const QString& element : elements)
        quoted.append(syntax == Syntax::Fish ? fishQuoted(element) : posixQuoted(element));
    return quoted.join(QLatin1Char(' '));
}

QString ShellCommandLine::Invocation::text() const
{
    return (arguments + environment).join(QLatin1Char(' '));
}

ShellCommandLine::Invocation ShellCommandLine::interactive(const QString& shellPath, const QStringList& elements)
{
    const Syntax syntax = syntaxOf(shellPath);
    Invocation invocation;
    if (syntax == Syntax::Other) {
        invocation.arguments = {QStringLiteral("-i"), QStringLiteral("-c"), posixHandOver()};
        // The caller has to pass this entry on to the process: the fixed command reads its text
        // from there and nowhere else.
        invocation.environment = {commandVariable() + QLatin1Char('=') + quotedCommand(elements, Syntax::Posix)};
    } else {
        invocation.arguments = {QStringLiteral("-i"), QStringLiteral("-c"), quotedCommand(elements, syntax)};
    }
    return invocation;
}

} // namespace zenquil
