/*
 * Runs the built application as a child process and judges it from outside, by its exit status,
 * its standard error and the files it leaves behind. start() prepares the environment and launches
 * the binary; marker() reads the state the application records about itself, and tests that need a
 * live instance poll it until it says "running" before going on. A snapshot() taken before and
 * after another launch shows whether that launch touched the disk. Instances that keep running are
 * ended with a signal and must then exit by themselves with code 0.
 */
#include "support/TestEnvironment.h"

#include "Support/JsonReader.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace zenquil {
namespace {

// The built application, run as a user would start it, in a private home.
class ZenquilProcess : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test tries to start a binary
    // that was not built.
    void SetUp() override
    {
        // The binary is looked for beside the test executable, so both must be built into the same
        // folder.
        binary_ = QCoreApplication::applicationDirPath() + QStringLiteral("/zenquil");
        ASSERT_TRUE(QFileInfo(binary_).isExecutable()) << binary_.toStdString();
    }

    // The ASSERT at the end leaves only this helper, not the calling test. Callers still notice a
    // failed start, because waitForFinished() gives false for a process that is not running.
    void start(QProcess& p, const QStringList& arguments = {}, const QStringList& unset = {},
               const QMap<QString, QString>& set = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set before the caller's changes, so a case can still remove or replace the platform.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& name : unset)
            env.remove(name);
        // Runs after the removals: a name found in both lists ends up set.
        for (auto it = set.cbegin(); it != set.cend(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.start(binary_, arguments);
        // This only proves that the process exists. How far its launch has come must be read from
        // the marker.
        ASSERT_TRUE(p.waitForStarted(zenquil::testing::scaledDeadlineMs(10000)));
    }

    QString markerPath() const { return home_.dataHome() + QStringLiteral("/zenquil/app-lifecycle.json"); }
    // Content that does not parse becomes an empty object, whose "state" reads as an empty string,
    // so a poll simply tries again.
    QJsonObject marker() const { return JsonReader::parseObject(testing::readFile(markerPath())).value_or(QJsonObject()); }

    // Every file and folder below the private home, with its modification time.
    QStringList snapshot() const
    {
        // Folder times matter too: creating or deleting an entry changes its folder's time, so
        // even a file that was made and removed again can leave a trace. Hidden entries are
        // included because the temporary files in these tests start with a dot.
        QStringList entries;
        QDirIterator it(home_.root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries.append(it.filePath() + QLatin1Char(' ')
                           + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
        }
        // QDirIterator promises no order, and two snapshots are compared as lists.
        entries.sort();
        return entries;
    }

    // googletest builds a new fixture for each test, so tests do not share this object. The rounds
    // of a loop inside one test do.
    testing::ScopedTestHome home_;
    QString binary_;
};

TEST_F(ZenquilProcess, AnInvalidDevelopmentRunEndsWithItsMessageBeforeAnythingExists)
{
    const QString arg = QStringLiteral("--recursive-development-run-id");
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // The first case is well formed and still refused. The third repeats the very same id, which
    // counts as a duplicate all the same.
    const struct {
        const char* what;
        QStringList arguments;
        const char* caseName;
    } cases[] = {
        {"valid id in a production build", {arg, id}, "unsupportedInProduction"},
        {"no id", {arg}, "missingRunID"},
        {"twice", {arg, id, arg, id}, "duplicateRunID"},
        {"braces", {arg, QLatin1Char('{') + id + QLatin1Char('}')}, "malformedRunID"},
    };
    // Taken once for the whole loop, so the comparison at the end covers all four runs together.
    const QStringList before = snapshot();
    for (const auto& c : cases) {
        QProcess p;
        start(p, c.arguments);
        ASSERT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000))) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), EXIT_FAILURE) << c.what;
        // The whole output is compared, so one extra warning line fails the case. For {arg} alone
        // it must be "Invalid recursive development launch: missingRunID" and a newline.
        EXPECT_EQ(p.readAllStandardError(),
                  QByteArray("Invalid recursive development launch: ") + c.caseName + '\n')
            << c.what;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ZenquilProcess, RunsUntilSigintThenQuitsCleanlyAndASecondLaunchOnlyAsksItToShow)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return marker().value(QStringLiteral("state")).toString() == u"running"; }, 20000))
        << first.readAllStandardError().toStdString();
    // The socket comes after the marker; give the first instance time to listen.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return QFileInfo::exists(home_.runtimeDir() + QStringLiteral("/zenquil/instance")); },
                                10000));
    // Kept for the last check: the marker must still carry this id after the quit, which shows
    // that the second launch did not put its own in place.
    const QString launchID = marker().value(QStringLiteral("launchID")).toString();

    // Taken only after both waits, since a file the first instance was still creating would be
    // blamed on the second.
    const QStringList before = snapshot();
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
    // A process killed by an unhandled signal reports CrashExit, so NormalExit shows that SIGINT
    // was turned into an orderly quit.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("clean"));
    EXPECT_EQ(marker().value(QStringLiteral("launchID")).toString(), launchID);
}

// su, cron and some ssh logins have no usable runtime folder, yet the same data folder: a
// second launch there must not run as a second instance (a second Agent Control listener, both
// restoring the same tabs, the last sessions.json writer winning).
TEST_F(ZenquilProcess, WithoutAUsableRuntimeFolderASecondLaunchOnTheSameDataNeitherListensNorWrites)
{
    const QString openRuntime = home_.path(QStringLiteral("open-runtime"));
    ASSERT_TRUE(QDir().mkpath(openRuntime));
    // The mode is set explicitly because what mkpath() gives depends on the umask. 0755 lets group
    // and others read and enter the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(openRuntime).constData(), 0755), 0);
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR");
    const struct {
        const char* what;
        QStringList firstUnset;
        QStringList secondUnset;
        QMap<QString, QString> secondSet;
        // Reached, it only asked the first to show; unreachable, it says so and stops.
        int secondExit;
    } cases[] = {
        {"neither has one", {runtime}, {runtime}, {}, 0},
        {"the second's is open to others", {runtime}, {}, {{runtime, openRuntime}}, 0},
        {"only the first has one", {}, {runtime}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess first;
        start(first, {}, c.firstUnset);
        // The rounds share one home, so the previous round's marker may still be there. The wait
        // is only meaningful if that run did not leave "running" behind.
        ASSERT_TRUE(zenquil::testing::waitForCondition(
            [&] { return marker().value(QStringLiteral("state")).toString() == u"running"; }, 20000))
            << first.readAllStandardError().toStdString();
        const QString sessions = home_.dataHome() + QStringLiteral("/zenquil/sessions.json");
        // An earlier round may have left a session file, so the check is that its existence did
        // not change, not that it is absent.
        const bool hadSessions = QFileInfo::exists(sessions);
        const QStringList before = snapshot();
        QProcess second;
        start(second, {}, c.secondUnset, c.secondSet);
        ASSERT_TRUE(second.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)))
            << "a second instance is running";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), c.secondExit) << second.readAllStandardError().toStdString();
        // Nothing written: no session file, no marker, no log.
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(QFileInfo::exists(sessions), hadSessions);
        EXPECT_EQ(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        // The first instance must be gone before the next round starts another one on the same
        // data.
        ASSERT_TRUE(first.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
        EXPECT_EQ(first.exitCode(), 0);
    }
}

// Damaged leftovers of earlier runs: what killed writes left, an oversized settings file, and
// no runtime folder, so this run makes its own fallback folder.
TEST_F(ZenquilProcess, ALaunchClearsWhatKilledWritesLeftAndLeavesNoFallbackFolderAfterQuit)
{
    const QString folder = home_.dataHome() + QStringLiteral("/zenquil");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/traces/tab")));
    // The time is set after close(), because writing would update it again. An offset of -3600
    // dates the file one hour back, 3600 one hour ahead.
    const auto place = [&](const QString& relative, qint64 secondsFromNow) {
        const QString path = folder + QLatin1Char('/') + relative;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
        f.close();
        const qint64 when = QDateTime::currentSecsSinceEpoch() + secondsFromNow;
        const struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    };
    // One leftover lies in the data folder itself and one two levels down, so the clearing has to
    // descend into the subfolders.
    const QString stale = place(QStringLiteral(".sessions.json.AbC123"), -3600);
    const QString staleTrace = place(QStringLiteral("traces/tab/.pane.jsonl.Zz9Yy8"), -3600);
    // Younger than the launch: as if another instance were writing it right now.
    const QString fresh = place(QStringLiteral(".profiles.json.QwErTy"), 3600);
    const QString oversized = folder + QStringLiteral("/profiles.json");
    ASSERT_TRUE(QFile(oversized).open(QIODevice::WriteOnly));
    // resize() needs the file to exist, hence the open before it. The size is 64 × 1,048,576 =
    // 67,108,864 bytes.
    ASSERT_TRUE(QFile::resize(oversized, qint64(64) << 20));

    QProcess app;
    start(app, {}, {QStringLiteral("XDG_RUNTIME_DIR")});
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return marker().value(QStringLiteral("state")).toString() == u"running"; }, 20000))
        << app.readAllStandardError().toStdString();
    const QStringList fallbacks = QDir(home_.path(QStringLiteral("tmp"))).entryList({QStringLiteral("zenquil-*")}, QDir::Dirs);
    EXPECT_EQ(fallbacks.size(), 1) << fallbacks.join(u' ').toStdString();

    // Termination asked for during the launch is honoured once loading ends.
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(staleTrace));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // Rejected, never overwritten.
    EXPECT_EQ(QFileInfo(oversized).size(), qint64(64) << 20);
    // The same search found one folder while the application ran, so an empty list means it was
    // removed on quit.
    EXPECT_TRUE(QDir(home_.path(QStringLiteral("tmp"))).entryList({QStringLiteral("zenquil-*")}, QDir::Dirs).isEmpty());
}

} // namespace
} // namespace zenquil
