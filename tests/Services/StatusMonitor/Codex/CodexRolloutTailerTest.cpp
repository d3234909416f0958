#include "Platform/Process/FileChangeWitness.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "Services/StatusMonitor/Codex/CodexRolloutTailer.h"
#include "Services/StatusMonitor/HostileFileTestSupport.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

const QString kTailerFolder = QStringLiteral("/work/project");

// A token count whose input tokens identify the line.
QByteArray tailerTokenLine(int n)
{
    return QByteArray(R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)")
           + QByteArray::number(n) + "}}}}\n";
}

struct Trace {
    QString name;
    SpanAttributes attributes;
};

class CodexRolloutTailerTest : public ::testing::Test {
protected:
    QString rolloutPath() const { return home.path(QStringLiteral("rollout-1.jsonl")); }

    std::unique_ptr<CodexRolloutTailer> makeTailer()
    {
        auto tailer = std::make_unique<CodexRolloutTailer>(rolloutPath(), kTailerFolder);
        tailer->onUpdate = [this](const StatusLineData& data) {
            inputs << (data.contextWindow ? data.contextWindow->totalInputTokens.value_or(-1) : -1);
        };
        tailer->onTrace = [this](const QString& name, const SpanAttributes& attributes) {
            traces << Trace{name, attributes};
        };
        return tailer;
    }

    void append(const QByteArray& bytes) const
    {
        QFile file(rolloutPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QList<Trace> reads() const
    {
        QList<Trace> result;
        for (const Trace& t : traces) {
            if (t.name == QLatin1String("statusline.codex.tailer_read"))
                result << t;
        }
        return result;
    }
    QStringList traceNames() const
    {
        QStringList names;
        for (const Trace& t : traces)
            names << t.name + (t.attributes.contains(QStringLiteral("result"))
                                   ? QLatin1Char(':') + t.attributes.value(QStringLiteral("result"))
                                   : QString());
        return names;
    }

    QStringList warnings() const
    {
        QStringList result;
        for (const Trace& t : traces) {
            if (t.name == QLatin1String("statusline.codex.file_warning"))
                result << t.attributes.value(QStringLiteral("file")) + QLatin1Char(':')
                              + t.attributes.value(QStringLiteral("reason"));
        }
        return result;
    }

    // Runs the event loop one pass at a time until `done`, checking each pass's bounds: the
    // offset moves by at most one slice, and the unfinished line stays within its bound.
    void followUntil(const CodexRolloutTailer& tailer, const std::function<bool()>& done)
    {
        quint64 last = tailer.offset();
        const QDeadlineTimer guard(zenquil::testing::scaledDeadline(60s));
        while (!done()) {
            ASSERT_FALSE(guard.hasExpired()) << "the tailer stopped at " << tailer.offset();
            QCoreApplication::processEvents();
            const quint64 now = tailer.offset();
            if (now >= last) {
                EXPECT_LE(now - last, quint64(CodexRolloutTailer::kSliceBytes));
            }
            EXPECT_LE(tailer.reader().pendingLineBytes(), CodexRolloutTailer::kMaxLineBytes);
            if (now == last)
                QThread::usleep(500); // a back-off while the writer catches up, not a window
            last = now;
        }
    }

    testing::ScopedTestHome home;
    QList<qint64> inputs;
    QList<Trace> traces;
};

TEST_F(CodexRolloutTailerTest, CatchUpParsesOnlyTheLastLinesThenFollowsAppends)
{
    QByteArray content;
    for (int n = 1; n <= 500; ++n)
        content += tailerTokenLine(n);
    content += "\n\n" + tailerTokenLine(501) + "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_";
    append(content);

    auto tailer = makeTailer();
    tailer->start();
    // Lines 302..501, the empty ones dropped; the unfinished last line waits.
    ASSERT_EQ(inputs.size(), 200);
    EXPECT_EQ(inputs.first(), 302);
    EXPECT_EQ(inputs.last(), 501);
    ASSERT_EQ(reads().size(), 1);
    EXPECT_EQ(reads()[0].attributes,
              (SpanAttributes{{QStringLiteral("line_count"), QStringLiteral("200")},
                              {QStringLiteral("update_count"), QStringLiteral("200")},
                              {QStringLiteral("catch_up"), QStringLiteral("true")}}));
    EXPECT_EQ(tailer->offset(), quint64(content.size()));
    ASSERT_TRUE(waitUntil([&] { return traceNames().contains(QStringLiteral("statusline.codex.tailer_started:started")); }));

    // The unfinished line completes: delivered once, with no limit on appended lines.
    inputs.clear();
    traces.clear();
    QByteArray more = "count\",\"info\":{\"total_token_usage\":{\"input_tokens\":502}}}}\nnot json\n";
    for (int n = 503; n <= 800; ++n)
        more += tailerTokenLine(n);
    // Attached after the tailer's watcher: once it has heard of a write, the tailer has read it.
    testing::FileChangeWitness witness(rolloutPath());
    append(more);
    ASSERT_TRUE(waitUntil([&] { return inputs.size() == 299; }));
    EXPECT_EQ(inputs.first(), 502);
    EXPECT_EQ(inputs.last(), 800);
    ASSERT_TRUE(witness.waitForChangeAfter(0));
    EXPECT_EQ(inputs.size(), 299);
    qint64 lines = 0;
    for (const Trace& t : reads()) {
        EXPECT_EQ(t.attributes.value(QStringLiteral("catch_up")), QStringLiteral("false"));
        lines += t.attributes.value(QStringLiteral("line_count")).toLongLong();
    }
    EXPECT_EQ(lines, 300) << "the line that is not JSON counts, but yields nothing";

    // A write in the middle of a line delivers nothing until its end arrives.
    inputs.clear();
    int seen = witness.changes();
    append(tailerTokenLine(900).left(20));
    ASSERT_TRUE(witness.waitForChangeAfter(seen));
    EXPECT_TRUE(inputs.isEmpty());
    append(tailerTokenLine(900).mid(20));
    ASSERT_TRUE(waitUntil([&] { return inputs == QList<qint64>{900}; }));

    traces.clear();
    tailer->stop();
    EXPECT_FALSE(tailer->isWatching());
    EXPECT_EQ(traceNames(), QStringList{QStringLiteral("statusline.codex.tailer_stopped:stopped")});
    seen = witness.changes();
    append(tailerTokenLine(901));
    ASSERT_TRUE(witness.waitForChangeAfter(seen));
    EXPECT_EQ(inputs, QList<qint64>{900});
}

TEST_F(CodexRolloutTailerTest, CatchUpOnAHugeFileReadsOnlyItsEnd)
{
    // Several gigabytes of hole before the last lines: reading the whole file would take
    // ages and more memory than a byte array holds.
    {
        const int fd = ::open(QFile::encodeName(rolloutPath()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(6) * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    QByteArray tail = "\n";
    // Long lines, so the end spans several backward reads.
    const QByteArray padding(900, ' ');
    for (int n = 1; n <= 250; ++n) {
        QByteArray line = tailerTokenLine(n);
        line.insert(1, padding);
        tail += line;
    }
    append(tail);

    auto tailer = makeTailer();
    tailer->start();
    ASSERT_EQ(inputs.size(), 200);
    EXPECT_EQ(inputs.first(), 51);
    EXPECT_EQ(inputs.last(), 250);
    EXPECT_EQ(tailer->offset(), quint64(6) * 1024 * 1024 * 1024 + quint64(tail.size()));

    // Exactly the limit: all kept; the first line of the file counts too.
    QFile::remove(rolloutPath());
    QByteArray exact;
    for (int n = 1; n <= 200; ++n)
        exact += tailerTokenLine(n);
    append(exact);
    inputs.clear();
    tailer->start();
    ASSERT_EQ(inputs.size(), 200);
    EXPECT_EQ(inputs.first(), 1);
    tailer->stop();
}

TEST_F(CodexRolloutTailerTest, TruncatedReplacedAndLateFilesAreReadAgainFromTheStart)
{
    auto tailer = makeTailer();
    tailer->start();
    // Nothing there yet: no read is reported, the watcher waits for the file.
    EXPECT_TRUE(reads().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return traceNames().contains(QStringLiteral("statusline.codex.tailer_attachment:waiting")); }));
    for (const Trace& t : traces) {
        if (t.name == QLatin1String("statusline.codex.tailer_attachment")) {
            EXPECT_EQ(t.attributes.value(QStringLiteral("errno")), QStringLiteral("2"));
        }
    }

    append(tailerTokenLine(1) + tailerTokenLine(2));
    ASSERT_TRUE(waitUntil([&] { return inputs == QList<qint64>{1, 2}; }));
    EXPECT_TRUE(traceNames().contains(QStringLiteral("statusline.codex.tailer_attachment:recovered")));

    // Truncated below what was consumed: the lines written after it are delivered.
    inputs.clear();
    {
        QFile file(rolloutPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tailerTokenLine(3));
    }
    ASSERT_TRUE(waitUntil([&] { return inputs.contains(3); }));
    EXPECT_EQ(inputs.last(), 3);

    // Written under another name and moved over the rollout: caught up from its start.
    inputs.clear();
    const QString replacement = home.path(QStringLiteral("rollout-1.jsonl.new"));
    {
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tailerTokenLine(10) + tailerTokenLine(11) + tailerTokenLine(12));
    }
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(rolloutPath()).constData()), 0);
    ASSERT_TRUE(waitUntil([&] { return inputs == QList<qint64>{10, 11, 12}; }));
    append(tailerTokenLine(13));
    ASSERT_TRUE(waitUntil([&] { return inputs.size() == 4; }));
    EXPECT_EQ(inputs.last(), 13);
    tailer->stop();
}

TEST_F(CodexRolloutTailerTest, LongLinesAndForeignHeadersAreSkippedButCounted)
{
    QByteArray longLine = tailerTokenLine(1);
    longLine.insert(1, QByteArray(CodexRolloutTailer::kMaxLineBytes, ' '));
    QByteArray limitLine = tailerTokenLine(2);
    limitLine.insert(1, QByteArray(CodexRolloutTailer::kMaxLineBytes - limitLine.size() + 1, ' '));
    ASSERT_EQ(limitLine.size() - 1, CodexRolloutTailer::kMaxLineBytes);
    append(longLine + limitLine + R"({"type":"session_meta","payload":{"cwd":"/other","model":"x"}})" "\n"
           + R"({"type":"session_meta","payload":{"cwd":"/work/project","model":"x"}})" "\n");

    auto tailer = makeTailer();
    tailer->start();
    EXPECT_EQ(inputs, (QList<qint64>{2, -1}));
    ASSERT_EQ(reads().size(), 1);
    EXPECT_EQ(reads()[0].attributes.value(QStringLiteral("line_count")), QStringLiteral("4"));
    EXPECT_EQ(reads()[0].attributes.value(QStringLiteral("update_count")), QStringLiteral("2"));
    tailer->stop();
}

constexpr qint64 kHostileRolloutBytes = qint64(100) * 1024 * 1024;

// Token lines numbered from `first` until the text holds at least `bytes`.
QByteArray tokenLinesFrom(int first, qint64 bytes, int* last)
{
    QByteArray text;
    int n = first;
    while (text.size() < bytes)
        text += tailerTokenLine(n++);
    *last = n - 1;
    return text;
}

TEST_F(CodexRolloutTailerTest, HostileRolloutsAreLeftOrReadBoundedAndTheNextRecordIsStillSeen)
{
    const QString target = home.path(QStringLiteral("elsewhere.jsonl"));
    const QString fifo = home.path(QStringLiteral("elsewhere.fifo"));
    const QString spare = home.path(QStringLiteral("rollout-1.jsonl.new"));
    // The next record, in a new file moved over `path`.
    const auto moveRecordOver = [&](const QString& path) {
        ASSERT_TRUE(testing::writeFile(spare, tailerTokenLine(900)));
        ASSERT_EQ(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(path).constData()), 0);
    };
    // The next record appended, after a newline: past a line over the bound it is a line of its own.
    const auto appendRecord = [&] { append("\n" + tailerTokenLine(900)); };
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        QStringList warnings;
        // The last record the catch-up delivers; -1: none.
        qint64 caughtUp;
        std::function<void()> recover;
    };
    int lastOfHuge = 0;
    const QList<Case> cases{
        {"a FIFO without a writer", [](const QString& path) { testing::makeFifo(path); },
         {QStringLiteral("rollout:not_regular")}, -1, [&] { moveRecordOver(rolloutPath()); }},
        // The watcher follows the link, so the new file comes in the FIFO's place.
        {"a link to a FIFO",
         [&](const QString& path) {
             testing::makeFifo(fifo);
             ASSERT_TRUE(QFile::link(fifo, path));
         },
         {QStringLiteral("rollout:not_regular")}, -1, [&] { moveRecordOver(fifo); }},
        // A rollout is Codex's file, not ours: a link to one is followed.
        {"a link to a rollout elsewhere",
         [&](const QString& path) {
             ASSERT_TRUE(testing::writeFile(target, tailerTokenLine(3)));
             ASSERT_TRUE(QFile::link(target, path));
         },
         {}, 3, appendRecord},
        {"100 MB without a newline",
         [](const QString& path) { testing::makeSparseFile(path, kHostileRolloutBytes); },
         {QStringLiteral("rollout:line_too_long")}, -1, appendRecord},
        {"100 MB of lines",
         [&](const QString& path) {
             ASSERT_TRUE(testing::writeFile(path, tokenLinesFrom(1, kHostileRolloutBytes, &lastOfHuge)));
         },
         {}, -2, appendRecord},
        {"invalid UTF-8",
         [](const QString& path) { ASSERT_TRUE(testing::writeFile(path, "\xff\xfe\xc0{\"type\n" + tailerTokenLine(4))); },
         {}, 4, appendRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& path : {rolloutPath(), target, fifo})
            QFile::remove(path);
        inputs.clear();
        traces.clear();
        c.make(rolloutPath());
        auto tailer = makeTailer();
        {
            // Opened for writing through the path, a link to the FIFO frees it too.
            testing::FifoOpenGuard guard(rolloutPath());
            tailer->start();
        }
        EXPECT_EQ(warnings(), c.warnings);
        const qint64 expected = c.caughtUp == -2 ? lastOfHuge : c.caughtUp;
        if (expected < 0) {
            EXPECT_TRUE(inputs.isEmpty());
        } else {
            ASSERT_FALSE(inputs.isEmpty());
            EXPECT_EQ(inputs.last(), expected);
            EXPECT_LE(inputs.size(), CodexRolloutTailer::kCatchUpLineLimit);
        }
        EXPECT_LE(tailer->reader().pendingLineBytes(), CodexRolloutTailer::kMaxLineBytes);
        ASSERT_TRUE(waitUntil([&] { return traceNames().contains(QStringLiteral("statusline.codex.tailer_started:started")); }));

        inputs.clear();
        c.recover();
        ASSERT_TRUE(waitUntil([&] { return inputs.contains(900); }));
        EXPECT_EQ(inputs.last(), 900);
        // Every trouble was noted once, however many reads met it.
        EXPECT_EQ(warnings(), c.warnings);
        tailer->stop();
    }
}

TEST_F(CodexRolloutTailerTest, FollowingReadsOneSliceATurnAndStartsAgainOnAReplacedFile)
{
    ASSERT_TRUE(testing::writeFile(rolloutPath(), tailerTokenLine(1)));
    auto tailer = makeTailer();
    tailer->start();
    ASSERT_EQ(inputs, QList<qint64>{1});
    ASSERT_TRUE(waitUntil([&] { return traceNames().contains(QStringLiteral("statusline.codex.tailer_started:started")); }));

    // 100 MB of one unfinished line arrive at once: read a slice per turn, none of it kept.
    const qint64 huge = qint64(tailerTokenLine(1).size()) + kHostileRolloutBytes;
    testing::extendSparseFile(rolloutPath(), huge);
    followUntil(*tailer, [&] { return tailer->offset() == quint64(huge); });
    EXPECT_TRUE(tailer->reader().isDroppingLine());
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("rollout:line_too_long")});
    append("\n" + tailerTokenLine(2));
    followUntil(*tailer, [&] { return inputs.size() == 2; });
    EXPECT_EQ(inputs.last(), 2);

    // Many lines at once: every one delivered, a slice per turn.
    int last = 0;
    const QByteArray lines = tokenLinesFrom(3, 8 * 1024 * 1024, &last);
    append(lines);
    followUntil(*tailer, [&] { return !inputs.isEmpty() && inputs.last() == last; });
    EXPECT_EQ(inputs.size(), last);

    // Replaced while a big append is being read: the new file is caught up from its start.
    append(tokenLinesFrom(last + 1, 8 * 1024 * 1024, &last));
    followUntil(*tailer, [&] { return inputs.last() > last - 10000; });
    ASSERT_LT(inputs.last(), last);
    const QString spare = home.path(QStringLiteral("rollout-1.jsonl.new"));
    ASSERT_TRUE(testing::writeFile(spare, tailerTokenLine(5000000)));
    ASSERT_EQ(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(rolloutPath()).constData()), 0);
    followUntil(*tailer, [&] { return inputs.last() == 5000000; });
    append(tailerTokenLine(5000001));
    followUntil(*tailer, [&] { return inputs.last() == 5000001; });
    EXPECT_EQ(tailer->offset(), quint64(tailerTokenLine(5000000).size() + tailerTokenLine(5000001).size()));

    // Stopped with more to read: the read due at the next turn does not come.
    const quint64 before = tailer->offset();
    append(tokenLinesFrom(1, 1024 * 1024, &last));
    followUntil(*tailer, [&] { return tailer->offset() > before; });
    tailer->stop();
    const quint64 stoppedAt = tailer->offset();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(tailer->offset(), stoppedAt);
}

} // namespace
} // namespace zenquil
