/*
 * Tests what becomes of a reported violation: the reporter stores it, records a trace event,
 * writes an app log line, posts a change notification and, with Debug Mode on, appends a JSON line
 * to a file. The fixture gives each test its own home folder, tracing service and reporter. The
 * app events object and the app log are shared by the process, so notifications are drained and
 * log entries filtered by time. Tests of the file call configure before violated, then compare the
 * file's bytes. The last two drive the log writer directly with small limits to check trimming.
 */
#include "Platform/AppEvents.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantLogWriter.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"

#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zenquil {
namespace {

using Rule = InvariantCatalog::Rule;

const QByteArray kMetadata = QByteArray(R"({"_type":"metadata","schemaVersion":1})") + '\n';
const QByteArray kMarker = QByteArray("--- [truncated older invariant entries] ---") + '\n';

class InvariantReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keep report lines off this machine's journal and out of the test output.
        AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
        tracing_.setTestCaptureEnabled(true);
        reporter_.setTestCaptureEnabled(true);
        // Leftovers of earlier tests must not count here.
        QCoreApplication::sendPostedEvents();
        // Created after the drain above, so its count starts at zero with nothing pending from an
        // earlier test.
        spy_ = std::make_unique<QSignalSpy>(&AppEvents::shared(), &AppEvents::invariantReporterDidChange);
    }
    void TearDown() override
    {
        // Notifications still queued are delivered while the silent sinks and the spy are in
        // place, so they do not spill into the next test.
        QCoreApplication::sendPostedEvents();
        AppLog::setJournalSinkForTesting({});
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    }

    // Delivers every queued notification and tells how many arrived since the last call.
    qsizetype deliveredNotifications()
    {
        // Notifications are posted events, so the spy sees none until this call runs them.
        // Clearing afterwards makes each count relative to the previous call.
        QCoreApplication::sendPostedEvents();
        const qsizetype n = spy_->count();
        spy_->clear();
        return n;
    }

    QString dir() const { return home_.path(QStringLiteral("data/zenquil/invariants")); }
    QString logPath() const { return dir() + QStringLiteral("/invariants.jsonl"); }
    QByteArray log() const { return testing::readFile(logPath()); }
    QList<TracingService::RecordedEvent> events() const { return tracing_.recordedEventsForTesting(); }
    InvariantViolation lastViolation() const
    {
        const auto all = reporter_.violationsForTesting();
        // With nothing recorded this gives a default violation instead of calling last() on an
        // empty list.
        return all.isEmpty() ? InvariantViolation{} : all.last();
    }

    // Declaration order matters: the test home exists before the services are built, and reporter_
    // is built from tracing_. Destruction runs in reverse, so the spy goes first and the home
    // last.
    testing::ScopedTestHome home_;
    TracingService tracing_;
    InvariantReporter reporter_{tracing_};
    std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(InvariantReporterTest, DebugModeOffReachesEventLogLineAndListenersButNoFile)
{
    reporter_.configure(false, dir());
    const auto since = std::chrono::system_clock::now();
    // The caller's invariant.id collides with a key the reporter adds itself. The stored record
    // keeps from-caller, while the event attributes below must show the catalog id.
    const QMap<QString, QString> context{{QStringLiteral("invariant.id"), QStringLiteral("from-caller")},
                                         {QStringLiteral("pane.id"), QStringLiteral("PANE")}};
    reporter_.violated(InvariantCatalog::get(Rule::StatusLineLinesSource), context);

    // Posted, not delivered during the call.
    EXPECT_EQ(spy_->count(), 0);
    // One for configure and one for violated.
    EXPECT_EQ(deliveredNotifications(), 2);
    EXPECT_FALSE(QFileInfo::exists(dir()));
    EXPECT_FALSE(reporter_.latestWriterError().has_value());

    const InvariantViolation v = lastViolation();
    EXPECT_EQ(v.context, context); // the stored record keeps the caller's context
    EXPECT_EQ(v.invariantID, QStringLiteral("statusline.lines.source"));

    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].name, QStringLiteral("statusline.lines.source_mismatch"));
    const SpanAttributes expected{
        {QStringLiteral("invariant.id"), QStringLiteral("statusline.lines.source")},
        {QStringLiteral("invariant.integration"), QStringLiteral("Status Line")},
        {QStringLiteral("invariant.severity"), QStringLiteral("warning")},
        {QStringLiteral("invariant.occurrence_id"), Uuid::format(v.id)},
        {QStringLiteral("pane.id"), QStringLiteral("PANE")},
    };
    EXPECT_EQ(recorded[0].attributes, expected);

    const QString publicText = QStringLiteral("statusline.lines.source Displayed line counts must come from the pane's git diff.");
    int lines = 0;
    // The app log is shared, so entries are narrowed by start time and category before they are
    // counted.
    for (const AppLog::Entry& e : AppLog::entries(since)) {
        if (e.category != AppLog::Category::Invariant)
            continue;
        ++lines;
        // Warning severity maps to the Default level; the next test checks that Error severity
        // maps to Error.
        EXPECT_EQ(e.level, AppLog::Level::Default);
        EXPECT_EQ(e.message, publicText + QLatin1Char(' ') + AppLog::attributesText(expected));
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(InvariantReporterTest, EventNameAndLogLevelFollowTheInvariant)
{
    // Catalog rows all have an event name, so reaching the fallback name invariant.violated takes
    // a hand-made invariant.
    const Invariant unnamed{QStringLiteral("test.unnamed"), QStringLiteral("Test"), Invariant::Severity::Error,
                            QStringLiteral("A rule without an event name."), std::nullopt};
    struct Case {
        Invariant invariant;
        const char* event;
        AppLog::Level level;
    };
    const Case cases[] = {
        {InvariantCatalog::get(Rule::OpenCodePortPolicy), "opencode.port.policy_violated", AppLog::Level::Error},
        {InvariantCatalog::get(Rule::GitHubCliAvailable), "github.cli.missing_executable", AppLog::Level::Default},
        {unnamed, "invariant.violated", AppLog::Level::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Empties the captured events so that each case can expect exactly one, whatever the case
        // before it recorded.
        tracing_.setRecordedEventsForTesting({});
        const auto since = std::chrono::system_clock::now();
        reporter_.violated(c.invariant);
        ASSERT_EQ(events().size(), 1);
        EXPECT_EQ(events()[0].name, QString::fromUtf8(c.event));
        bool found = false;
        for (const AppLog::Entry& e : AppLog::entries(since)) {
            // The space after the id keeps a longer id with the same beginning from matching.
            if (e.category == AppLog::Category::Invariant && e.message.startsWith(c.invariant.id + QLatin1Char(' '))) {
                found = true;
                EXPECT_EQ(e.level, c.level);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(InvariantReporterTest, DebugModeOnWritesMetadataThenOneLinePerViolation)
{
    reporter_.configure(true, dir());
    EXPECT_FALSE(QFileInfo::exists(logPath())); // configuring touches no file

    reporter_.violated(InvariantCatalog::get(Rule::OpenCodeTuiEndpointsUnused),
                       {{QStringLiteral("path"), QStringLiteral("/tui/x")}, {QStringLiteral("method"), QStringLiteral("GET")}});
    const InvariantViolation first = lastViolation();
    // violated() returns only after the line is in the file.
    EXPECT_EQ(log(), kMetadata + first.toJson() + '\n');
    EXPECT_EQ(testing::fileMode(logPath()), 0600);
    EXPECT_EQ(testing::fileMode(dir()), 0700);

    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    EXPECT_EQ(log(), kMetadata + first.toJson() + '\n' + lastViolation().toJson() + '\n');
    EXPECT_FALSE(reporter_.latestWriterError().has_value());
    // One configuration and two violations.
    EXPECT_EQ(deliveredNotifications(), 3);

    // Debug Mode off again: the file stays as it is.
    const QByteArray before = log();
    reporter_.configure(false, dir());
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    EXPECT_EQ(log(), before);
}

TEST_F(InvariantReporterTest, DeletedLogIsRecreatedWithItsMetadataLine)
{
    reporter_.configure(true, dir());
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    // Removes the folder as well as the file while the configuration stays in force, so the next
    // append has to create both and start with metadata again.
    ASSERT_TRUE(QDir(dir()).removeRecursively());
    reporter_.violated(InvariantCatalog::get(Rule::OpenCodePortMissing));
    EXPECT_EQ(log(), kMetadata + lastViolation().toJson() + '\n');
}

TEST_F(InvariantReporterTest, ExistingFileWithoutMetadataIsNotGivenOne)
{
    // Metadata goes only into a new log. A file that already holds text keeps its first line, and
    // the violation is added after it.
    ASSERT_TRUE(PrivateFile::write(logPath(), "older\n"));
    reporter_.configure(true, dir());
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    EXPECT_EQ(log(), "older\n" + lastViolation().toJson() + '\n');
}

TEST_F(InvariantReporterTest, LogPastTenMebibytesIsTrimmedToMetadataMarkerAndNewestLines)
{
    // Lines of 1,000 bytes after an oldest padding line, ten bytes short of the limit in all.
    const QByteArray filler = QByteArray(R"({"filler":")") + QByteArray(986, 'a') + QByteArray(R"("})") + '\n';
    ASSERT_EQ(filler.size(), 1000);
    // With a limit of 10,485,760 bytes this gives 10,483 filler lines, or 10,483,000 bytes. The
    // metadata line takes 39 bytes, so padding is 2,711 and the total is 10,485,750.
    const qint64 fillerBytes = (InvariantReporter::kMaxLogBytes - 2000) / 1000 * 1000;
    const qint64 padding = InvariantReporter::kMaxLogBytes - 10 - kMetadata.size() - fillerBytes;
    QByteArray content = kMetadata + QByteArray(padding - 1, 'p') + '\n';
    content += filler.repeated(fillerBytes / filler.size());
    ASSERT_EQ(content.size(), InvariantReporter::kMaxLogBytes - 10);
    ASSERT_TRUE(PrivateFile::write(logPath(), content));

    reporter_.configure(true, dir());
    // A violation line is longer than the ten bytes of room left, so this single append has to
    // cause a trim.
    reporter_.violated(InvariantCatalog::get(Rule::StatusLineWorktreeName));
    const QByteArray newest = lastViolation().toJson() + '\n';

    const QByteArray trimmed = log();
    EXPECT_LT(trimmed.size(), InvariantReporter::kMaxLogBytes);
    ASSERT_TRUE(trimmed.startsWith(kMetadata + kMarker));
    ASSERT_TRUE(trimmed.endsWith(newest));
    // Only whole filler lines lie between the marker and the newest line.
    const QByteArray middle = trimmed.mid(kMetadata.size() + kMarker.size(),
                                          trimmed.size() - kMetadata.size() - kMarker.size() - newest.size());
    // A remainder would mean a line cut in the middle. The count then shows that the span holds
    // nothing but filler, so the padding line, the oldest, is gone.
    EXPECT_EQ(middle.size() % filler.size(), 0);
    EXPECT_EQ(middle.count(filler), middle.size() / filler.size());
    EXPECT_FALSE(reporter_.latestWriterError().has_value());
}

TEST_F(InvariantReporterTest, FailedAppendKeepsItsReasonUntilSuccessOrConfiguration)
{
    // A plain file where the application folder belongs: the log folder cannot be created.
    const QString blocker = home_.path(QStringLiteral("data/zenquil"));
    ASSERT_TRUE(PrivateFile::write(blocker, "x"));
    reporter_.configure(true, dir());
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));

    const auto error = reporter_.latestWriterError();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    const auto recorded = events();
    // The violation's own event is recorded first even though its append failed; the failure adds
    // a second event with the reason as its sole attribute.
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].name, QStringLiteral("github.cli.missing_executable"));
    EXPECT_EQ(recorded[1].name, QStringLiteral("invariant.log.write_failed"));
    EXPECT_EQ(recorded[1].attributes, (SpanAttributes{{QStringLiteral("error"), *error}}));
    // Configuration and violation: the write failure posts no notification of its own.
    EXPECT_EQ(deliveredNotifications(), 2);

    // A later configuration clears the reason.
    reporter_.configure(true, dir());
    EXPECT_FALSE(reporter_.latestWriterError().has_value());

    // So does the next successful append.
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    // The blocker is still there, so this append fails again and sets a reason for the later
    // success to clear.
    ASSERT_TRUE(reporter_.latestWriterError().has_value());
    ASSERT_TRUE(QFile::remove(blocker));
    reporter_.violated(InvariantCatalog::get(Rule::GitHubCliAvailable));
    EXPECT_FALSE(reporter_.latestWriterError().has_value());
    // Violations whose append failed are not written later; the file holds just the last one.
    EXPECT_EQ(log(), kMetadata + lastViolation().toJson() + '\n');
}

TEST_F(InvariantReporterTest, ReportsFromManyThreadsNotifyOnceEachOnTheGuiThreadAndNeverInterleave)
{
    // Atomic because the lambda would run on several worker threads at once if the signal were
    // emitted there.
    std::atomic<int> offGuiThread{0};
    // Connected without a context object, so the lambda runs directly on the emitting thread,
    // which is what this test measures.
    const auto connection = QObject::connect(&AppEvents::shared(), &AppEvents::invariantReporterDidChange,
                                             [&] {
                                                 if (QThread::currentThread() != QCoreApplication::instance()->thread())
                                                     ++offGuiThread;
                                             });
    reporter_.configure(true, dir());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                reporter_.violated(InvariantCatalog::get(Rule::StatusLineLinesSource),
                                   {{QStringLiteral("thread"), QString::number(t)}, {QStringLiteral("i"), QString::number(i)}});
        });
    }
    // A reconfiguration while appends run leaves every line whole.
    reporter_.configure(true, dir());
    // The workers must finish before notifications are counted and the file is read. Destroying a
    // std::thread that is still joinable would also end the program.
    for (auto& th : threads)
        th.join();

    // 4 times 25 reports plus two configurations give 102, so a burst of reports is not merged
    // into fewer notifications.
    EXPECT_EQ(deliveredNotifications(), kThreads * kPerThread + 2);
    // The lambda refers to a local by reference and the shared events object outlives this test,
    // so the connection must not remain.
    QObject::disconnect(connection);
    EXPECT_EQ(offGuiThread.load(), 0);

    const QList<QByteArray> lines = log().split('\n');
    ASSERT_EQ(lines.size(), 1 + kThreads * kPerThread + 1); // metadata, the lines, and the empty tail
    EXPECT_EQ(lines.first() + '\n', kMetadata);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QUuid> ids;
    // Skips the metadata line at the front and the empty piece after the final newline.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const auto v = InvariantViolation::fromJsonLine(lines[i]);
        ASSERT_TRUE(v.has_value()) << lines[i].constData();
        ids.insert(v->id);
    }
    // 100 distinct ids show that no report was lost or written twice while the threads competed;
    // mixed bytes would already have failed the parse above.
    EXPECT_EQ(ids.size(), kThreads * kPerThread);
}

TEST(InvariantLogWriter, LimitBelowOneKeepsOnlyMetadataAndMarker)
{
    testing::ScopedTestHome home;
    for (qint64 limit : {qint64(0), qint64(-7)}) {
        SCOPED_TRACE(limit);
        const QString dir = home.path(QStringLiteral("log%1").arg(limit));
        InvariantLogWriter writer(dir, limit);
        // Limits below one are raised to one byte, so 0 and -7 behave alike.
        EXPECT_EQ(writer.maxBytes(), 1);
        InvariantViolation v;
        v.id = Uuid::create();
        v.invariantID = QStringLiteral("a.b");
        QString error;
        // The append counts as a success even though trimming drops the very line it added.
        EXPECT_TRUE(writer.append(v, &error)) << error.toStdString();
        // Metadata and marker take 39 and 44 bytes, well past the limit of 1, and stay anyway:
        // trimming gives up entries, not these two lines.
        EXPECT_EQ(testing::readFile(writer.filePath()), kMetadata + kMarker);
    }
}

TEST(InvariantLogWriter, TrimsEveryAppendKeepingTheNewestWholeLines)
{
    testing::ScopedTestHome home;
    constexpr qint64 kLimit = 1200;
    InvariantLogWriter writer(home.path(QStringLiteral("log")), kLimit);
    // Constructing the writer creates no file; the first append does.
    EXPECT_FALSE(QFileInfo::exists(writer.filePath()));
    QList<QByteArray> written;
    for (int i = 0; i < 20; ++i) {
        InvariantViolation v;
        v.id = Uuid::create();
        v.invariantID = QStringLiteral("a.b");
        v.context.insert(QStringLiteral("i"), QString::number(i));
        ASSERT_TRUE(writer.append(v));
        written.append(v.toJson() + '\n');
        // Checked inside the loop because the limit has to hold after each append, not just at the
        // end.
        EXPECT_LE(QFileInfo(writer.filePath()).size(), kLimit);
    }
    const QByteArray content = testing::readFile(writer.filePath());
    ASSERT_TRUE(content.startsWith(kMetadata + kMarker));
    // Repeated trims must not stack up markers.
    EXPECT_EQ(content.count(kMarker), 1);
    QByteArray tail;
    for (qsizetype i = written.size() - 1; i >= 0 && content.endsWith(written[i] + tail); --i)
        tail.prepend(written[i]);
    // Nothing else may lie between the marker and that tail, so a cut line, a gap or a wrong order
    // fails here.
    EXPECT_EQ(kMetadata + kMarker + tail, content);
}

} // namespace
} // namespace zenquil
