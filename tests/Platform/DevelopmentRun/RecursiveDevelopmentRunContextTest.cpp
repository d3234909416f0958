/*
 * Tests how a launch argument carrying a run id is read, checked against the kind of build, and
 * turned into a storage folder or an error. parse judges the arguments alone, validatedRun adds
 * the build rule, and validateLaunch ends the process with the error's message. An Outcome holds a
 * run or an error, and an empty one means an ordinary launch.
 */
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Context = zenquil::RecursiveDevelopmentRunContext;
using LaunchError = Context::LaunchError;

namespace {

const QString kArg = QString::fromLatin1(Context::kRunArgument);
const QString kId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

// Puts a program path first, as in a real argument list, so the cases give only what follows it.
QStringList launch(const QStringList& rest)
{
    return QStringList{QStringLiteral("/usr/lib/zenquil/zenquil")} + rest;
}

} // namespace

TEST(RecursiveDevelopmentRunContext, ParsesTheRunArgumentStrictly)
{
    const Context::Run run{QUuid::fromString(kId)};
    // The id must directly follow the argument and have the plain hyphenated form. Braces are
    // refused although QUuid::fromString would accept them. A repeated argument counts as a
    // duplicate even with the same id, and even when the second one has no id, so that case does
    // not report MissingRunID.
    const struct {
        const char* what;
        QStringList arguments;
        Context::Outcome expected;
    } cases[] = {
        {"no argument", launch({QStringLiteral("--uitesting")}), {}},
        {"upper case", launch({kArg, kId}), {run, {}}},
        {"lower case", launch({kArg, kId.toLower()}), {run, {}}},
        {"not first", launch({QStringLiteral("-x"), kArg, kId, QStringLiteral("-y")}), {run, {}}},
        {"no hyphens", launch({kArg, QString(kId).remove(QLatin1Char('-'))}), {{}, LaunchError::MalformedRunID}},
        {"braces", launch({kArg, QLatin1Char('{') + kId + QLatin1Char('}')}), {{}, LaunchError::MalformedRunID}},
        {"blanks", launch({kArg, QLatin1Char(' ') + kId}), {{}, LaunchError::MalformedRunID}},
        {"another option follows", launch({kArg, QStringLiteral("--uitesting")}), {{}, LaunchError::MalformedRunID}},
        {"last argument", launch({kId, kArg}), {{}, LaunchError::MissingRunID}},
        {"twice, same id", launch({kArg, kId, kArg, kId}), {{}, LaunchError::DuplicateRunID}},
        {"twice, second without id", launch({kArg, kId, kArg}), {{}, LaunchError::DuplicateRunID}},
        {"equals form is another argument", launch({kArg + QLatin1Char('=') + kId}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Context::parse(c.arguments), c.expected) << c.what;
}

TEST(RecursiveDevelopmentRunContext, OnlyADevelopmentBuildAcceptsARun)
{
    // Errors in the arguments come before the build rule: the id "x" in production reports
    // MalformedRunID, and UnsupportedInProduction appears only for a well-formed run.
    const struct {
        const char* what;
        QStringList arguments;
        bool isDevBuild;
        Context::Outcome expected;
    } cases[] = {
        {"production, valid id", launch({kArg, kId}), false, {{}, LaunchError::UnsupportedInProduction}},
        {"production, no run", launch({}), false, {}},
        {"production, malformed wins", launch({kArg, QStringLiteral("x")}), false, {{}, LaunchError::MalformedRunID}},
        {"development, valid id", launch({kArg, kId}), true, {Context::Run{QUuid::fromString(kId)}, {}}},
        {"development, missing id", launch({kArg}), true, {{}, LaunchError::MissingRunID}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Context::validatedRun(c.arguments, c.isDevBuild), c.expected) << c.what;
}

TEST(RecursiveDevelopmentRunContext, RunFolderUsesTheLowerCaseId)
{
    const auto outcome = Context::validatedRun(launch({kArg, kId}), true);
    ASSERT_TRUE(outcome.run);
    // kId is in upper case, so the folder name shows the conversion. Launches that differ only in
    // the letter case of the id share one folder.
    EXPECT_EQ(outcome.run->persistenceSubdirectory(),
              QStringLiteral("zenquil-recursive-runs/3f2504e0-4f89-11d3-9a0c-0305e82c3301/zenquil.dev"));
}

TEST(RecursiveDevelopmentRunContext, MessagesNameTheCase)
{
    EXPECT_EQ(Context::failureMessage(LaunchError::MissingRunID),
              QStringLiteral("Invalid recursive development launch: missingRunID"));
    EXPECT_EQ(Context::caseName(LaunchError::DuplicateRunID), QStringLiteral("duplicateRunID"));
    EXPECT_EQ(Context::caseName(LaunchError::MalformedRunID), QStringLiteral("malformedRunID"));
    EXPECT_EQ(Context::caseName(LaunchError::UnsupportedInProduction), QStringLiteral("unsupportedInProduction"));
}

TEST(RecursiveDevelopmentRunContext, ThisProcessIsAnOrdinaryLaunch)
{
    EXPECT_FALSE(Context::processArguments().contains(kArg));
    EXPECT_FALSE(Context::processArguments().isEmpty());
    // The test runner was started without the run argument, so the check must return normally here
    // instead of ending the process.
    EXPECT_EQ(Context::validateProcessLaunch(), std::nullopt);
}

TEST(RecursiveDevelopmentRunContextDeathTest, AnInvalidLaunchEndsWithItsMessage)
{
    // The threadsafe style starts the test binary again for the child, which avoids forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its exit does not end the test run. The text is
    // matched against what the child wrote to standard error.
    EXPECT_EXIT(Context::validateLaunch(launch({kArg, kId}), false), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Invalid recursive development launch: unsupportedInProduction");
    EXPECT_EXIT(Context::validateLaunch(launch({kArg}), true), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Invalid recursive development launch: missingRunID");
}
