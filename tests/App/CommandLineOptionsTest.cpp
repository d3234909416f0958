#include "App/CommandLineOptions.h"

#include "support/TestDeadline.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Action = CommandLineOptions::Action;

TEST(CommandLineOptions, ParsesTheProgramsOwnOptionsAndLetsThroughWhatOthersRead)
{
    const struct {
        QStringList arguments;
        Action action;
        const char* error;
    } cases[] = {
        {{}, Action::Start, ""},
        {{"--help"}, Action::ShowHelp, ""},
        {{"-h"}, Action::ShowHelp, ""},
        {{"--version"}, Action::ShowVersion, ""},
        {{"-v"}, Action::ShowVersion, ""},
        {{"--version", "--help"}, Action::ShowVersion, ""},
        // Qt's own options, with one dash or two, their values included.
        {{"-platform", "offscreen", "--help"}, Action::ShowHelp, ""},
        {{"--style", "fusion", "-reverse", "-style=fusion", "-qwindowgeometry", "800x600"}, Action::Start, ""},
        // The interface tests' flags and the development run, checked elsewhere.
        {{"--uitesting", "--uitesting-skip-restore", "--uitesting-show-onboarding"}, Action::Start, ""},
        {{"--inject-pane-loading=3F2504E0-4F89-11D3-9A0C-0305E82C3301"}, Action::Start, ""},
        {{"--recursive-development-run-id", "not-an-id"}, Action::Start, ""},
        {{"--recursive-development-run-id"}, Action::Start, ""},
        // Anything else is a mistake, wherever it stands.
        {{"--frobnicate"}, Action::Fail, "unknown option '--frobnicate'"},
        {{"--help", "-x"}, Action::Fail, "unknown option '-x'"},
        {{"--HELP"}, Action::Fail, "unknown option '--HELP'"},
        {{"--uitesting=1"}, Action::Fail, "unknown option '--uitesting=1'"},
        {{"/home/me/project"}, Action::Fail, "unexpected argument '/home/me/project'"},
        {{"-"}, Action::Fail, "unexpected argument '-'"},
        {{""}, Action::Fail, "unexpected argument ''"},
    };
    for (const auto& c : cases) {
        const QStringList arguments = QStringList{QStringLiteral("/usr/bin/zenquil")} + c.arguments;
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CommandLineOptions::Outcome outcome = CommandLineOptions::parse(arguments);
        EXPECT_EQ(outcome.action, c.action);
        EXPECT_EQ(outcome.error, QString::fromUtf8(c.error));
    }
}

// The built program with no display at all: it must answer without ever reaching Qt's
// platform plugin, which would abort.
class ZenquilCommandLine : public ::testing::Test {
protected:
    struct Run {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    Run run(const QStringList& arguments)
    {
        const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/zenquil");
        EXPECT_TRUE(QFileInfo(binary).isExecutable()) << binary.toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(binary, arguments);
        Run result;
        if (!p.waitForFinished(testing::scaledDeadlineMs(20000))) {
            ADD_FAILURE() << "zenquil " << arguments.join(u' ').toStdString() << " did not end";
            p.kill();
            p.waitForFinished();
            return result;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        result.status = p.exitCode();
        result.out = p.readAllStandardOutput();
        result.err = p.readAllStandardError();
        return result;
    }

    testing::ScopedTestHome home_;
};

TEST_F(ZenquilCommandLine, HelpAndVersionAnswerOnStdoutWithoutADisplay)
{
    const Run help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, CommandLineOptions::usage().toUtf8());
    EXPECT_TRUE(help.out.startsWith("Usage: zenquil [options]\n"));
    EXPECT_EQ(help.err, QByteArray());

    const Run version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("zenquil " ZENQUIL_SHORT_VERSION)) << version.out.toStdString();
    EXPECT_TRUE(version.out.endsWith('\n'));
    EXPECT_EQ(version.err, QByteArray());

    // Nothing started, so nothing was written.
    EXPECT_FALSE(QFileInfo::exists(home_.dataHome() + QStringLiteral("/zenquil")));
}

TEST_F(ZenquilCommandLine, AWrongCommandLineIsAnErrorWithTheUsageOnStderr)
{
    for (const QStringList& arguments : {QStringList{QStringLiteral("--frobnicate")},
                                         QStringList{QStringLiteral("--version"), QStringLiteral("/tmp")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Run wrong = run(arguments);
        EXPECT_EQ(wrong.status, CommandLineOptions::kUsageExitStatus);
        EXPECT_EQ(wrong.out, QByteArray());
        EXPECT_TRUE(wrong.err.startsWith("zenquil: ")) << wrong.err.toStdString();
        EXPECT_TRUE(wrong.err.endsWith(CommandLineOptions::usage().toUtf8())) << wrong.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home_.dataHome() + QStringLiteral("/zenquil")));
}

TEST_F(ZenquilCommandLine, TheDevelopmentRunCheckStillJudgesItsOwnOption)
{
    const Run run_ = run({QStringLiteral("--recursive-development-run-id")});
    EXPECT_EQ(run_.status, EXIT_FAILURE);
    EXPECT_EQ(run_.err, QByteArray("Invalid recursive development launch: missingRunID\n"));
}

} // namespace
} // namespace zenquil
