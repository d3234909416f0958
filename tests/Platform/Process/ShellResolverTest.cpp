/*
 * Checks how a shell is chosen: from the SHELL variable, from a preferred path, from an ordered
 * list of candidates, and as the list of common shells present. The tests set SHELL for one scope
 * at a time and build candidates as files in a temporary folder, so most results do not depend on
 * the machine. The exceptions are the fallback, which needs a real /bin/zsh, and the default list,
 * which needs /bin/sh.
 */
#include "Platform/Process/ShellResolver.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zenquil;
using zenquil::testing::ScopedEnvironmentVariable;
using zenquil::testing::writeScript;

TEST(ShellResolver, LoginShellIsShellVariableUnchangedElseTheFallback)
{
    {
        // The leading space has to survive here; trimming applies to the preferred shell, not to
        // this variable.
        ScopedEnvironmentVariable shell("SHELL", " /bin/bash");
        EXPECT_EQ(ShellResolver::detectedLoginShell(), " /bin/bash");
    }
    for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(""), std::optional<QByteArray>()}) {
        ScopedEnvironmentVariable shell("SHELL", value);
        EXPECT_EQ(ShellResolver::detectedLoginShell(), ShellResolver::fallbackShell());
    }
    // zsh is a declared dependency, so the fallback is the named default here.
    ASSERT_TRUE(QFileInfo::exists("/bin/zsh"));
    EXPECT_EQ(ShellResolver::fallbackShell(), "/bin/zsh");
}

TEST(ShellResolver, PreferredShellIsTrimmedAndBlankMeansTheLoginShell)
{
    // Nothing here creates this path: the login shell is passed on as named, without a check that
    // it can run.
    ScopedEnvironmentVariable shell("SHELL", "/bin/login-shell");
    EXPECT_EQ(ShellResolver::resolved(" /usr/local/bin/fish\n"), "/usr/local/bin/fish");
    EXPECT_EQ(ShellResolver::resolved("  \n\t "), "/bin/login-shell");
    EXPECT_EQ(ShellResolver::resolved(""), "/bin/login-shell");
}

TEST(ShellResolver, ResolutionOrderSkipsMissingAndNonPosixShells)
{
    QTemporaryDir dir;
    // The scripts are equally empty, so only the file name can tell a tcsh from a bash.
    const QString zsh = writeScript(dir.path(), "zsh", "");
    const QString bash = writeScript(dir.path(), "bash", "");
    const QString tcsh = writeScript(dir.path(), "tcsh", "");
    const QString csh = writeScript(dir.path(), "csh", "");
    const QString fish = writeScript(dir.path(), "fish", "");
    const QString sh = writeScript(dir.path(), "sh", "");
    const QString notExecutable = dir.filePath("noexec");
    ASSERT_TRUE(zenquil::testing::writeFile(notExecutable, "#!/bin/sh\n"));
    const QString missing = dir.filePath("missing");

    struct Case {
        const char* name;
        QString zsh;
        QString login;
        QString sh;
        bool posix;
        QString expected;
    };
    // With zsh missing and tcsh as login shell, posix false gives tcsh and posix true moves on to
    // sh. The last row shows that the final candidate is returned even when it does not exist, so
    // the caller still gets a path.
    const std::vector<Case> cases{
        {"zsh wins", zsh, bash, sh, false, zsh},
        {"zsh wins for command strings", zsh, tcsh, sh, true, zsh},
        {"login shell without zsh", missing, bash, sh, false, bash},
        {"tcsh is fine interactively", missing, tcsh, sh, false, tcsh},
        {"tcsh skipped for command strings", missing, tcsh, sh, true, sh},
        {"csh skipped for command strings", missing, csh, sh, true, sh},
        {"fish skipped for command strings", missing, fish, sh, true, sh},
        {"no account shell", missing, "", sh, false, sh},
        {"account shell not executable", missing, notExecutable, sh, false, sh},
        {"nothing usable still names sh", missing, missing, missing + "-sh", false, missing + "-sh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellResolver::firstUsableShell(c.zsh, c.login, c.sh, c.posix, ShellResolver::isExecutableFile),
                  c.expected)
            << c.name;
    }
}

TEST(ShellResolver, CommonShellsAreTheCandidatesThatExistNow)
{
    QTemporaryDir dir;
    const QStringList candidates{dir.filePath("zsh"), dir.filePath("bash"), dir.filePath("fish")};
    // Created in another order than the candidates, so the result has to follow the candidate
    // list.
    writeScript(dir.path(), "fish", "");
    writeScript(dir.path(), "zsh", "");
    EXPECT_EQ(ShellResolver::commonShells(candidates), (QStringList{candidates[0], candidates[2]}));
    writeScript(dir.path(), "bash", "");
    EXPECT_EQ(ShellResolver::commonShells(candidates), candidates) << "a shell installed later is listed";

    const QStringList present = ShellResolver::commonShells();
    EXPECT_TRUE(present.contains("/bin/sh"));
    // Starting at -1 lets index 0 pass. The strict comparison also fails on a duplicate, and on a
    // shell outside the candidates, whose index is -1.
    qsizetype last = -1;
    for (const QString& shell : present) {
        const qsizetype at = ShellResolver::commonShellCandidates().indexOf(shell);
        EXPECT_GT(at, last) << "candidate order kept: " << shell.toStdString();
        last = at;
    }
}
