/*
 * Checks how a launch learns whether the previous run ended properly, using a small JSON marker
 * guarded by a separate lock file. A launch records running and gets a verdict on the marker it
 * found: clean after a quit, unclean if it still said running, unknown if there was nothing
 * usable. A quit records clean, but the marker must still carry its own launch ID. The tests make
 * these calls in sequence on a temporary home, then break the folder, lock, marker or write step
 * to see what is reported and what stays on disk.
 */
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"

#include "Platform/Settings/PersistenceHelpers.h"
#include "Support/JsonReader.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zenquil {
namespace {

using LifecycleState = ApplicationLifecycleState;
using Exit = PreviousApplicationExit;
using Write = ApplicationLifecycleMarkerWriteResult;
using Result = ApplicationLifecycleRecordResult;

// gtest builds a new fixture for each test, so each one starts with its own home and two launch
// IDs that stand for two runs of the application.
class LifecycleMarker : public ::testing::Test {
protected:
    QString folder() const { return home_.path(QStringLiteral("data/zenquil")); }
    QString markerPath() const { return folder() + QStringLiteral("/app-lifecycle.json"); }
    QString lockPath() const { return folder() + QStringLiteral("/app-lifecycle.lock"); }

    Result record(LifecycleState state, const QUuid& launch) { return ApplicationLifecycleMarker::record(state, launch, folder()); }

    QJsonObject markerObject() const
    {
        return JsonReader::parseObject(testing::readFile(markerPath())).value_or(QJsonObject());
    }
    QString markerState() const { return markerObject().value(QStringLiteral("state")).toString(); }
    QString markerLaunch() const { return markerObject().value(QStringLiteral("launchID")).toString(); }

    // ASSERT needs a void function and returns from this helper alone: a failed write is recorded,
    // but the calling test goes on.
    void writeMarker(const QByteArray& content) { ASSERT_TRUE(PrivateFile::write(markerPath(), content)); }

    testing::ScopedTestHome home_;
    const QUuid first_ = Uuid::create();
    const QUuid second_ = Uuid::create();
};

TEST_F(LifecycleMarker, FirstLaunchCreatesFolderLockAndRunningMarker)
{
    EXPECT_EQ(record(LifecycleState::Running, first_), (Result{Exit::Unknown, Write::Written}));
    EXPECT_TRUE(QFileInfo(lockPath()).isFile());
    // The lock file carries no data. An flock is tied to the opened file, so locking the marker
    // itself would not keep others out once it is renamed over.
    EXPECT_EQ(QFileInfo(lockPath()).size(), 0);
    EXPECT_EQ(testing::fileMode(lockPath()), 0600);
    EXPECT_EQ(testing::fileMode(markerPath()), 0600);

    const QByteArray text = testing::readFile(markerPath());
    // Compared as text because a parsed object would hide the key order. The prefix stops before
    // the timestamp's value, which differs from run to run.
    EXPECT_TRUE(text.startsWith(QByteArray(R"({"schemaVersion":1,"state":"running","launchID":")")
                                + Uuid::format(first_).toUtf8() + R"(","timestamp":)"))
        << text.constData();
    EXPECT_TRUE(markerObject().value(QStringLiteral("timestamp")).isDouble());
}

TEST_F(LifecycleMarker, CleanQuitThenNextLaunchIsClean)
{
    record(LifecycleState::Running, first_);
    // The quit reads the running marker of its own launch, hence unclean here; the verdict on the
    // finished run is the one the second launch gets below.
    EXPECT_EQ(record(LifecycleState::Clean, first_), (Result{Exit::Unclean, Write::Written}));
    EXPECT_EQ(markerState(), QStringLiteral("clean"));
    EXPECT_EQ(markerLaunch(), Uuid::format(first_));

    EXPECT_EQ(record(LifecycleState::Running, second_), (Result{Exit::Clean, Write::Written}));
    EXPECT_EQ(markerState(), QStringLiteral("running"));
    EXPECT_EQ(markerLaunch(), Uuid::format(second_));
}

TEST_F(LifecycleMarker, RunWithoutQuitIsReportedUncleanAtNextLaunch)
{
    record(LifecycleState::Running, first_);
    EXPECT_EQ(record(LifecycleState::Running, second_), (Result{Exit::Unclean, Write::Written}));
}

TEST_F(LifecycleMarker, QuitOfAnEarlierInstanceLeavesTheNewerMarkerInPlace)
{
    record(LifecycleState::Running, first_);
    record(LifecycleState::Running, second_);
    const QByteArray before = testing::readFile(markerPath());
    // The marker now belongs to the second launch. Had the first one's quit written clean, a later
    // crash of the second would look like a proper exit.
    EXPECT_EQ(record(LifecycleState::Clean, first_), (Result{Exit::Unclean, Write::OwnershipMismatch}));
    EXPECT_EQ(testing::readFile(markerPath()), before);
}

TEST_F(LifecycleMarker, QuitAfterTheMarkerWasDeletedWritesNothing)
{
    record(LifecycleState::Running, first_);
    ASSERT_TRUE(QFile::remove(markerPath()));
    // Without a marker there is no launch ID to match, so ownership fails and the file is not
    // created again.
    EXPECT_EQ(record(LifecycleState::Clean, first_), (Result{Exit::Unknown, Write::OwnershipMismatch}));
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
}

TEST_F(LifecycleMarker, UnusableMarkersCountAsAbsent)
{
    const QString launch = Uuid::format(first_);
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The cases with a well-formed launch ID use that of the launch under test, so a mismatch
    // below comes from the rejected marker and not from a foreign owner. The one without a
    // timestamp says clean: accepting its state would give a clean verdict instead of unknown.
    const Case cases[] = {
        {"not JSON", "running"},
        {"empty", ""},
        {"other schema", R"({"schemaVersion":2,"state":"running","launchID":")" + launch.toUtf8() + R"(","timestamp":1.5})"},
        {"iso timestamp", R"({"schemaVersion":1,"state":"running","launchID":")" + launch.toUtf8()
                              + R"(","timestamp":"2026-03-01T09:30:00Z"})"},
        {"missing timestamp", R"({"schemaVersion":1,"state":"clean","launchID":")" + launch.toUtf8() + R"("})"},
        {"unknown state", R"({"schemaVersion":1,"state":"crashed","launchID":")" + launch.toUtf8() + R"(","timestamp":1.5})"},
        {"bad launch id", R"({"schemaVersion":1,"state":"running","launchID":"launch-1","timestamp":1.5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A quit never takes over a marker it cannot read.
        writeMarker(c.content);
        EXPECT_EQ(record(LifecycleState::Clean, first_), (Result{Exit::Unknown, Write::OwnershipMismatch}));
        EXPECT_EQ(testing::readFile(markerPath()), c.content);
        // A launch replaces it with a well-formed one.
        EXPECT_EQ(record(LifecycleState::Running, first_), (Result{Exit::Unknown, Write::Written}));
        EXPECT_EQ(markerObject().value(QStringLiteral("schemaVersion")).toInt(), 1);
        EXPECT_EQ(markerState(), QStringLiteral("running"));
    }
}

TEST_F(LifecycleMarker, MarkerThatCannotBeReadOrReplaced)
{
    // A folder in the marker's place can be neither read nor renamed over.
    ASSERT_TRUE(QDir().mkpath(markerPath()));
    EXPECT_EQ(record(LifecycleState::Running, first_), (Result{Exit::Unknown, Write::WriteFailed}));
    EXPECT_TRUE(QFileInfo(markerPath()).isDir());
}

TEST_F(LifecycleMarker, FailedWriteKeepsTheVerdictThatWasReadAndTheOldContent)
{
    record(LifecycleState::Running, first_);
    const QByteArray before = testing::readFile(markerPath());

    // A file-size limit below the marker's size fails only the write (permissions would not
    // stop a test run as root).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // lets the write fail with an error that record can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Sixteen bytes cannot hold even {"schemaVersion":1, which takes 18. The hard limit stays as
    // it was, so the soft one can be raised again without privileges.
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const Result result = record(LifecycleState::Running, second_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are put back before the first check, since the limit covers the whole
    // process and would also hit test output sent to a file.
    std::signal(SIGXFSZ, oldHandler);

    // The old marker was read before the write failed, so its verdict survives.
    EXPECT_EQ(result, (Result{Exit::Unclean, Write::WriteFailed}));
    EXPECT_EQ(testing::readFile(markerPath()), before);
}

TEST_F(LifecycleMarker, FolderThatCannotBeCreatedTouchesNothing)
{
    // A plain file where the application folder belongs.
    ASSERT_TRUE(PrivateFile::write(folder(), "x"));
    EXPECT_EQ(record(LifecycleState::Running, first_), (Result{Exit::Unknown, Write::WriteFailed}));
    EXPECT_EQ(testing::readFile(folder()), QByteArray("x"));
    // A write failure and not an ownership mismatch: without the folder, the quit does not get as
    // far as comparing launch IDs.
    EXPECT_EQ(record(LifecycleState::Clean, first_), (Result{Exit::Unknown, Write::WriteFailed}));
}

TEST_F(LifecycleMarker, LockFileThatCannotBeOpenedSkipsTheMarker)
{
    record(LifecycleState::Running, first_);
    const QByteArray before = testing::readFile(markerPath());
    ASSERT_TRUE(QFile::remove(lockPath()));
    ASSERT_TRUE(QDir().mkpath(lockPath()));
    // The marker is readable and says running, yet the verdict is unknown and not unclean: without
    // the lock it is neither read nor written.
    EXPECT_EQ(record(LifecycleState::Running, second_), (Result{Exit::Unknown, Write::WriteFailed}));
    EXPECT_EQ(testing::readFile(markerPath()), before);
}

TEST_F(LifecycleMarker, WaitsForAnotherHolderOfTheLockAndReadsWhatItLeft)
{
    record(LifecycleState::Running, first_);
    // flock locks belong to an open file description: a second open() of the same file
    // competes like another process would.
    const int other = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    // Atomic because it is polled while the thread runs; result needs no such care, being read
    // after the join.
    std::atomic<bool> done{false};
    Result result;
    std::thread launch([&] {
        result = record(LifecycleState::Running, second_);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // EXPECT and not ASSERT: returning early with the thread still joinable would end the process
    // in std::terminate.
    EXPECT_FALSE(done.load());
    // What the other holder writes while it holds the lock is what the waiting launch sees.
    writeMarker(R"({"schemaVersion":1,"state":"clean","launchID":")" + Uuid::format(first_).toUtf8()
                + R"(","timestamp":10.25})");
    ::flock(other, LOCK_UN);
    ::close(other);
    launch.join();

    EXPECT_TRUE(done.load());
    // Clean proves that the marker was read after the lock was gained. A read before the wait
    // would have found the first launch still running and given unclean.
    EXPECT_EQ(result, (Result{Exit::Clean, Write::Written}));
    EXPECT_EQ(markerLaunch(), Uuid::format(second_));
}

TEST(LifecycleMarkerDefaultFolder, IsTheApplicationFolderInTheDataHome)
{
    testing::ScopedTestHome home;
    const QString folder = PersistenceHelpers::appSupportDirectory();
    // Stops the test before any write if the default folder lies outside the temporary home, where
    // the calls below could change a real marker.
    ASSERT_TRUE(folder.startsWith(home.dataHome() + QLatin1Char('/'))) << folder.toStdString();
    const QUuid launch = Uuid::create();
    EXPECT_EQ(ApplicationLifecycleMarker::record(LifecycleState::Running, launch), (Result{Exit::Unknown, Write::Written}));
    EXPECT_EQ(ApplicationLifecycleMarker::record(LifecycleState::Clean, launch), (Result{Exit::Unclean, Write::Written}));
    EXPECT_TRUE(testing::readFile(folder + QStringLiteral("/app-lifecycle.json")).contains(R"("state":"clean")"));
}

TEST(LifecycleMarkerRawValues, AreTheStoredStrings)
{
    // The marker file holds these two strings, so changing them would make markers already on disk
    // unusable.
    EXPECT_EQ(applicationLifecycleStateRawValue(LifecycleState::Running), QStringLiteral("running"));
    EXPECT_EQ(applicationLifecycleStateRawValue(LifecycleState::Clean), QStringLiteral("clean"));
    EXPECT_EQ(previousApplicationExitRawValue(Exit::Unclean), QStringLiteral("unclean"));
    EXPECT_EQ(previousApplicationExitRawValue(Exit::Unknown), QStringLiteral("unknown"));
    EXPECT_EQ(applicationLifecycleMarkerWriteResultRawValue(Write::OwnershipMismatch),
              QStringLiteral("ownership_mismatch"));
    EXPECT_EQ(applicationLifecycleMarkerWriteResultRawValue(Write::WriteFailed), QStringLiteral("write_failed"));
}

} // namespace
} // namespace zenquil
