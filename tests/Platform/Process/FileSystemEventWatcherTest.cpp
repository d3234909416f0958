/*
 * Drives FileSystemEventWatcher on real files in a temporary folder and compares the exact
 * sequence of its reports. Each test connects a Log to a watcher, changes the file and lets the
 * event loop run, because file events are read there; started and stopped are logged within start
 * and cancel themselves. A following watcher moves on to whatever file next appears at its path,
 * while the other kind stays with the file it first attached to. The callbacks point into the Log,
 * so a Log has to be declared before its watcher and outlive it.
 */
#include "Platform/Process/FileSystemEventWatcher.h"

#include "Platform/Process/FileChangeWitness.h"
#include "Platform/Process/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::spinEventLoop;
using zenquil::testing::waitUntil;
using zenquil::testing::writeFile;
using Watcher = FileSystemEventWatcher;

namespace {

// One log of events and state changes, so their relative order is checked too.
struct Log {
    // Plain words, except that waiting carries its errno: "waiting:2" is ENOENT on Linux. Two
    // waits for different reasons can so be told apart.
    QStringList entries;

    Watcher::EventCallback events()
    {
        return [this](Watcher::Event e) {
            switch (e) {
            case Watcher::Event::ContentChanged: entries.append("content"); break;
            case Watcher::Event::FileAvailable: entries.append("available"); break;
            case Watcher::Event::FileReplaced: entries.append("replaced"); break;
            }
        };
    }
    Watcher::StateCallback states()
    {
        return [this](Watcher::StateChange s) {
            switch (s.kind) {
            case Watcher::StateChange::Kind::WaitingForFile: entries.append(QString("waiting:%1").arg(s.errorNumber)); break;
            case Watcher::StateChange::Kind::Started: entries.append("started"); break;
            case Watcher::StateChange::Kind::Recovered: entries.append("recovered"); break;
            case Watcher::StateChange::Kind::Stopped: entries.append("stopped"); break;
            }
        };
    }
    // Compares the whole log from the start of the test, not just what is new, so each later call
    // repeats the earlier entries. A time-out needs no handling of its own: too few entries make
    // the comparison false.
    bool waitFor(const QStringList& expected, std::chrono::milliseconds timeout = 3s)
    {
        waitUntil([&] { return entries.size() >= expected.size(); }, timeout);
        // Give a wrong extra report the chance to show up.
        spinEventLoop(30ms);
        return entries == expected;
    }
};

class FileSystemEventWatcherTest : public ::testing::Test {
protected:
    QString file(const QString& name = "watched.txt") const { return dir.filePath(name); }

    // Asks for both writes and growth of the file, so that an append and a truncating rewrite are
    // each reported as content.
    std::unique_ptr<Watcher> watch(const QString& path, bool followsReplacement, Log& log)
    {
        return std::make_unique<Watcher>(path, Watcher::ContentEvent::Write | Watcher::ContentEvent::Extend,
                                         followsReplacement, 20ms, log.events(), log.states());
    }

    // The bytes leave QFile's buffer when f is destroyed, so the change has reached the kernel by
    // the time this returns.
    static void append(const QString& path, const QByteArray& bytes = "more\n")
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }

    // Our own writer's way: a temporary file renamed over the path.
    void replaceAtomically(const QString& path, const QByteArray& contents = "new\n")
    {
        // The temporary file sits beside the target, so the rename stays within one file system
        // and is atomic.
        const QString temp = path + ".tmp";
        ASSERT_TRUE(writeFile(temp, contents));
        // rename() replaces an existing target, which QFile::rename refuses to do. Afterwards the
        // path names a different inode, and a watch on the old one hears nothing of later writes.
        ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FileSystemEventWatcherTest, PresentFileStartsOnceReportsWritesAndStops)
{
    ASSERT_TRUE(writeFile(file(), "one\n"));
    Log log;
    auto watcher = watch(file(), true, log);
    watcher->start();
    watcher->start();
    // Checked without running the event loop: the report comes from within start, and the second
    // start adds none.
    EXPECT_EQ(log.entries, QStringList{"started"});

    append(file());
    EXPECT_TRUE(log.waitFor({"started", "content"})) << log.entries.join(",").toStdString();
    // Truncation is a write too.
    ASSERT_TRUE(writeFile(file(), "x"));
    EXPECT_TRUE(log.waitFor({"started", "content", "content"})) << log.entries.join(",").toStdString();

    watcher->cancel();
    watcher->cancel();
    // Like started, this is logged before cancel returns, and cancelling twice reports it once.
    EXPECT_EQ(log.entries.last(), "stopped");
    EXPECT_EQ(log.entries.count("stopped"), 1);
    append(file());
    // All four entries are there already, so what counts is the extra time waitFor gives a late
    // report of the append.
    EXPECT_TRUE(log.waitFor({"started", "content", "content", "stopped"}));
}

TEST_F(FileSystemEventWatcherTest, MissingFileIsRetriedAndReportedOncePerDistinctError)
{
    const QString parent = dir.filePath("sub");
    const QString path = parent + "/state.json";
    Log log;
    auto watcher = watch(path, true, log);
    watcher->start();
    spinEventLoop(100ms); // several retries
    // Each retry fails with the same errno, and only the first failure is reported.
    EXPECT_EQ(log.entries, QStringList{QString("waiting:%1").arg(ENOENT)});

    // A file where the folder should be is another reason.
    ASSERT_TRUE(writeFile(parent, "not a folder"));
    // With a plain file named "sub" the path now fails with ENOTDIR. The reason has changed, so a
    // second waiting entry appears.
    EXPECT_TRUE(log.waitFor({QString("waiting:%1").arg(ENOENT), QString("waiting:%1").arg(ENOTDIR)}));

    ASSERT_TRUE(QFile::remove(parent));
    ASSERT_TRUE(QDir().mkpath(parent));
    // The event loop does not run between removing the plain file and writing this one. No retry
    // sees the state in between, and so no further ENOENT is logged.
    ASSERT_TRUE(writeFile(path, "{}"));
    // The state change comes before the event. It is "available" rather than "replaced", because
    // this watcher has never had a file before.
    EXPECT_TRUE(log.waitFor({QString("waiting:%1").arg(ENOENT), QString("waiting:%1").arg(ENOTDIR), "recovered",
                             "available"}))
        << log.entries.join(",").toStdString();

    append(path);
    // Only the last entry is checked, since the number of content reports for these writes is not
    // fixed.
    EXPECT_TRUE(waitUntil([&] { return log.entries.last() == "content"; }));
}

TEST_F(FileSystemEventWatcherTest, FollowingWatcherSeesAtomicReplaceAndWatchesTheNewFile)
{
    ASSERT_TRUE(writeFile(file(), "old\n"));
    Log log;
    auto watcher = watch(file(), true, log);
    watcher->start();
    replaceAtomically(file());
    // No waiting entry: after a rename the new file is already at the path when the watcher looks.
    EXPECT_TRUE(log.waitFor({"started", "recovered", "replaced"})) << log.entries.join(",").toStdString();
    // This write goes to the new inode, so a report of it proves that the watch has moved along.
    append(file());
    EXPECT_TRUE(log.waitFor({"started", "recovered", "replaced", "content"})) << log.entries.join(",").toStdString();
}

TEST_F(FileSystemEventWatcherTest, FollowingWatcherWaitsAfterADeleteAndReportsTheNewFileAsReplaced)
{
    ASSERT_TRUE(writeFile(file(), "old\n"));
    Log log;
    auto watcher = watch(file(), true, log);
    watcher->start();
    ASSERT_TRUE(QFile::remove(file()));
    // Unlike a rename, a removal leaves the path empty, so the watcher reports that it waits.
    EXPECT_TRUE(log.waitFor({"started", QString("waiting:%1").arg(ENOENT)})) << log.entries.join(",").toStdString();
    ASSERT_TRUE(writeFile(file(), "again\n"));
    // "replaced", not "available": the watcher had a file before this one, even though the path
    // was empty for a while.
    EXPECT_TRUE(log.waitFor({"started", QString("waiting:%1").arg(ENOENT), "recovered", "replaced"}))
        << log.entries.join(",").toStdString();
}

TEST_F(FileSystemEventWatcherTest, NonFollowingWatcherStaysSilentOnDeleteReplaceAndAttributeChanges)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> change;
    };
    const std::vector<Case> cases{
        {"delete", [](const QString& p) { QFile::remove(p); }},
        {"replace", [this](const QString& p) { replaceAtomically(p); }},
        {"chmod", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0600); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A fresh name for each case, as the one before may have deleted or replaced its file.
        const QString path = file(QString("silent%1").arg(index++));
        ASSERT_TRUE(writeFile(path, "old\n"));
        Log log;
        auto watcher = watch(path, false, log);
        watcher->start();
        c.change(path);
        // Silence cannot be waited for, so the loop runs for a fixed span in which a wrong report
        // could arrive.
        spinEventLoop(80ms);
        EXPECT_EQ(log.entries, QStringList{"started"}) << c.name;
    }

    // A chmod is no replacement for a following watcher either.
    ASSERT_TRUE(writeFile(file(), "x"));
    Log log;
    auto following = watch(file(), true, log);
    // inotify sends an attribute event for a chmod and also when a file loses a name. An attribute
    // event alone therefore does not prove that the file was replaced.
    following->start();
    ::chmod(QFile::encodeName(file()).constData(), 0640);
    spinEventLoop(80ms);
    EXPECT_EQ(log.entries, QStringList{"started"});
}

TEST_F(FileSystemEventWatcherTest, TwoWatchersOfOneFileShareTheKernelWatch)
{
    ASSERT_TRUE(writeFile(file(), "x"));
    Log first, second, follower;
    // Within one inotify instance, adding a watch for the same file gives back the same
    // descriptor. Watchers of one file then depend on one kernel watch, and removing it for one
    // would silence all of them.
    auto a = watch(file(), false, first);
    auto b = watch(file(), false, second);
    auto c = watch(file(), true, follower);
    a->start();
    b->start();
    c->start();
    append(file());
    EXPECT_TRUE(first.waitFor({"started", "content"}));
    EXPECT_TRUE(second.waitFor({"started", "content"}));

    // Cancelling one must not remove the watch the others still use.
    a->cancel();
    append(file());
    // Waiting for the second watcher first shows that the write was delivered. The first log can
    // then be trusted to lack it because of the cancel, not because of timing.
    EXPECT_TRUE(second.waitFor({"started", "content", "content"})) << second.entries.join(",").toStdString();
    EXPECT_TRUE(first.waitFor({"started", "content", "stopped"}));

    replaceAtomically(file());
    EXPECT_TRUE(follower.waitFor({"started", "content", "content", "recovered", "replaced"}))
        << follower.entries.join(",").toStdString();
    EXPECT_TRUE(second.waitFor({"started", "content", "content"})) << "stays on the old file";
}

TEST_F(FileSystemEventWatcherTest, WatcherDroppedFromItsOwnCallbackLeavesTheOthersWorking)
{
    ASSERT_TRUE(writeFile(file(), "x"));
    Log survivorLog;
    // Declared before it is built so that its own callback can reset it.
    std::unique_ptr<Watcher> doomed;
    int doomedEvents = 0;
    doomed = std::make_unique<Watcher>(file(), Watcher::ContentEvent::Write, false, 20ms, [&](Watcher::Event) {
        ++doomedEvents;
        // This destroys the watcher while it is calling this very lambda, so nothing may touch the
        // captures after it.
        doomed.reset();
    });
    auto survivor = watch(file(), false, survivorLog);
    // Started before the survivor, so it hears of the write first and is gone when the survivor's
    // turn comes in the same round.
    doomed->start();
    survivor->start();
    append(file());
    EXPECT_TRUE(survivorLog.waitFor({"started", "content"}));
    EXPECT_EQ(doomedEvents, 1);
    EXPECT_EQ(doomed, nullptr);
    // A second write shows that the file's watch outlived the dropped watcher, beyond the round
    // that was already under way.
    append(file());
    EXPECT_TRUE(survivorLog.waitFor({"started", "content", "content"}));
}

TEST_F(FileSystemEventWatcherTest, CancelWhileWaitingStopsTheRetries)
{
    Log log;
    auto watcher = watch(file(), true, log);
    // The comma operator cancels first and reads the log afterwards, all in one check.
    EXPECT_EQ((watcher->cancel(), log.entries), QStringList{}) << "never started: nothing to report";
    watcher->start();
    watcher->cancel();
    ASSERT_TRUE(writeFile(file(), "late"));
    spinEventLoop(80ms);
    // The file appeared after the cancel, so neither "recovered" nor "available" may follow.
    EXPECT_EQ(log.entries, (QStringList{QString("waiting:%1").arg(ENOENT), "stopped"}));
}

TEST_F(FileSystemEventWatcherTest, RestartBeginsAgainAndDropsEventsOfTheEarlierStart)
{
    ASSERT_TRUE(writeFile(file(), "x"));
    Log log;
    auto watcher = watch(file(), true, log);
    watcher->start();
    append(file()); // queued in the kernel, not yet read
    watcher->cancel();
    watcher->start();
    spinEventLoop(80ms);
    // The append from before the cancel is still queued when the second start attaches. It belongs
    // to the earlier start, so no "content" may show up here.
    EXPECT_EQ(log.entries, (QStringList{"started", "stopped", "started"}));
    // Shows that the silence above came from dropping the old event and not from a dead second
    // start.
    append(file());
    EXPECT_TRUE(log.waitFor({"started", "stopped", "started", "content"}));
}

TEST_F(FileSystemEventWatcherTest, DroppingAWatcherReportsNothing)
{
    ASSERT_TRUE(writeFile(file(), "x"));
    Log log;
    auto watcher = watch(file(), true, log);
    watcher->start();
    // Destroyed without a cancel. Where cancel logs "stopped", destruction calls nobody, since the
    // owner of the callbacks may be going away too.
    watcher.reset();
    append(file());
    spinEventLoop(50ms);
    EXPECT_EQ(log.entries, QStringList{"started"});
}

TEST_F(FileSystemEventWatcherTest, LostEventsAreRecoveredByLookingAtThePaths)
{
    // The queue's size is a system setting, so it is read rather than assumed. An unreadable file
    // would give 0, which the next check rejects.
    const int limit = zenquil::testing::readFile("/proc/sys/fs/inotify/max_queued_events").trimmed().toInt();
    ASSERT_GT(limit, 0);
    ASSERT_TRUE(writeFile(file("a"), "a"));
    ASSERT_TRUE(writeFile(file("b"), "b"));
    Log logA, logB;
    auto a = watch(file("a"), true, logA);
    auto b = watch(file("b"), true, logB);
    a->start();
    b->start();

    // Alternating files keep the kernel from merging the events, so the queue overflows and
    // the replacement below is lost.
    const int fa = ::open(QFile::encodeName(file("a")).constData(), O_WRONLY | O_APPEND);
    const int fb = ::open(QFile::encodeName(file("b")).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    // Each round queues two events and nothing reads them, as the event loop does not run here.
    // The count ends 32 above the limit when that is even: a limit of 16384 gives 8208 rounds and
    // 16416 events.
    for (int i = 0; i < limit / 2 + 16; ++i) {
        ASSERT_EQ(::write(fa, "1", 1), 1);
        ASSERT_EQ(::write(fb, "1", 1), 1);
    }
    ::close(fa);
    ::close(fb);
    // The queue is full, so no event tells of this rename. The watcher can learn of it only by
    // comparing the path with the file it holds.
    replaceAtomically(file("a"));

    EXPECT_TRUE(waitUntil([&] { return logA.entries.contains("replaced"); })) << logA.entries.join(",").toStdString();
    // The look at the paths covers b as well, and its file is still the same one, so the overflow
    // must not be passed off as a replacement.
    EXPECT_FALSE(logB.entries.contains("replaced"));
    EXPECT_TRUE(logB.entries.contains("content"));
}

// A link at a path of ours is the file there: what it points at may be rewritten without
// pause, and none of it reaches the owner. A followed link reports those writes.
TEST_F(FileSystemEventWatcherTest, ALinkNotFollowedIsWatchedItselfAndItsTargetsWritesCostNothing)
{
    // Both rows do the same to the target and differ only in followsLinks. The part after the
    // `continue` is for the link that is not followed.
    const struct {
        const char* name;
        bool followsLinks;
        // The entries after the target's writes.
        QStringList afterWrites;
    } cases[] = {
        {"a link not followed", false, {"started"}},
        {"a followed link", true, {"started", "content"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString target = file(QString("target%1").arg(index));
        // The index goes up only here, so a link and its target carry the same number.
        const QString path = file(QString("link%1").arg(index++));
        ASSERT_TRUE(writeFile(target, "old\n"));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        Log log;
        auto watcher = watch(path, true, log);
        // Set before start, so that the first attach already obeys it.
        watcher->setFollowsLinks(c.followsLinks);
        watcher->start();
        // Attached after the watcher: once it has seen the writes, so has the watcher.
        zenquil::testing::FileChangeWitness witness(target);
        for (int i = 0; i < 50; ++i)
            append(target);
        // Without the witness, silence could just mean that the writes had not been delivered yet.
        ASSERT_TRUE(witness.waitForChangeAfter(0)) << c.name;
        // Fifty writes may arrive as one content report or as many, so only the first two entries
        // are compared. For the link not followed, mid gives just "started", and a wrong report
        // would show up as a second entry.
        EXPECT_EQ(log.entries.mid(0, 2), c.afterWrites) << c.name << ": " << log.entries.join(",").toStdString();
        if (c.followsLinks)
            continue;

        // A file put in the link's place is a replacement, and its writes are reported.
        replaceAtomically(path);
        // The rename puts a plain file over the link itself; the target stays as it was, with the
        // witness still on it.
        ASSERT_TRUE(waitUntil([&] { return log.entries.contains("replaced"); })) << c.name;
        append(path);
        ASSERT_TRUE(waitUntil([&] { return log.entries.last() == "content"; }))
            << c.name << ": " << log.entries.join(",").toStdString();
        // A link put back is a replacement again, and its target is silent once more.
        const QString link = path + ".link";
        // symlink() fails on a path that exists, so the link is made beside it and then renamed
        // into place.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::rename(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);
        // The first replacement is already in the log, so the second has to be counted rather than
        // looked for.
        ASSERT_TRUE(waitUntil([&] { return log.entries.count("replaced") == 2; }))
            << c.name << ": " << log.entries.join(",").toStdString();
        const QStringList before = log.entries;
        // The witness has counted the earlier writes as well, so only a change beyond this number
        // proves that the new ones have been delivered.
        const int seen = witness.changes();
        for (int i = 0; i < 50; ++i)
            append(target);
        ASSERT_TRUE(witness.waitForChangeAfter(seen)) << c.name;
        EXPECT_EQ(log.entries, before) << c.name << ": " << log.entries.join(",").toStdString();
    }
}
