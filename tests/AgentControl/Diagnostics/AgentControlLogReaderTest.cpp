/*
 * Checks how the router turns the process's in-memory log ring into diagnostic records: event
 * names, filters by category, level and event, time windows, the limit and cancellation. The usual
 * path is to write entries under names unique to the test, learn their times by finding them in
 * the ring, build a window around those times and read through the router. The ring is shared by
 * the whole process, so it is these names, not an empty ring, that keep other entries out of the
 * results.
 */
#include "DiagnosticsReaderFixture.h"

#include "AgentControl/Diagnostics/AgentControlDiagnosticQuery.h"
#include "Platform/Tracing/AppLog.h"
#include "support/TestAppLogSink.h"

#include <cmath>
#include <limits>

namespace zenquil::diagnosticstest {
namespace {

using LogResult = DiagnosticFileReadResult<AgentControlUnifiedLogDiagnosticRecord>;
using Level = AppLog::Level;
using Category = AppLog::Category;

// Keeps the fraction below a millisecond, which a conversion to whole numbers would drop; around()
// and the edge test need it to round the right way.
double entryMilliseconds(const AppLog::Entry& entry)
{
    return std::chrono::duration<double>(entry.time.time_since_epoch()).count() * 1000.0;
}

// Writes into the process's log ring (nothing reaches the journal or stderr) under names no
// other test uses, and finds the entries again to learn their times.
class AgentControlLogReaderTest : public DiagnosticsReaderFixture {
protected:
    AgentControlLogReaderTest()
    {
        AppLog::setJournalSocketPathForTesting(home.path("no-journal"));
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    // Both settings belong to the whole process and would outlast the fixture, so they are set
    // again here; the sink becomes the held test sink, not an empty one.
    ~AgentControlLogReaderTest() override
    {
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
        AppLog::setJournalSocketPathForTesting({});
    }

    QString name(const char* piece) const { return token + QLatin1Char('-') + QLatin1String(piece); }

    // The time of the newest entry with this exact message.
    AppLog::Entry write(Category category, Level level, const QString& message)
    {
        AppLog::logger(category).write(level, message);
        const std::vector<AppLog::Entry> all = AppLog::entries();
        // Searched from the end, so an older entry with the same text, such as another blank
        // message, is not taken for the one just written.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->message == message)
                return *it;
        }
        ADD_FAILURE() << "entry not in the ring";
        return {};
    }

    ReadOutcome<AgentControlUnifiedLogDiagnosticRecord> readLogs(const AgentControlResolvedDiagnosticQuery& query,
                                                                 QSet<QString> categories, QSet<QString> levels,
                                                                 QSet<QString> events, CancelToken cancel = {})
    {
        // waitFor() runs an event loop until the coroutine ends, so the test stays synchronous
        // while the read can still give way.
        return QCoro::waitFor(settle<AgentControlUnifiedLogDiagnosticRecord>(
            [=, this] { return router.readLogs(query, categories, levels, events, cancel); }));
    }

    LogResult logsFor(const AgentControlResolvedDiagnosticQuery& query, QSet<QString> categories, QSet<QString> levels,
                      QSet<QString> events)
    {
        auto outcome = readLogs(query, categories, levels, events);
        EXPECT_TRUE(outcome.result);
        return outcome.result.value_or(LogResult{});
    }

    static QStringList eventNamesOf(const LogResult& result)
    {
        QStringList names;
        for (const auto& record : result.records)
            names.append(record.eventName.value_or(QStringLiteral("<none>")));
        return names;
    }

    // From just before the first of the test's entries to just after the last.
    static AgentControlResolvedDiagnosticQuery around(const AppLog::Entry& first, const AppLog::Entry& last,
                                                      qint64 limit = 200)
    {
        // Rounded outwards: an entry at 1000.4 ms gives a window from 1000 to 1001, so neither end
        // cuts off its own entry.
        return window(qint64(std::floor(entryMilliseconds(first))), qint64(std::ceil(entryMilliseconds(last))), limit);
    }

    const QString token = QStringLiteral("logtest") + Uuid::format(Uuid::create()).left(8);
};

TEST_F(AgentControlLogReaderTest, EventNameIsTheFirstPieceBetweenSpaces)
{
    // The space character alone separates: leading spaces are skipped, a tab or line feed stays
    // part of the name, and a message of nothing but spaces has no name rather than an empty one.
    const struct {
        const char* message;
        std::optional<QString> expected;
    } cases[] = {
        {"tab.created id=1", QStringLiteral("tab.created")},
        {"   pane.closed", QStringLiteral("pane.closed")},
        {"alone", QStringLiteral("alone")},
        {"word\tafter a tab", QStringLiteral("word\tafter")},
        {"line\nbreak", QStringLiteral("line\nbreak")},
        {"", std::nullopt},
        {"    ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentControlDiagnosticsRouter::eventName(QString::fromUtf8(c.message)), c.expected) << c.message;
}

TEST_F(AgentControlLogReaderTest, FiltersAreExactAndMustAllHold)
{
    const AppLog::Entry first = write(Category::Tab, Level::Info, name("a") + " secret=1");
    write(Category::Pane, Level::Error, "  " + name("b"));
    write(Category::Tab, Level::Debug, name("c") + "\tmore");
    const AppLog::Entry last = write(Category::App, Level::Default, name("d"));
    const QSet<QString> mine{name("a"), name("b"), name("c") + "\tmore", name("d")};

    // Level::Default is known to the filter as "notice", which is why that level brings back the
    // fourth entry. In "all three" the entry of c fails twice: its level is debug, and its event
    // name runs on through the tab to "more".
    const struct {
        const char* label;
        QSet<QString> categories;
        QSet<QString> levels;
        QSet<QString> events;
        QStringList expected;
    } cases[] = {
        {"events only", {}, {}, mine, {name("a"), name("b"), name("c") + "\tmore", name("d")}},
        {"category and events", {"tab"}, {}, mine, {name("a"), name("c") + "\tmore"}},
        {"category in another case", {"Tab"}, {}, mine, {}},
        {"level", {}, {"error", "notice"}, mine, {name("b"), name("d")}},
        {"level in another case", {}, {"Error"}, mine, {}},
        {"all three", {"tab", "pane"}, {"info", "error"}, {name("b"), name("c")}, {name("b")}},
        {"a tab does not end the word", {}, {}, {name("c")}, {}},
    };
    for (const auto& c : cases) {
        const LogResult result = logsFor(around(first, last), c.categories, c.levels, c.events);
        EXPECT_EQ(eventNamesOf(result), c.expected) << c.label;
        EXPECT_FALSE(result.limitTruncated) << c.label;
    }
}

TEST_F(AgentControlLogReaderTest, RecordsCarryTheEntryMetadataAndNotItsText)
{
    const AppLog::Entry entry = write(Category::Statusline, Level::Fault, name("fault") + " token=hunter2");
    const LogResult result = logsFor(around(entry, entry), {}, {}, {name("fault")});
    ASSERT_EQ(result.records.size(), 1);
    const AgentControlUnifiedLogDiagnosticRecord& record = result.records.first();
    EXPECT_EQ(record.timestamp, Date::fromTimePoint(entry.time));
    EXPECT_EQ(record.subsystem, QStringLiteral("com.talmoro.zenquil"));
    EXPECT_EQ(record.category, QStringLiteral("statusline"));
    EXPECT_EQ(record.level, QStringLiteral("fault"));
    EXPECT_EQ(record.eventName, name("fault"));
    JsonWriter w;
    record.writeJson(w);
    // The message text after the first word must not reach the JSON; the event name is the one
    // piece of the message that does.
    EXPECT_FALSE(w.take().contains("hunter2"));
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_FALSE(result.sourceTruncated);
    EXPECT_EQ(result.malformedLines, 0);
}

TEST_F(AgentControlLogReaderTest, MessagesWithoutAWordHaveNoEventNameAndFailAnyEventFilter)
{
    // Blank messages cannot carry the test's token, so other session entries may share the window.
    // The count below is therefore a lower bound.
    const AppLog::Entry blank = write(Category::Session, Level::Info, QStringLiteral("   "));
    const AppLog::Entry empty = write(Category::Session, Level::Info, QString());
    const auto query = around(blank, empty);
    LogResult result = logsFor(query, {"session"}, {}, {});
    int wordless = 0;
    for (const auto& record : result.records)
        wordless += record.eventName ? 0 : 1;
    EXPECT_GE(wordless, 2);
    JsonWriter w;
    result.records.last().writeJson(w);
    EXPECT_FALSE(w.take().contains("eventName"));
    // The event set is not empty, so the filter applies, and a missing name equals neither an
    // empty text nor a space.
    EXPECT_TRUE(logsFor(query, {"session"}, {}, {QString(), QStringLiteral(" ")}).records.isEmpty());
}

TEST_F(AgentControlLogReaderTest, TheEndIsInclusiveAndTheStartIsTheReadPosition)
{
    const AppLog::Entry entry = write(Category::Pr, Level::Info, name("edge"));
    const double ms = entryMilliseconds(entry);
    // ceil gives the first whole millisecond at or after the entry, and before lies one under it:
    // for 1000.4 these are 1001 and 1000, for exactly 1000 they are 1000 and 999. So the first
    // window holds the entry, the second ends ahead of it and the third starts behind it.
    const qint64 atOrAfter = qint64(std::ceil(ms));
    const qint64 before = atOrAfter - 1 < ms ? atOrAfter - 1 : atOrAfter - 2;
    const QSet<QString> events{name("edge")};
    EXPECT_EQ(logsFor(window(before, atOrAfter), {}, {}, events).records.size(), 1);
    EXPECT_TRUE(logsFor(window(before - 10, before), {}, {}, events).records.isEmpty());
    EXPECT_TRUE(logsFor(window(atOrAfter + 1, atOrAfter + 100), {}, {}, events).records.isEmpty());
}

TEST_F(AgentControlLogReaderTest, TheLimitKeepsTheLastMatchesInOrder)
{
    const AppLog::Entry first = write(Category::Tab, Level::Info, name("one"));
    write(Category::Tab, Level::Info, name("two"));
    const AppLog::Entry last = write(Category::Tab, Level::Info, name("three"));
    const QSet<QString> events{name("one"), name("two"), name("three")};

    // Three matches with a limit of 1 or 2 lose the oldest and raise the flag; a limit of 3 fits
    // them exactly and leaves it off.
    LogResult result = logsFor(around(first, last, 1), {}, {}, events);
    EXPECT_EQ(eventNamesOf(result), QStringList{name("three")});
    EXPECT_TRUE(result.limitTruncated);

    result = logsFor(around(first, last, 2), {}, {}, events);
    EXPECT_EQ(eventNamesOf(result), (QStringList{name("two"), name("three")}));
    EXPECT_TRUE(result.limitTruncated);

    result = logsFor(around(first, last, 3), {}, {}, events);
    EXPECT_EQ(eventNamesOf(result), (QStringList{name("one"), name("two"), name("three")}));
    EXPECT_FALSE(result.limitTruncated);
}

TEST_F(AgentControlLogReaderTest, CancellationIsSeenBeforeTheFirstEntry)
{
    const AppLog::Entry entry = write(Category::App, Level::Info, name("cancel"));
    CancelToken cancelled;
    cancelled.cancel();
    const auto outcome = readLogs(around(entry, entry), {}, {}, {}, cancelled);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.result);

    // Nothing from the start on: no check is made and the empty answer stands.
    const qint64 future = AgentControlDiagnosticQuery::epochMilliseconds(std::chrono::system_clock::now()) + 86400000;
    const auto empty = readLogs(window(future, future), {}, {}, {}, cancelled);
    ASSERT_TRUE(empty.result);
    EXPECT_TRUE(empty.result->records.isEmpty());
    EXPECT_FALSE(empty.result->limitTruncated);
}

TEST_F(AgentControlLogReaderTest, WindowsAtTheEdgesOfTheRangeDoNotFail)
{
    // Milliseconds this close to the 64-bit limits overflow when scaled to a finer clock unit such
    // as nanoseconds, so they cannot simply be multiplied. The last window shows that the full
    // range still finds an ordinary entry.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();
    EXPECT_TRUE(logsFor(window(lowest, lowest), {}, {}, {}).records.isEmpty());
    EXPECT_TRUE(logsFor(window(highest, highest), {}, {}, {}).records.isEmpty());
    const AppLog::Entry entry = write(Category::App, Level::Info, name("wide"));
    EXPECT_EQ(logsFor(window(lowest, highest), {}, {}, {name("wide")}).records.size(), 1);
    (void)entry;
}

} // namespace
} // namespace zenquil::diagnosticstest
