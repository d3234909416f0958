/*
 * Runs the invariant log through the repository: tests write JSON lines into a temporary home,
 * then either call refresh() for one read or start() for a watched file, and compare the resulting
 * list, error texts and signal counts. The parser drops a bad line by itself, while bytes that are
 * not UTF-8 make a refresh keep the previous list. Write failures come from a separate reporter,
 * whose last error is copied over on refresh. Watcher tests poll with deadlines because changes
 * arrive through the event loop.
 */
#include "Services/Dashboards/InvariantRepository.h"

#include "Platform/Tracing/TraceFileReader.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Iso8601.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/QueuedTurns.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

// Written as the first line of a log, or right after the marker in a trimmed one. It is no
// violation, so a log holding just these two is readable and empty.
const QByteArray kHeader = R"({"_type":"metadata","schemaVersion":1})";
const QByteArray kMarker = "--- [truncated older invariant entries] ---";

// Builds a complete violation that parses back as written, under a fresh id on each call. The
// timestamp must be one that Iso8601::parseDate accepts, because its result is dereferenced
// without a check. Tests that need a bad timestamp edit the JSON afterwards.
InvariantViolation violation(const QString& invariantID, const QString& timestamp,
                             const QMap<QString, QString>& context = {})
{
    InvariantViolation v;
    v.id = Uuid::create();
    v.invariantID = invariantID;
    v.integration = "App Launch";
    v.severity = Invariant::Severity::Error;
    v.description = "Dashboard windows stay closed unless asked for.";
    v.timestamp = *Iso8601::parseDate(timestamp);
    v.context = context;
    return v;
}

// Ends each item with a line break, the last one too, so a later append() begins on a line of its
// own. A half-written last line has to be added outside this helper.
QByteArray lines(const QList<QByteArray>& items)
{
    QByteArray text;
    for (const QByteArray& item : items)
        text += item + '\n';
    return text;
}

QStringList invariantIDs(const QList<InvariantViolation>& violations)
{
    QStringList ids;
    for (const InvariantViolation& v : violations)
        ids.append(v.invariantID);
    return ids;
}

// Gives each test its own home folder, log path and reporter. The reporter is built on the tracing
// service, so tracing is declared before it and destroyed after it.
class InvariantRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empty callbacks swallow log output for the length of a test; the reporter tests provoke
        // failures on purpose.
        AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    void TearDown() override
    {
        // Queued events are delivered while the silent sinks are still in place, so whatever those
        // events log does not reach the sinks set below.
        QCoreApplication::sendPostedEvents();
        AppLog::setJournalSinkForTesting({});
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    }

    QString folder() const { return home.path("invariants"); }
    QString log() const { return folder() + "/invariants.jsonl"; }
    // Rewrites the log in place, creating its folder first. A watcher can see the moment between
    // the truncation and the flush when the file object closes, so watched tests poll for the
    // final list. An ASSERT in here leaves only this helper, not the calling test.
    void write(const QByteArray& contents)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(log());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(contents), contents.size());
    }
    // Adds to the existing log without touching earlier lines. The folder must already exist,
    // since it is not created here.
    void append(const QByteArray& contents)
    {
        QFile f(log());
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(contents), contents.size());
    }

    ScopedTestHome home;
    TracingService tracing;
    InvariantReporter reporter{tracing};
};

TEST_F(InvariantRepositoryTest, ParseKeepsOnlyWholeViolationsInLineOrder)
{
    const InvariantViolation first = violation("first", "2026-01-02T03:04:05Z", {{"window.id", "w1"}});
    const InvariantViolation second = violation("second", "2026-01-02T04:04:05+01:00");
    // The variants below each spoil one field of an otherwise valid line. Every replace must find
    // its pattern: if the JSON spelling changed, the line would stay valid and turn up as an extra
    // entry in the comparison.
    QByteArray fractional = violation("fractional", "2026-01-02T03:04:05Z").toJson();
    fractional.replace("05Z", "05.250Z");
    QByteArray noZone = violation("no-zone", "2026-01-02T03:04:05Z").toJson();
    noZone.replace("05Z", "05");
    QByteArray unknownSeverity = violation("unknown-severity", "2026-01-02T03:04:05Z").toJson();
    unknownSeverity.replace(R"("error")", R"("fatal")");
    QByteArray capitalSeverity = violation("capital-severity", "2026-01-02T03:04:05Z").toJson();
    // Severity is matched by exact case: "error" is accepted, "Error" is not.
    capitalSeverity.replace(R"("error")", R"("Error")");
    QByteArray numberInContext = violation("number-in-context", "2026-01-02T03:04:05Z", {{"k", "v"}}).toJson();
    // One value that is not text rejects the whole violation, rather than just that context entry.
    numberInContext.replace(R"("k":"v")", R"("k":"v","n":3)");
    QByteArray badId = violation("bad-id", "2026-01-02T03:04:05Z").toJson();
    // An opening brace without its closing one leaves text that is not a valid UUID.
    badId.replace(R"("id":")", R"("id":"{)");
    QByteArray noContext = violation("no-context", "2026-01-02T03:04:05Z").toJson();
    noContext.replace(R"(,"context":{})", "");
    // Cutting nine bytes off the end leaves an unclosed object, like a line whose write was
    // interrupted. It goes last and without a line break.
    const QByteArray partial = violation("partial", "2026-01-02T03:04:05Z").toJson().chopped(9);

    // Three lines survive: first, despite its carriage return, and second twice, once with blanks
    // around it. A valid object behind the marker text does not count, because the line as a whole
    // is not JSON.
    const QByteArray text = lines({kMarker, kHeader, "", "   ", first.toJson() + "\r", fractional, noZone,
                                   unknownSeverity, capitalSeverity, numberInContext, badId, noContext,
                                   kMarker + " " + first.toJson(), "[1,2]", "  " + second.toJson() + "  ",
                                   second.toJson()})
                             + partial;

    const QList<InvariantViolation> parsed = InvariantRepository::parse(QString::fromUtf8(text));
    // Lines of the same id are all kept.
    ASSERT_EQ(parsed, (QList<InvariantViolation>{first, second, second}));
    EXPECT_EQ(parsed[0].context, (QMap<QString, QString>{{"window.id", "w1"}}));

    EXPECT_TRUE(InvariantRepository::parse(QString::fromUtf8(lines({kHeader}))).isEmpty());
    EXPECT_TRUE(InvariantRepository::parse(QString()).isEmpty());
}

TEST_F(InvariantRepositoryTest, RefreshSortsNewestFirstKeepingLineOrderWithinOneSecondAndTellsOnlyOfChanges)
{
    InvariantRepository repo(folder(), reporter);
    EXPECT_EQ(repo.fileURL(), log());
    EXPECT_TRUE(repo.violations().isEmpty());
    EXPECT_FALSE(repo.writerError().has_value());
    EXPECT_FALSE(repo.watcherError().has_value());

    // Converted to UTC, early-b's 04:04:05+01:00 is 03:04:05, equal to early-a. The seconds are
    // then 05, 06, 05 and 04 in line order, so the sort must give late, early-a, early-b,
    // earliest.
    write(lines({kHeader, violation("early-a", "2026-01-02T03:04:05Z").toJson(),
                 violation("late", "2026-01-02T03:04:06Z").toJson(),
                 // The same second as early-a, written in another zone.
                 violation("early-b", "2026-01-02T04:04:05+01:00").toJson(),
                 violation("earliest", "2026-01-02T03:04:04Z").toJson()}));
    QSignalSpy changes(&repo, &InvariantRepository::violationsChanged);
    QSignalSpy writerChanges(&repo, &InvariantRepository::writerErrorChanged);
    repo.refresh();
    EXPECT_EQ(invariantIDs(repo.violations()), (QStringList{"late", "early-a", "early-b", "earliest"}));
    EXPECT_EQ(changes.count(), 1);

    // Reading the same log again tells no one.
    repo.refresh();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(writerChanges.count(), 0);

    // A log that is gone or not UTF-8 leaves the list as it was.
    const QList<InvariantViolation> before = repo.violations();
    // The first line is valid, yet x must not appear: the bad bytes after it spoil the read as a
    // whole.
    write(lines({violation("x", "2026-01-02T03:04:05Z").toJson()}) + "\xff\xfe");
    repo.refresh();
    EXPECT_EQ(repo.violations(), before);
    // A plain refresh keeps the list when the log is missing. That differs from a started
    // repository, which empties its list when the watched log is deleted.
    ASSERT_TRUE(QFile::remove(log()));
    repo.refresh();
    EXPECT_EQ(repo.violations(), before);
    EXPECT_EQ(changes.count(), 1);

    // A readable log that holds nothing empties the list.
    write(lines({kMarker, kHeader}));
    repo.refresh();
    EXPECT_TRUE(repo.violations().isEmpty());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(InvariantRepositoryTest, ALogOverTheCapIsReadFromItsNewestEndOnly)
{
    InvariantRepository repo(folder(), reporter);
    QSignalSpy truncatedChanged(&repo, &InvariantRepository::truncatedChanged);
    // The sequence number is padded to seven digits and ids have a fixed length, so this sample is
    // as long as each generated line and can be used to count them.
    const QByteArray line = violation("v-0000000", "2026-01-02T03:04:05Z").toJson() + '\n';
    // Enough lines for about twice the cap, so roughly the older half must be left out.
    const qint64 count = 2 * TraceFileReader::kMaxReadBytes / line.size();
    QByteArray text = kHeader + '\n';
    text.reserve(text.size() + count * line.size());
    for (qint64 i = 0; i < count; ++i)
        text += violation(QStringLiteral("v-%1").arg(i, 7, 10, QLatin1Char('0')), "2026-01-02T03:04:05Z").toJson() + '\n';
    write(text);
    text.clear();

    repo.refresh();
    EXPECT_TRUE(repo.truncated());
    EXPECT_EQ(truncatedChanged.count(), 1);
    // Only the whole lines that fit in the cap, up to the log's last one (one second: line order).
    const QList<InvariantViolation>& read = repo.violations();
    // Two sizes are allowed because of where the cut falls. With a cap of 1000 and lines of 300
    // bytes, three whole lines follow a 100-byte fragment; with a cap of 900 the cut meets a line
    // start, and dropping up to the first line break leaves two.
    const qint64 fitting = TraceFileReader::kMaxReadBytes / line.size();
    EXPECT_GE(read.size(), fitting - 1);
    EXPECT_LE(read.size(), fitting);
    // The entries must be consecutive and end at the last one written. With 10 lines in the log
    // and 4 read, the expected numbers are 6 to 9.
    for (qsizetype i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i].invariantID, QStringLiteral("v-%1").arg(count - read.size() + i, 7, 10, QLatin1Char('0')));

    // A log under the cap clears the flag, which is the second change of it.
    write(lines({kHeader, violation("small", "2026-01-02T03:04:05Z").toJson()}));
    repo.refresh();
    EXPECT_FALSE(repo.truncated());
    EXPECT_EQ(invariantIDs(repo.violations()), QStringList{"small"});
    EXPECT_EQ(truncatedChanged.count(), 2);
}

TEST_F(InvariantRepositoryTest, RefreshCopiesTheReportersLastWriteFailureUntilItClears)
{
    // A plain file where the application folder belongs: the reporter cannot create the log.
    const QString blocker = home.path("blocked");
    ASSERT_TRUE(PrivateFile::write(blocker, "x"));
    const QString unwritable = blocker + "/invariants";
    reporter.configure(true, unwritable);
    reporter.violated(InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable));
    // The failure can be read as soon as violated() returns, with no event loop turn in between.
    const auto failure = reporter.latestWriterError();
    ASSERT_TRUE(failure.has_value());

    // The repository looks at a different folder from the one that failed. The error it shows
    // therefore comes from the reporter and not from its own reading, and it is copied although
    // this folder has no log.
    InvariantRepository repo(folder(), reporter);
    QSignalSpy writerChanges(&repo, &InvariantRepository::writerErrorChanged);
    repo.refresh();
    EXPECT_EQ(repo.writerError(), failure);
    EXPECT_EQ(writerChanges.count(), 1);
    EXPECT_TRUE(repo.violations().isEmpty());

    // Only a refresh copies it: a reconfigured reporter shows as cleared after the next one.
    reporter.configure(true, folder());
    EXPECT_EQ(repo.writerError(), failure);
    repo.refresh();
    EXPECT_FALSE(repo.writerError().has_value());
    EXPECT_EQ(writerChanges.count(), 2);

    // A successful append is read back with the error still clear.
    reporter.violated(InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable));
    repo.refresh();
    EXPECT_FALSE(repo.writerError().has_value());
    EXPECT_EQ(invariantIDs(repo.violations()),
              QStringList{InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable).id});
}

TEST(InvariantRepositoryWaitingText, SaysInWordsWhyThereIsNothingToShow)
{
    // A missing log is the normal state before the first violation and gets its own sentence. The
    // other case puts the system's text for the error number into a general one.
    const std::pair<int, QString> cases[] = {
        {ENOENT, QStringLiteral("No invariant violation has been logged yet.")},
        {EACCES, QStringLiteral("Waiting for the invariant log: Permission denied.")},
    };
    for (const auto& [errorNumber, text] : cases)
        EXPECT_EQ(InvariantRepository::waitingText(errorNumber), text) << errorNumber;
}

TEST_F(InvariantRepositoryTest, StartWaitsForAMissingLogAndRecoversWhenItAppears)
{
    InvariantRepository repo(folder(), reporter);
    QSignalSpy watcherChanges(&repo, &InvariantRepository::watcherErrorChanged);
    repo.start();
    QTRY_COMPARE_WITH_TIMEOUT(repo.watcherError(), std::optional<QString>("No invariant violation has been logged yet."), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_TRUE(repo.violations().isEmpty());

    // Retried every 0.1 s, but the same error is told once.
    QTest::qWait(350);
    EXPECT_EQ(watcherChanges.count(), 1);

    write(lines({kHeader, violation("first", "2026-01-02T03:04:05Z").toJson()}));
    QTRY_COMPARE_WITH_TIMEOUT(invariantIDs(repo.violations()), QStringList{"first"}, zenquil::testing::scaledDeadlineMs(5000));
    // Polled separately, because the list may be filled before the waiting text is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(!repo.watcherError().has_value(), zenquil::testing::scaledDeadlineMs(5000));

    // An appended violation is read while watched.
    append(lines({violation("second", "2026-01-02T03:04:06Z").toJson()}));
    QTRY_COMPARE_WITH_TIMEOUT(invariantIDs(repo.violations()), (QStringList{"second", "first"}), zenquil::testing::scaledDeadlineMs(5000));

    // Deleting the log empties the list and waits again; a new log brings it back.
    ASSERT_TRUE(QFile::remove(log()));
    QTRY_COMPARE_WITH_TIMEOUT(repo.watcherError(), std::optional<QString>("No invariant violation has been logged yet."), zenquil::testing::scaledDeadlineMs(5000));
    // Checked without polling: by the time the waiting text is back, the list must already be
    // empty.
    EXPECT_TRUE(repo.violations().isEmpty());
    write(lines({kHeader, violation("third", "2026-01-02T03:04:07Z").toJson()}));
    QTRY_COMPARE_WITH_TIMEOUT(invariantIDs(repo.violations()), QStringList{"third"}, zenquil::testing::scaledDeadlineMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!repo.watcherError().has_value(), zenquil::testing::scaledDeadlineMs(5000));
}

TEST_F(InvariantRepositoryTest, StartOverAPresentLogFollowsAtomicReplacementAndRestartsCleanly)
{
    write(lines({kHeader}));
    InvariantRepository repo(folder(), reporter);
    repo.start();
    // Only the header: an empty list and nothing to wait for.
    ASSERT_TRUE(zenquil::testing::finishQueuedTurns());
    EXPECT_TRUE(repo.violations().isEmpty());
    EXPECT_FALSE(repo.watcherError().has_value());

    // Trimming rewrites the log atomically as marker, header and the newest lines.
    ASSERT_TRUE(PrivateFile::write(log(), lines({kMarker, kHeader, violation("kept", "2026-01-02T03:04:05Z").toJson()})));
    QTRY_COMPARE_WITH_TIMEOUT(invariantIDs(repo.violations()), QStringList{"kept"}, zenquil::testing::scaledDeadlineMs(5000));

    // A second start replaces the watcher; the new one still follows the file.
    repo.start();
    repo.start();
    // Appended only after both restarts, so the entry can reach the list only through the newest
    // watcher or its first read.
    append(lines({violation("after-restart", "2026-01-02T03:04:06Z").toJson()}));
    QTRY_COMPARE_WITH_TIMEOUT(invariantIDs(repo.violations()), (QStringList{"after-restart", "kept"}), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_FALSE(repo.watcherError().has_value());
}

} // namespace
