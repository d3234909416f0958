/*
 * Checks how a command line is packed into arguments and environment for an interactive shell,
 * first as text and then by running real shells. One table pins the syntax chosen for a shell
 * path, a second the exact quoted strings. The last test starts each installed shell with each
 * hostile argument list; a small script at the far end writes what it received to a file, and
 * those bytes are compared with ones built from the original list. A marker file and an empty work
 * folder show whether something else ran.
 */
#include "Platform/Process/ShellCommandLine.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zenquil;
using Syntax = ShellCommandLine::Syntax;

namespace {

// Arguments that end or bend a quoting that is wrong for the shell reading it. Each one that
// could run something names the marker file, which must never appear.
QList<QStringList> hostileArgumentLists(const QString& marker)
{
    return {
        {"it's", "a'b'c", "'", "''"},
        {"say \"hi\"", "\"", "\"'\""},
        {"x\\';touch " + marker + ";#", "\\'", "a\\'b"},
        {"\\\"", "\\\\", "a\\\\'b"},
        {"ends in a backslash\\", "\\"},
        {"$(touch " + marker + ")", "${HOME}", "$HOME", "$0", "$$"},
        {"`touch " + marker + "`", "a`b"},
        {";touch " + marker, "a;b", "&& touch " + marker, "| touch " + marker, "& touch " + marker},
        {"line one\nline two", "\n", "x\n;touch " + marker + "\n", "tab\there"},
        {"é", "日本語", "emoji 🙂", "Zoë's \"café\""},
        {"", "", "not empty", ""},
        {"!!", "!$", "a!b", "^x^y"},
        {"*", "?", "[a]", "~", "~/x", "{a,b}", "%1", "#comment"},
        {"-c", "--", "-i", "exit 3"},
        {"(", ")", "<", ">" + marker, "2>&1"},
    };
}

// Mirrors the recorder script: UTF-8 text with a zero byte after each argument. An argument cannot
// contain that byte, so boundaries stay clear and even an empty argument leaves its own zero byte.
QByteArray expectedRecord(const QStringList& arguments)
{
    QByteArray bytes;
    for (const QString& argument : arguments)
        bytes += argument.toUtf8() + '\0';
    return bytes;
}

struct Shell {
    QString path;
    Syntax syntax;
};

// The shells the dependency script installs; a missing one fails the test. Behind a name we
// do not know (here bash under another name) the command takes the POSIX hand-over.
std::vector<Shell> installedShells(const QString& scratch)
{
    // The family goes by file name, so this link counts as Other although bash reads the command.
    const QString renamed = QDir(scratch).filePath("xonsh");
    QFile::link("/bin/bash", renamed);
    return {{"/bin/sh", Syntax::Posix},   {"/bin/bash", Syntax::Posix}, {"/bin/dash", Syntax::Posix},
            {"/bin/zsh", Syntax::Posix},  {"/usr/bin/fish", Syntax::Fish}, {"/usr/bin/tcsh", Syntax::Other},
            {"/usr/bin/csh", Syntax::Other}, {renamed, Syntax::Other}};
}

} // namespace

TEST(ShellCommandLine, KnowsTheShellFamiliesByName)
{
    // The whole file name has to match: bash without a folder is Posix, while zsh-5.9 and an empty
    // path fall to Other.
    const std::vector<std::pair<QString, Syntax>> cases{
        {"/bin/sh", Syntax::Posix},           {"/bin/bash", Syntax::Posix},    {"/usr/bin/dash", Syntax::Posix},
        {"/bin/zsh", Syntax::Posix},          {"/usr/bin/ksh", Syntax::Posix}, {"/usr/bin/mksh", Syntax::Posix},
        {"/usr/local/bin/fish", Syntax::Fish}, {"/bin/tcsh", Syntax::Other},   {"/bin/csh", Syntax::Other},
        {"/usr/bin/nu", Syntax::Other},       {"/usr/bin/xonsh", Syntax::Other}, {"/usr/bin/elvish", Syntax::Other},
        {"bash", Syntax::Posix},              {"", Syntax::Other},             {"/opt/zsh-5.9", Syntax::Other},
    };
    for (const auto& [path, syntax] : cases)
        EXPECT_EQ(ShellCommandLine::syntaxOf(path), syntax) << path.toStdString();
}

TEST(ShellCommandLine, QuotesEachElementByTheRulesOfTheShellThatReadsIt)
{
    struct Case {
        const char* name;
        QString shell;
        QStringList elements;
        QStringList arguments;
        QStringList environment;
    };
    // The outer shell parses only this fixed text, whatever the elements contain. The single
    // quotes keep $c for /bin/sh, which copies the variable, unsets it so the program does not
    // inherit it, and evaluates the copy as POSIX text.
    const QString handOver = "exec /bin/sh -c 'c=$ZENQUIL_PANE_COMMAND; unset ZENQUIL_PANE_COMMAND; eval \"$c\"'";
    // In POSIX quotes a quote must close, be escaped and reopen, so it's becomes 'it'\''s'. In
    // fish a backslash also escapes inside single quotes, so a\'b becomes 'a\\\'b' and a lone
    // trailing backslash must be doubled, or it would swallow the closing quote.
    const std::vector<Case> cases{
        {"POSIX: each element single-quoted, a quote as '\\''", "/bin/zsh",
         {"claude", "--settings", "/tmp/a b/x.json", "it's"},
         {"-i", "-c", "'claude' '--settings' '/tmp/a b/x.json' 'it'\\''s'"},
         {}},
        {"POSIX: backslashes stay as they are", "/bin/bash", {"a\\'b", "c\\"}, {"-i", "-c", "'a\\'\\''b' 'c\\'"}, {}},
        {"fish: backslashes and quotes escaped", "/usr/bin/fish", {"a\\'b", "c\\", "it's"},
         {"-i", "-c", "'a\\\\\\'b' 'c\\\\' 'it\\'s'"},
         {}},
        {"another shell: a fixed command, the elements in the variable", "/bin/tcsh", {"agent", "it's"},
         {"-i", "-c", handOver},
         {"ZENQUIL_PANE_COMMAND='agent' 'it'\\''s'"}},
        {"an empty command line", "/bin/sh", {}, {"-i", "-c", ""}, {}},
    };
    for (const Case& c : cases) {
        const ShellCommandLine::Invocation invocation = ShellCommandLine::interactive(c.shell, c.elements);
        EXPECT_EQ(invocation.arguments, c.arguments) << c.name;
        EXPECT_EQ(invocation.environment, c.environment) << c.name;
    }
}

TEST(ShellCommandLine, EveryArgumentReachesTheProgramByteForByteInEveryShell)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The program's own path is hostile too.
    const QString programFolder = QDir(scratch.path()).filePath("rec 'o\"r$d");
    ASSERT_TRUE(QDir().mkpath(programFolder));
    // A for loop without a list walks the script's own arguments. The output path travels in
    // RECORD_FILE, so it never mixes with the arguments under test.
    const QString recorder = zenquil::testing::writeScript(programFolder, "record",
                                                           "for a; do printf '%s\\0' \"$a\"; done >\"$RECORD_FILE\"");
    const QString recordFile = QDir(scratch.path()).filePath("record.bin");
    const QString marker = QDir(scratch.path()).filePath("marker");
    // The record and the marker live outside this folder, so a single entry in it, such as a file
    // made by a stray redirection, is a failure.
    const QString workFolder = QDir(scratch.path()).filePath("work");
    ASSERT_TRUE(QDir().mkpath(workFolder));

    for (const Shell& shell : installedShells(scratch.path())) {
        SCOPED_TRACE(shell.path.toStdString());
        ASSERT_TRUE(QFileInfo(shell.path).isExecutable()) << "the dependency script installs this shell";
        // Keeps the table honest: with another syntax the run would exercise a different quoting
        // than the one listed.
        ASSERT_EQ(ShellCommandLine::syntaxOf(shell.path), shell.syntax);
        for (const QStringList& arguments : hostileArgumentLists(marker)) {
            SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
            // Without this, a run that never reaches the recorder could be judged by the previous
            // run's record.
            QFile::remove(recordFile);
            const ShellCommandLine::Invocation invocation =
                ShellCommandLine::interactive(shell.path, QStringList{recorder} + arguments);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("RECORD_FILE", recordFile);
            for (const QString& entry : invocation.environment) {
                // Splits at the first equals sign only, since the command text after it may hold
                // more of them.
                const qsizetype equals = entry.indexOf(QLatin1Char('='));
                environment.insert(entry.left(equals), entry.mid(equals + 1));
            }
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(workFolder);
            // An interactive shell that tries to read input gets end of file at once instead of
            // waiting.
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            process.start(shell.path, invocation.arguments);
            ASSERT_TRUE(process.waitForFinished(zenquil::testing::scaledDeadlineMs(60000)));
            // NormalExit only rules out a crash; the exit code is not compared.
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(zenquil::testing::readFile(recordFile), expectedRecord(arguments));
            EXPECT_FALSE(QFileInfo::exists(marker)) << "something else ran";
            EXPECT_TRUE(QDir(workFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            // A failed EXPECT lets the loop go on, so a leftover marker would blame the runs that
            // follow.
            QFile::remove(marker);
        }
    }
}
