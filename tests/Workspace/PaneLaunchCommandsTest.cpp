/*
 * Checks the functions that turn a pane's settings into commands, names and environment lists, by
 * comparing whole returned lists, so that an extra item or a changed order fails too. Inputs and
 * results stand side by side in tables. The functions are called without any object or setup; just
 * the test of the child process environment depends on the state of the running process, which it
 * changes and restores.
 */
#include "Workspace/PaneLaunchCommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

TEST(PaneLaunchCommandsTest, CodexCommandDeclaresOneHookPerEventBeforeTheOptions)
{
    const QStringList command = PaneLaunchCommands::buildCodexCommand(QStringLiteral("/run/z/hook.py"),
                                                                      {QStringLiteral("--model"), QStringLiteral("o3")});
    // The path sits in single quotes for the shell, inside a double-quoted string of the
    // configuration value. The four events below share this one text, and the caller's options
    // follow after the last of them.
    const QString value = QStringLiteral(R"([{hooks=[{type="command",command="/usr/bin/python3 '/run/z/hook.py'",timeout=5}]}])");
    const QStringList expected{
        "codex", "--dangerously-bypass-hook-trust", "-c", "features.hooks=true",
        "-c", "hooks.SessionStart=" + value,
        "-c", "hooks.UserPromptSubmit=" + value,
        "-c", "hooks.Stop=" + value,
        "-c", "hooks.StopFailure=" + value,
        "--model", "o3",
    };
    EXPECT_EQ(command, expected);
}

TEST(PaneLaunchCommandsTest, CodexHookCommandIsShellQuotedThenEscapedForTheValue)
{
    struct Case {
        QString path;
        // Written as raw strings, so the backslashes seen in the table are the ones expected in
        // the argument.
        QString hookValueCommand; // the text between command=" and ",timeout
    };
    // In the third row the path holds a backslash and then a double quote. The backslash becomes
    // two and the quote gains one, which makes three. Escaping the quote first and doubling
    // backslashes afterwards would give four.
    const std::vector<Case> cases = {
        // A quote closes the single-quoted path, is escaped for the shell and reopens it;
        // the backslash this adds is doubled for the configuration value.
        {QStringLiteral("/tmp/it's.py"), QStringLiteral(R"(/usr/bin/python3 '/tmp/it'\\''s.py')")},
        // A double quote only needs escaping for the value.
        {QStringLiteral("/tmp/a\"b.py"), QStringLiteral(R"(/usr/bin/python3 '/tmp/a\"b.py')")},
        // A backslash in the path is doubled once, not again for any later escape.
        {QStringLiteral("/tmp/a\\\"b.py"), QStringLiteral(R"(/usr/bin/python3 '/tmp/a\\\"b.py')")},
    };
    for (const Case& c : cases) {
        const QStringList command = PaneLaunchCommands::buildCodexCommand(c.path, {});
        // Two leading items and five "-c" pairs make 12 when there are no options. Index 5 is the
        // value of the second pair, the SessionStart hook, and the assertion keeps that access in
        // range.
        ASSERT_EQ(command.size(), 12) << c.path.toStdString();
        EXPECT_EQ(command.at(5), QStringLiteral("hooks.SessionStart=[{hooks=[{type=\"command\",command=\"")
                                     + c.hookValueCommand + QStringLiteral("\",timeout=5}]}]"))
            << c.path.toStdString();
    }
}

TEST(PaneLaunchCommandsTest, ContinueFlagIsAddedOnlyWhenNoResumeOptionIsPresent)
{
    struct Case {
        QStringList args;
        QStringList expected;
    };
    // An added flag goes in front of the arguments, but one already present stays where it is.
    // "--resume" counts alone or followed by an equals sign; matching by prefix alone would
    // wrongly accept "--resumed".
    const std::vector<Case> cases = {
        {{}, {"--continue"}},
        {{"--model", "opus"}, {"--continue", "--model", "opus"}},
        {{"--model", "opus", "--continue"}, {"--model", "opus", "--continue"}},
        {{"--resume"}, {"--resume"}},
        {{"--resume=abc"}, {"--resume=abc"}},
        // Neither a short option nor a look-alike counts.
        {{"-c"}, {"--continue", "-c"}},
        {{"--resumed"}, {"--continue", "--resumed"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneLaunchCommands::injectContinueFlagIntoArgs(c.args), c.expected) << c.args.join(' ').toStdString();
}

TEST(PaneLaunchCommandsTest, ShellPaneNamesTakeTheFirstFreeSuffix)
{
    struct Case {
        std::optional<QString> source;
        QStringList existing;
        QString expected;
    };
    // The plain name is tried first, then suffixes from 2 upwards: with "shell:api" and
    // "shell:api-2" taken, the result is "shell:api-3". A taken suffix doesn't matter while the
    // plain name is free. An empty source isn't the same as none, since it keeps the colon, and
    // names differing in case don't collide.
    const std::vector<Case> cases = {
        {std::nullopt, {"api"}, "shell"},
        {std::nullopt, {"shell"}, "shell-2"},
        {QStringLiteral("api"), {"api", "shell:api", "shell:api-2"}, "shell:api-3"},
        {QStringLiteral("api"), {"shell:api-2"}, "shell:api"},
        {QStringLiteral(""), {"shell:"}, "shell:-2"},
        {QStringLiteral("api"), {"Shell:api"}, "shell:api"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneLaunchCommands::shellPaneName(c.source, c.existing), c.expected) << c.expected.toStdString();
}

TEST(PaneLaunchCommandsTest, HostEnvironmentDropsOnlyNamesBeginningWithCF)
{
    // The prefix is the exact, case-sensitive "__CF" at the start of an entry. "MY__CF=1" has it
    // in the middle and "__cf=lower" in the wrong case, so both stay.
    const QStringList entries{"__CFBundleIdentifier=x", "HOME=/h", "MY__CF=1", "__cf=lower", "__CF=bare"};
    EXPECT_EQ(PaneLaunchCommands::hostEnvironment(entries), (QStringList{"HOME=/h", "MY__CF=1", "__cf=lower"}));
}

TEST(PaneLaunchCommandsTest, HostEnvironmentForChildProcessReflectsTheProcessEnvironment)
{
    qputenv("ZENQUIL_LAUNCH_TEST", "a=b");
    qputenv("__CFLaunchTest", "1");
    const QStringList environment = PaneLaunchCommands::hostEnvironmentForChildProcess();
    // The list is already a copy, so the variables can be removed before the checks and don't
    // reach later tests.
    qunsetenv("ZENQUIL_LAUNCH_TEST");
    qunsetenv("__CFLaunchTest");
    // The value has an equals sign of its own, which must come through whole.
    EXPECT_TRUE(environment.contains(QStringLiteral("ZENQUIL_LAUNCH_TEST=a=b")));
    for (const QString& entry : environment)
        EXPECT_FALSE(entry.startsWith(QLatin1String("__CF"))) << entry.toStdString();
}

TEST(PaneLaunchCommandsTest, ExtraVariablesAppendInMapOrderAndSkipUnusableNames)
{
    // A QMap iterates by key, so A comes before B whatever the order here. An empty value is kept
    // as "EMPTY=", but a name that is empty or contains an equals sign or a null character is
    // skipped: "C=D" would otherwise read as variable C with the value "D=smuggled".
    const QMap<QString, QString> variables{
        {"B", "2"}, {"A", "x=y"}, {"EMPTY", ""}, {"", "nameless"}, {"C=D", "smuggled"}, {QString(QChar(u'\0')) + "N", "nul"},
    };
    EXPECT_EQ(PaneLaunchCommands::applyExtraEnvVars(variables, QStringList{"HOME=/h"}),
              (QStringList{"HOME=/h", "A=x=y", "B=2", "EMPTY="}));
    // Having no base list is treated as an empty one.
    EXPECT_EQ(PaneLaunchCommands::applyExtraEnvVars({}, std::nullopt), QStringList());
}

} // namespace
} // namespace zenquil
