#include "Platform/Tracing/AppLog.h"

#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using zenquil::AppLog;
using Category = AppLog::Category;
using Level = AppLog::Level;

namespace {

// Routes the log's outputs into memory; a fresh unique event name per test keeps the
// process-wide ring buffer's older entries out of the way.
class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLog::setJournalSinkForTesting([this](const AppLog::JournalRecord& r) {
            std::lock_guard lock(mutex);
            journal.push_back(r);
        });
        AppLog::setStderrSinkForTesting([this](const QByteArray& line) {
            std::lock_guard lock(mutex);
            stderrLines.push_back(line);
        });
        useJournal(false);
    }
    void TearDown() override
    {
        AppLog::setJournalSinkForTesting({});
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
        AppLog::setJournalSocketPathForTesting({});
    }

    void useJournal(bool present)
    {
        if (present) {
            const QString socket = home.path(QStringLiteral("journal.socket"));
            QFile f(socket);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            AppLog::setJournalSocketPathForTesting(socket);
        } else {
            AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal-here")));
        }
    }

    static QString uniqueEvent(const QString& prefix)
    {
        return prefix + QUuid::createUuid().toString(QUuid::Id128);
    }

    static std::vector<AppLog::Entry> entriesStartingWith(const QString& prefix)
    {
        std::vector<AppLog::Entry> out;
        for (const auto& e : AppLog::entries()) {
            if (e.message.startsWith(prefix))
                out.push_back(e);
        }
        return out;
    }

    zenquil::testing::ScopedTestHome home;
    std::mutex mutex;
    std::vector<AppLog::JournalRecord> journal;
    std::vector<QByteArray> stderrLines;
};

} // namespace

TEST(AppLogCategory, FirstPieceOfTheEventNameMustMatchExactly)
{
    const struct {
        const char* name;
        Category expected;
    } cases[] = {
        {"terminal.process.started", Category::Terminal},
        {"pane.activated", Category::Pane},
        {"tab.git.command", Category::Tab},
        {"pr.poll.cycle", Category::Pr},
        {"statusline.payload.applied", Category::Statusline},
        {"notification.posted", Category::Notification},
        {"session.pr_check", Category::Session},
        {"invariant.violated", Category::Invariant},
        {"app.launched", Category::App},
        {"prs.poll", Category::App},       // no prefix matching
        {"Terminal.started", Category::App}, // case-sensitive
        {"terminal", Category::Terminal},  // a name without a dot is its own first piece
        {"", Category::App},
        {".pane", Category::App},
        {"agent_control.mutation", Category::App},
        {"trace.cleanup.ran", Category::App},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLog::categoryForSpanName(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(AppLogCategory, RawValuesAreDistinctAndRoundTripThroughTheChooser)
{
    QStringList raw;
    for (Category c : AppLog::allCategories()) {
        raw.append(AppLog::categoryRawValue(c));
        EXPECT_EQ(AppLog::categoryForSpanName(AppLog::categoryRawValue(c) + QStringLiteral(".x")), c);
    }
    EXPECT_EQ(raw.size(), 9);
    EXPECT_EQ(raw.first(), QStringLiteral("terminal"));
    EXPECT_EQ(raw.last(), QStringLiteral("app"));
    raw.removeDuplicates();
    EXPECT_EQ(raw.size(), 9);
}

TEST_F(AppLogTest, WithoutJournalThePublicLineGoesToStderrAndTheWholeLineToTheRing)
{
    const QString event = uniqueEvent(QStringLiteral("tab.git.command."));
    AppLog::log(event, Level::Debug,
                {{QStringLiteral("cwd"), QStringLiteral("/tmp/repo")},
                 {QStringLiteral("args"), QStringLiteral("log -1")},
                 {QStringLiteral("token"), QStringLiteral("s3cr3t")}});

    const auto entries = entriesStartingWith(event);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, event + QStringLiteral(" args=log -1 cwd=/tmp/repo token=s3cr3t"));
    EXPECT_EQ(entries[0].category, Category::Tab);
    EXPECT_EQ(AppLog::levelText(entries[0].level), QStringLiteral("debug"));

    EXPECT_TRUE(journal.empty());
    ASSERT_EQ(stderrLines.size(), 1u);
    EXPECT_TRUE(stderrLines[0].contains(event.toUtf8()));
    EXPECT_TRUE(stderrLines[0].endsWith('\n'));
    EXPECT_FALSE(stderrLines[0].contains("s3cr3t"));
    EXPECT_FALSE(stderrLines[0].contains("cwd="));
}

TEST_F(AppLogTest, WithJournalOnlyThePublicTextIsSentAtTheLevelsPriority)
{
    useJournal(true);
    const struct {
        Level level;
        int priority;
        const char* text;
    } cases[] = {
        {Level::Debug, 7, "debug"}, {Level::Info, 6, "info"},   {Level::Default, 5, "notice"},
        {Level::Error, 3, "error"}, {Level::Fault, 2, "fault"},
    };
    for (const auto& c : cases) {
        const QString event = uniqueEvent(QStringLiteral("pr.check."));
        AppLog::log(event, c.level, {{QStringLiteral("branch"), QStringLiteral("private-branch")}});
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back().message, event.toUtf8());
        EXPECT_EQ(journal.back().priority, c.priority);
        EXPECT_EQ(journal.back().category, QByteArray("pr"));
        const auto entries = entriesStartingWith(event);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, event + QStringLiteral(" branch=private-branch"));
        EXPECT_EQ(AppLog::levelText(entries[0].level), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(journal.size(), std::size(cases));
    EXPECT_TRUE(stderrLines.empty());
}

TEST_F(AppLogTest, EventLineFormatKeepsTheEventNameAsFirstWord)
{
    const struct {
        zenquil::SpanAttributes attributes;
        const char* suffix;
    } cases[] = {
        {{}, ""}, // no trailing space
        {{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("x y")}}, " a=x y b=2"},
        {{{QStringLiteral("k"), QStringLiteral("v=w")}}, " k=v=w"},
    };
    for (const auto& c : cases) {
        const QString event = uniqueEvent(QStringLiteral("app.fmt."));
        AppLog::log(event, Level::Info, c.attributes);
        const auto entries = entriesStartingWith(event);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, event + QString::fromUtf8(c.suffix));
        EXPECT_EQ(entries[0].message.split(QLatin1Char(' ')).first(), event);
    }
}

TEST_F(AppLogTest, InvariantLoggerKeepsItsPrivateTextOutOfTheJournal)
{
    useJournal(true);
    const QString id = uniqueEvent(QStringLiteral("inv-"));
    AppLog::invariant().write(Level::Error, id + QStringLiteral(" A pane lost its tab"),
                              QStringLiteral("[\"pane.id\": \"X\"]"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].message, (id + QStringLiteral(" A pane lost its tab")).toUtf8());
    EXPECT_EQ(journal[0].category, QByteArray("invariant"));
    EXPECT_EQ(journal[0].priority, 3);
    const auto entries = entriesStartingWith(id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, id + QStringLiteral(" A pane lost its tab [\"pane.id\": \"X\"]"));
    EXPECT_EQ(entries[0].category, Category::Invariant);
}

TEST_F(AppLogTest, RingBufferDropsTheOldestAndKeepsEveryEntryFromManyThreads)
{
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    const QString prefix = uniqueEvent(QStringLiteral("session.ring."));
    const int perThread = 3000;
    const int threads = 4; // 12,000 entries: more than the buffer holds
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                AppLog::log(prefix + QStringLiteral(".%1.%2").arg(t).arg(i), Level::Debug);
        });
    }
    for (auto& w : workers)
        w.join();

    const auto all = AppLog::entries();
    EXPECT_EQ(all.size(), AppLog::kRingBufferCapacity);
    const auto mine = entriesStartingWith(prefix);
    EXPECT_EQ(mine.size(), AppLog::kRingBufferCapacity);
    // Per thread the kept entries are the newest ones, still in order.
    for (int t = 0; t < threads; ++t) {
        const QString threadPrefix = prefix + QStringLiteral(".%1.").arg(t);
        int last = -1;
        for (const auto& e : mine) {
            if (!e.message.startsWith(threadPrefix))
                continue;
            const int i = e.message.mid(threadPrefix.size()).toInt();
            EXPECT_GT(i, last);
            last = i;
        }
        EXPECT_EQ(last, perThread - 1);
    }
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.time < b.time; }));
}

TEST_F(AppLogTest, EntriesSinceATimeLeaveOutOlderOnes)
{
    const QString before = uniqueEvent(QStringLiteral("app.before."));
    AppLog::log(before, Level::Info);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto since = std::chrono::system_clock::now();
    const QString after = uniqueEvent(QStringLiteral("app.after."));
    AppLog::log(after, Level::Info);

    const auto recent = AppLog::entries(since);
    const auto has = [&](const QString& m) {
        return std::any_of(recent.begin(), recent.end(), [&](const auto& e) { return e.message == m; });
    };
    EXPECT_TRUE(has(after));
    EXPECT_FALSE(has(before));
}

TEST(AppLogSubsystem, IsTheBundleIdentifier)
{
    EXPECT_EQ(AppLog::subsystem(), QStringLiteral("com.talmoro.zenquil"));
}
