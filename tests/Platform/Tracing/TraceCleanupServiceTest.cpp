/*
 * Checks trace cleanup on real files whose modification times are set relative to a fixed clock
 * value, so nothing depends on the current time. Two tests call TraceCleanupService::cleanup
 * directly, compare its pair of counts and then look at what is left on disk. The last one builds
 * the service, which starts a cleanup by itself, and has to drain the exporter's file queue before
 * it reads the recorded event.
 */
#include "Platform/Tracing/TraceCleanupService.h"

#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/PrivateFile.h"
#include "Support/SerialQueue.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zenquil;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// A fixed "now" with whole seconds, so ages compare exactly.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// Writes a small file and backdates it to kNow minus age. The write has to come first, since
// writing sets the modification time to the present. Callers pass paths in folders they have not
// made, so this relies on PrivateFile::write creating the parents.
void touch(const QString& path, std::chrono::seconds age)
{
    ASSERT_TRUE(PrivateFile::write(path, "{}\n"));
    const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>((kNow - age).time_since_epoch());
    timespec times[2];
    // utimensat takes the access time first and the modification time second. An age of 86400s
    // gives 1799913600 seconds and 0 nanoseconds.
    times[0].tv_sec = times[1].tv_sec = time_t(when.count() / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = long(when.count() % 1000000000);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class TraceCleanupTest : public ::testing::Test {
protected:
    QString traces() const { return home.path(QStringLiteral("traces")); }
    QString at(const QString& rel) const { return traces() + QLatin1Char('/') + rel; }
    zenquil::testing::ScopedTestHome home;
};

} // namespace

TEST_F(TraceCleanupTest, DeletesOnlyOldJsonlFilesInsideTabFoldersAndEmptiedFolders)
{
    // Ages count against the 86400 s limit passed below: 86401 s is old, exactly 86400 s is kept.
    // The suffix match is case-sensitive, so upper.JSONL stays even at 200000 s.
    const struct {
        const char* path;
        std::chrono::seconds age;
        bool survives;
    } files[] = {
        {"TabA-11111111/old-1.jsonl", 86401s, false},
        {"TabA-11111111/recent-2.jsonl", 82800s, true},
        {"TabA-11111111/exactly-3.jsonl", 86400s, true},
        {"loose-old.jsonl", 200000s, true}, // directly in the traces folder
        {"TabB-22222222/upper.JSONL", 200000s, true},
        {"TabB-22222222/old.jsonl", 200000s, false},
        {"TabC-33333333/notes.txt", 200000s, true},
        {"TabD-44444444/.hidden", 200000s, true}, // only a hidden file: the folder stays
        {"TabD-44444444/old.jsonl", 200000s, false},
        {"TabE-55555555/old.jsonl", 200000s, false}, // emptied: removed
        {"_global/global.jsonl", 90000s, false},
    };
    for (const auto& f : files)
        touch(at(QString::fromUtf8(f.path)), f.age);
    ASSERT_TRUE(PrivateFile::ensureDirectory(at(QStringLiteral("Empty-66666666"))));

    const auto result = TraceCleanupService::cleanup(traces(), 86400, kNow);
    // Old: TabA/old, TabB/old, TabD/old, TabE/old, _global; removed: TabE, _global, Empty.
    EXPECT_EQ(result, (TraceCleanupService::Result{5, 3}));
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(at(QString::fromUtf8(f.path))), f.survives) << f.path;
    for (const char* gone : {"TabE-55555555", "_global", "Empty-66666666"})
        EXPECT_FALSE(QFileInfo::exists(at(QString::fromUtf8(gone)))) << gone;
    for (const char* kept : {"TabA-11111111", "TabB-22222222", "TabC-33333333", "TabD-44444444"})
        EXPECT_TRUE(QFileInfo(at(QString::fromUtf8(kept))).isDir()) << kept;
    EXPECT_TRUE(QFileInfo(traces()).isDir());
}

TEST_F(TraceCleanupTest, NeverFollowsALinkedTabFolder)
{
    const QString outside = home.path(QStringLiteral("elsewhere"));
    touch(outside + QStringLiteral("/precious.jsonl"), 200000s);
    ASSERT_TRUE(PrivateFile::ensureDirectory(traces()));
    // The link sits where a tab folder would and the file behind it is old enough to delete, so
    // entering the link would raise the first count.
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("Link-77777777"))));

    EXPECT_EQ(TraceCleanupService::cleanup(traces(), 86400, kNow), (TraceCleanupService::Result{0, 0}));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.jsonl")));
}

TEST_F(TraceCleanupTest, TheServiceCleansAtOnceAndRecordsTheCounts)
{
    // The log sink and the shared tracing service outlive this test, so both are put back at the
    // end.
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    TracingService& tracing = TracingService::shared();
    tracing.setTestCaptureEnabled(true);

    const struct {
        bool withFiles;
        const char* deleted;
        const char* removed;
    } cases[] = {{false, "0", "0"}, {true, "1", "1"}};
    // The first pass has no trace files and still expects an event, with both counts "0". The
    // second deletes one file and the folder this empties.
    for (const auto& c : cases) {
        tracing.setRecordedEventsForTesting({});
        if (c.withFiles)
            touch(at(QStringLiteral("Tab-88888888/old.jsonl")), 100000s);
        {
            TraceCleanupService service(traces(), TraceCleanupService::kDefaultRetentionSeconds,
                                        [] { return kNow; });
            // Drains while the service is still alive, so the event is recorded before the block
            // destroys it.
            PerPaneSpanExporter::fileQueue().waitUntilDrained();
        }
        const QList<TracingService::RecordedEvent> expected{
            {QStringLiteral("trace.cleanup.ran"),
             {{QStringLiteral("files_deleted"), QString::fromLatin1(c.deleted)},
              {QStringLiteral("dirs_removed"), QString::fromLatin1(c.removed)}}}};
        EXPECT_EQ(tracing.recordedEventsForTesting(), expected);
    }
    tracing.setTestCaptureEnabled(false);
    AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
}
