/*
 * Tests spans from creation to export with a tracer wired to an in-memory exporter. A span started
 * by the tracer reaches RecordingExporter through SimpleSpanProcessor when it ends, and the tests
 * then read the stored batches. They cover the form and uniqueness of ids, the link from child to
 * parent, what happens when a span ends twice, and that ends from several threads are exported one
 * at a time.
 */
#include "Platform/Tracing/SimpleSpanProcessor.h"
#include "Platform/Tracing/Tracer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <mutex>
#include <thread>

using namespace zenquil;
using namespace std::chrono_literals;

namespace {

// Keeps each batch and notices calls that overlap. The mutex protects only the vector; overlap is
// detected outside it, since inside the lock no two calls could ever meet.
class RecordingExporter final : public SpanExporter {
public:
    ExportResult exportSpans(const std::vector<SpanData>& spans) override
    {
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is already between here and the fetch_sub.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // Gives other threads a chance to enter while inside is raised, which makes a missing lock
        // in the processor more likely to show.
        std::this_thread::yield();
        {
            std::lock_guard lock(mutex);
            batches.push_back(spans);
        }
        inside.fetch_sub(1);
        return ExportResult::Success;
    }
    ExportResult flush() override { return ExportResult::Success; }
    void shutdown() override {}

    std::mutex mutex;
    std::vector<std::vector<SpanData>> batches;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

struct TracerFixture : ::testing::Test {
    // Declared before tracer because the tracer's initialiser uses it, and members are initialised
    // in order of declaration.
    std::shared_ptr<RecordingExporter> exporter = std::make_shared<RecordingExporter>();
    Tracer tracer{QStringLiteral("Zenquil"), QStringLiteral("1.0.0"), std::make_shared<SimpleSpanProcessor>(exporter)};
};

} // namespace

TEST_F(TracerFixture, IdsAreNonZeroLowerCaseHexAndUnique)
{
    const QRegularExpression traceHex(QStringLiteral("^[0-9a-f]{32}$"));
    const QRegularExpression spanHex(QStringLiteral("^[0-9a-f]{16}$"));
    QSet<QString> traces;
    QSet<QString> spans;
    for (int i = 0; i < 200; ++i) {
        const auto span = tracer.startSpan(QStringLiteral("app.tick"));
        const QString t = SpanContext::hex(span->context().traceId);
        const QString s = SpanContext::hex(span->context().spanId);
        EXPECT_TRUE(traceHex.match(t).hasMatch()) << t.toStdString();
        EXPECT_TRUE(spanHex.match(s).hasMatch()) << s.toStdString();
        EXPECT_NE(t, QString(32, QLatin1Char('0')));
        EXPECT_NE(s, QString(16, QLatin1Char('0')));
        traces.insert(t);
        spans.insert(s);
    }
    EXPECT_EQ(traces.size(), 200);
    EXPECT_EQ(spans.size(), 200);
}

TEST(SpanContextHex, WritesEveryByteAsTwoLowerCaseDigits)
{
    // Includes 0x00, 0x01 and 0x0a, where a missing leading zero would shorten the text.
    const SpanId id{0x00, 0x01, 0x0a, 0x10, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(SpanContext::hex(id), QStringLiteral("00010a107f80abff"));
}

TEST_F(TracerFixture, ChildSharesTheTraceAndNamesItsParent)
{
    const auto root = tracer.startSpan(QStringLiteral("pr.poll.cycle"));
    const auto child = tracer.startSpan(QStringLiteral("pr.check"), root->context());
    EXPECT_FALSE(root->parentSpanId().has_value());
    EXPECT_EQ(child->context().traceId, root->context().traceId);
    ASSERT_TRUE(child->parentSpanId().has_value());
    EXPECT_EQ(*child->parentSpanId(), root->context().spanId);
    EXPECT_NE(child->context().spanId, root->context().spanId);
}

TEST_F(TracerFixture, FirstEndWinsAndIsExportedOnce)
{
    const SpanTime start = SpanTime(1000s);
    const auto span = tracer.startSpan(QStringLiteral("pr.poll.cycle"), std::nullopt, start);
    // Attributes set before the first end are exported; the later "cancelled" and the later end
    // time must not change the span already handed over.
    span->setAttribute(QStringLiteral("outcome"), QStringLiteral("superseded"));
    span->end(start + 5s);
    span->setAttribute(QStringLiteral("outcome"), QStringLiteral("cancelled"));
    span->end(start + 9s);

    // Read right after end() without waiting, so this relies on the processor exporting within
    // that call.
    ASSERT_EQ(exporter->batches.size(), 1u);
    ASSERT_EQ(exporter->batches[0].size(), 1u);
    const SpanData& d = exporter->batches[0][0];
    EXPECT_EQ(d.startTime, start);
    EXPECT_EQ(d.endTime, start + 5s);
    EXPECT_EQ(d.attributes.value(QStringLiteral("outcome")), QStringLiteral("superseded"));
    EXPECT_TRUE(span->hasEnded());
}

TEST_F(TracerFixture, ConcurrentEndsReachTheExporterOneAtATime)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                tracer.startSpan(QStringLiteral("app.tick"))->end();
        });
    }
    // The batches are read without the mutex below, so every thread has to be joined first. Four
    // threads with 100 spans each give 400 batches of one span.
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(exporter->overlapped);
    EXPECT_EQ(exporter->batches.size(), 400u);
}
