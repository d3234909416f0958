#include "Services/StatusMonitor/Claude/ClaudeMonitorTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr qint64 kHundredMegabytes = 100LL << 20;

// What an agent may leave at a pane's file, through each of the three readers: each is
// refused or read in bounded slices, and the next valid record is still seen.
class ClaudeHostileFilesTest : public testing::ClaudeMonitorTestBase {
protected:
    enum class Reader { Status, HookLog, Attention };

    StatusLineMonitor& startedMonitor()
    {
        StatusLineMonitor& m = claudeMonitor();
        QObject::connect(&m, &PaneStatusMonitor::toolEvent, [this](const PaneToolEvent& e) {
            if (e.kind == PaneToolEvent::Kind::Attention)
                attentionReasons << e.attention->reason();
        });
        m.start();
        return m;
    }
    static QString role(Reader reader)
    {
        switch (reader) {
        case Reader::Status:
            return QStringLiteral("status_payload");
        case Reader::HookLog:
            return QStringLiteral("hook_log");
        case Reader::Attention:
            return QStringLiteral("attention");
        }
        return {};
    }
    static QString pathOf(StatusLineMonitor& m, Reader reader)
    {
        switch (reader) {
        case Reader::Status:
            return claude(m).files().statusFilePath();
        case Reader::HookLog:
            return claude(m).files().hookLogFilePath();
        case Reader::Attention:
            return claude(m).files().attentionFilePath();
        }
        return {};
    }
    // A valid record of the reader's file, as Claude Code's command or hook writes it.
    static QByteArray record(Reader reader, const QString& tag)
    {
        switch (reader) {
        case Reader::Status:
            return QStringLiteral(R"({"version":"%1"})").arg(tag).toUtf8();
        case Reader::HookLog:
            return hookLine(QStringLiteral("Notification"), {{QStringLiteral("type"), tag}});
        case Reader::Attention:
            return QStringLiteral(R"({"hook_event_name":"Notification","message":"%1"})").arg(tag).toUtf8();
        }
        return {};
    }
    bool seen(StatusLineMonitor& m, Reader reader, const QString& tag) const
    {
        switch (reader) {
        case Reader::Status:
            return m.currentData() && m.currentData()->version == tag;
        case Reader::HookLog:
            return std::ranges::any_of(spans(QStringLiteral("statusline.hook.event")), [&](const SpanAttributes& a) {
                return a.value(QStringLiteral("notification_type")) == tag;
            });
        case Reader::Attention:
            return attentionReasons.contains(tag);
        }
        return false;
    }
    // The reasons of the reader's warnings, in order.
    QStringList warnings(Reader reader) const
    {
        QStringList out;
        for (const SpanAttributes& a : spans(QStringLiteral("statusline.claude.file_warning"))) {
            if (a.value(QStringLiteral("file")) == role(reader))
                out << a.value(QStringLiteral("reason"));
        }
        return out;
    }
    // The next record where the file was: appended to the hook log after a line feed (which
    // ends whatever line was open), else the file's whole content. A file that is not a
    // regular one of its own is first replaced by one.
    static void writeNext(const QString& path, Reader reader, const QByteArray& bytes)
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        }
        if (reader == Reader::HookLog) {
            append(path, "\n" + bytes);
        } else {
            ASSERT_TRUE(testing::writeFile(path, bytes));
        }
    }
    // Writes size bytes of the repeated chunk in place (appended for the hook log).
    static void fill(const QString& path, bool appending, const QByteArray& chunk, qint64 size)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | (appending ? QIODevice::Append : QIODevice::Truncate)));
        QByteArray block;
        while (block.size() < (1 << 20))
            block += chunk;
        for (qint64 written = 0; written < size; written += block.size())
            ASSERT_EQ(file.write(block.left(qsizetype(std::min<qint64>(block.size(), size - written)))),
                      std::min<qint64>(block.size(), size - written));
    }
    // Runs the event loop one pass at a time until done holds, and checks after every pass
    // that the hook log's reader took at most one slice and holds at most one capped line.
    static bool drainHookLog(StatusLineMonitor& m, const std::function<bool()>& done)
    {
        const AgentFileReader& reader = claude(m).turns().reader();
        quint64 largestStep = 0;
        qsizetype largestPending = 0;
        const QDeadlineTimer guard(std::chrono::minutes(2));
        while (!done() && !guard.hasExpired()) {
            const quint64 before = reader.offset();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (reader.offset() > before)
                largestStep = std::max(largestStep, reader.offset() - before);
            largestPending = std::max(largestPending, reader.pendingLineBytes());
        }
        EXPECT_LE(largestStep, quint64(reader.options().sliceBytes));
        EXPECT_LE(largestPending, reader.options().maxLineBytes);
        return done();
    }

    QStringList attentionReasons;
};

TEST_F(ClaudeHostileFilesTest, EachReaderRefusesOrBoundsWhatItFindsAndSeesTheNextRecord)
{
    const QString elsewhere = home.path(QStringLiteral("elsewhere.json"));
    // A hook line that decodes and changes nothing, of a few kilobytes.
    const QByteArray quietLine =
        hookLine(QStringLiteral("SessionStart"), {{QStringLiteral("message"), QString(4000, QLatin1Char('m'))}});
    const struct {
        const char* name;
        // Puts the hostile file at the path.
        std::function<void(const QString& path, Reader reader)> plant;
        // The warning each reader gives, or none.
        const char* statusWarning;
        const char* hookLogWarning;
        const char* attentionWarning;
    } cases[] = {
        {"a FIFO",
         [](const QString& path, Reader) {
             ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "not_regular", "not_regular", "not_regular"},
        {"a link in the private folder to a valid record",
         [&](const QString& path, Reader reader) {
             ASSERT_TRUE(testing::writeFile(elsewhere, record(reader, QStringLiteral("through-link"))));
             ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
         },
         "symlink", "symlink", "symlink"},
        {"100 MB without a line feed",
         [](const QString& path, Reader reader) { fill(path, reader == Reader::HookLog, "x", kHundredMegabytes); },
         "too_large", "line_too_long", "too_large"},
        {"100 MB of hook lines",
         [&](const QString& path, Reader reader) { fill(path, reader == Reader::HookLog, quietLine, kHundredMegabytes); },
         "too_large", nullptr, "too_large"},
        {"invalid UTF-8", [](const QString& path, Reader reader) {
             const QByteArray bad = R"({"hook_event_name":"Notification","type":"a)" + QByteArray("\xff\xfe") + R"(","version":"b)"
                 + QByteArray("\xc3") + "\"}";
             if (reader == Reader::HookLog) {
                 append(path, bad + "\n");
             } else {
                 ASSERT_TRUE(testing::writeFile(path, bad));
             }
         },
         nullptr, nullptr, nullptr},
    };
    for (const Reader reader : {Reader::Status, Reader::HookLog, Reader::Attention}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(role(reader).toStdString() + ": " + c.name);
            clearEvents();
            attentionReasons.clear();
            StatusLineMonitor& m = startedMonitor();
            const QString path = pathOf(m, reader);
            const char* expected = reader == Reader::Status    ? c.statusWarning
                                   : reader == Reader::HookLog ? c.hookLogWarning
                                                               : c.attentionWarning;
            // The open of a FIFO never waits for a writer: were it to, this call would not return.
            c.plant(path, reader);
            if (reader == Reader::HookLog) {
                const qint64 size = QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() ? QFileInfo(path).size() : 0;
                ASSERT_TRUE(drainHookLog(m, [&] {
                    return expected ? warnings(reader).contains(QLatin1String(expected))
                                    : claude(m).turns().reader().offset() == quint64(size);
                }));
            } else if (expected) {
                ASSERT_TRUE(waitUntil([&] { return warnings(reader).contains(QLatin1String(expected)); }));
            } else if (reader == Reader::Status) {
                ASSERT_TRUE(waitUntil([&] { return !spans(QStringLiteral("statusline.payload.decode_failed")).isEmpty(); }));
            }
            EXPECT_FALSE(seen(m, reader, QStringLiteral("through-link")));
            if (reader == Reader::Attention) {
                EXPECT_TRUE(attentionReasons.isEmpty());
            }

            writeNext(path, reader, record(reader, QStringLiteral("next")));
            if (reader == Reader::HookLog) {
                EXPECT_TRUE(drainHookLog(m, [&] { return seen(m, reader, QStringLiteral("next")); }));
            } else {
                EXPECT_TRUE(waitUntil([&] { return seen(m, reader, QStringLiteral("next")); }));
            }
            // Once per file and reason, however often the file was looked at.
            EXPECT_EQ(warnings(reader), expected ? QStringList{QLatin1String(expected)} : QStringList{});
            m.stop();
        }
    }
}

// Claude Code may replace any of its files; each reader then reads the new one, from its start.
TEST_F(ClaudeHostileFilesTest, AFileReplacedWhileItIsReadIsFollowed)
{
    const QByteArray quietLine =
        hookLine(QStringLiteral("SessionStart"), {{QStringLiteral("message"), QString(4000, QLatin1Char('m'))}});
    for (const Reader reader : {Reader::Status, Reader::HookLog, Reader::Attention}) {
        SCOPED_TRACE(role(reader).toStdString());
        clearEvents();
        attentionReasons.clear();
        StatusLineMonitor& m = startedMonitor();
        const QString path = pathOf(m, reader);
        writeNext(path, reader, record(reader, QStringLiteral("first")));
        ASSERT_TRUE(waitUntil([&] { return seen(m, reader, QStringLiteral("first")); }));
        if (reader == Reader::HookLog) {
            // The old log still has slices to go when the new one takes its place.
            fill(path, true, quietLine, 4 << 20);
            ASSERT_TRUE(drainHookLog(m, [&] { return claude(m).turns().reader().offset() > (1 << 20); }));
        }
        const QString replacement = path + QStringLiteral(".new");
        ASSERT_TRUE(testing::writeFile(replacement, record(reader, QStringLiteral("second"))));
        ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
        if (reader == Reader::HookLog) {
            EXPECT_TRUE(drainHookLog(m, [&] { return seen(m, reader, QStringLiteral("second")); }));
            EXPECT_EQ(claude(m).turns().reader().offset(), quint64(QFileInfo(path).size()));
        } else {
            EXPECT_TRUE(waitUntil([&] { return seen(m, reader, QStringLiteral("second")); }));
        }
        if (reader == Reader::Status) {
            EXPECT_EQ(spans(QStringLiteral("statusline.payload.applied")).last().value(QStringLiteral("reason")),
                      QStringLiteral("vnode_reopen"));
        }
        EXPECT_TRUE(warnings(reader).isEmpty());
        m.stop();
    }
}

// A hook log removed and made again (as the hook script does when it finds none) keeps
// telling the pane's turns.
TEST_F(ClaudeHostileFilesTest, TurnsAreSeenAgainAfterTheHookLogIsRecreated)
{
    StatusLineMonitor& m = startedMonitor();
    int turnsEnded = 0;
    QObject::connect(&m, &PaneStatusMonitor::toolEvent, [&](const PaneToolEvent& e) {
        if (e.kind == PaneToolEvent::Kind::TurnEnded)
            ++turnsEnded;
    });
    claude(m).turns().setStopGracePeriod(0ms);
    const QString log = claude(m).files().hookLogFilePath();
    for (int turn = 1; turn <= 2; ++turn) {
        SCOPED_TRACE(turn);
        append(log, hookLine(QStringLiteral("UserPromptSubmit")) + hookLine(QStringLiteral("Stop")));
        ASSERT_TRUE(waitUntil([&] { return turnsEnded == turn; }));
        EXPECT_EQ(m.claudeLifecycle(), PaneStatusMonitor::ClaudeLifecycle::Stopped);
        ASSERT_TRUE(QFile::remove(log));
        ASSERT_TRUE(testing::writeFile(log, {}));
    }
}

} // namespace
} // namespace zenquil
