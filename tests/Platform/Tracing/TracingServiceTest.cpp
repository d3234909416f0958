/*
 * Runs TracingService end to end, from a recorded event to the log lines and the JSONL files on
 * disk. configure() switches file writing on or off and names the folder; record(), startSpan()
 * with end(), and withSpan() then produce spans. Files are written on a shared queue, so a test
 * has to drain it before it reads a file or claims that none exists. The fixture gives each test
 * its own home folder and service, while the log and the queue are shared by the whole process,
 * which is why event names are made unique where log lines are counted.
 */
#include "Platform/Tracing/TracingService.h"

#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/JSONLTrimmer.h"
#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Support/SerialQueue.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::fileMode;
using zenquil::testing::readFile;

namespace {

// Parses one JSON object per line. The text ends with a line break, so the split yields a last
// empty piece, which is skipped. A line that does not parse becomes an empty object, so it still
// counts in the size checks.
QList<QJsonObject> objectsOf(const QString& path)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : readFile(path).split('\n')) {
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

bool isMetadataObject(const QJsonObject& o)
{
    return o.value(QStringLiteral("_type")).toString() == QStringLiteral("metadata");
}

// Leaves out metadata lines, so indexes into the result count spans only, in the order in which
// they were written.
QList<QJsonObject> spansOf(const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : objectsOf(path)) {
        if (!isMetadataObject(o))
            out.append(o);
    }
    return out;
}

class TracingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings belong to the process, not to the fixture, so TearDown has to restore
        // them.
        AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    void TearDown() override
    {
        // Queued writes may still point into this test's home folder, so they have to finish
        // before the members are destroyed.
        PerPaneSpanExporter::fileQueue().waitUntilDrained();
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
        AppLog::setJournalSocketPathForTesting({});
    }

    QString traces() const { return home.path(QStringLiteral("data/zenquil/traces")); }
    static void drain() { PerPaneSpanExporter::fileQueue().waitUntilDrained(); }
    static QString unique(const QString& prefix) { return prefix + QUuid::createUuid().toString(QUuid::Id128); }

    static int logLinesFor(const QString& event)
    {
        int n = 0;
        for (const auto& e : AppLog::entries()) {
            // The name must be the whole message or be followed by a space, so an event that
            // merely starts with the same text is not counted.
            if (e.message == event || e.message.startsWith(event + QLatin1Char(' ')))
                ++n;
        }
        return n;
    }

    QStringList treeOf(const QString& root) const
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        // Directory iteration has no fixed order; sorting makes the list comparable with a literal
        // one.
        out.sort();
        return out;
    }

    // Declared before service, so the service is destroyed first, while its folder still exists.
    zenquil::testing::ScopedTestHome home;
    TracingService service;
};

} // namespace

TEST_F(TracingServiceTest, WithDebugModeOffEventsOnlyReachTheLog)
{
    service.configure(false, traces());
    const QString event = unique(QStringLiteral("pane.off."));
    service.record(event, {{QStringLiteral("pane.id"), QStringLiteral("P")}});
    // Read without draining: the log line must be there as soon as record() returns.
    EXPECT_EQ(logLinesFor(event), 1);
    EXPECT_FALSE(service.isEnabled());
    // Without debug mode there is no handle, so callers hold a null one and pass it to end() and
    // withSpan(), as the lines below do.
    EXPECT_EQ(service.startSpan(QStringLiteral("pr.poll.cycle")), nullptr);

    // The marker becomes the newest log entry. If end() on a null handle logged anything, back()
    // would no longer be the marker.
    const QString marker = unique(QStringLiteral("app.marker."));
    AppLog::log(marker, AppLog::Level::Debug);
    service.end(nullptr, {{QStringLiteral("x"), QStringLiteral("y")}});
    EXPECT_EQ(AppLog::entries().back().message, marker); // not even a log line

    // The body has to run and its result has to come back even though no span is opened.
    const int result = QCoro::waitFor(service.withSpan<int>(QStringLiteral("tab.git.run"), nullptr, {},
                                                            []() -> QCoro::Task<int> { co_return 42; }));
    EXPECT_EQ(result, 42);
    // Without the drain, a write still waiting in the queue would let the next check pass by
    // mistake.
    drain();
    EXPECT_FALSE(QFileInfo::exists(traces()));
}

TEST_F(TracingServiceTest, CaptureKeepsRecordCallsOnlyWhateverTheMode)
{
    service.setTestCaptureEnabled(true);
    // Capture has to give the same two events with files off and on. Spans from startSpan() and
    // withSpan() are not captured, and with debug off the nested call passes null to end().
    for (bool debug : {false, true}) {
        service.setRecordedEventsForTesting({});
        service.configure(debug, traces());
        service.record(QStringLiteral("app.one"), {{QStringLiteral("k"), QStringLiteral("v")}});
        service.end(service.startSpan(QStringLiteral("app.span")));
        QCoro::waitFor(service.withSpan<void>(QStringLiteral("app.with"), nullptr, {},
                                              []() -> QCoro::Task<void> { co_return; }));
        service.record(QStringLiteral("app.two"));
        const QList<TracingService::RecordedEvent> expected{
            {QStringLiteral("app.one"), {{QStringLiteral("k"), QStringLiteral("v")}}},
            {QStringLiteral("app.two"), {}}};
        EXPECT_EQ(service.recordedEventsForTesting(), expected) << "debug " << debug;
    }
}

TEST_F(TracingServiceTest, HeadlessRunWritesOneFilePerPaneInAFolderPerTab)
{
    service.configure(true, traces());
    ASSERT_TRUE(service.isEnabled());
    struct Pane {
        const char* paneId;
        const char* paneName;
        const char* tabId;
        const char* tabName;
    };
    // Folder and file names are the cleaned name, a dash and the first eight characters of the id.
    // Each space, '#' or '/' becomes an underscore, so "claude #1" turns into claude__1 and
    // "infra/ops" into the single folder infra_ops. The first two panes share a tab id and so
    // share a folder.
    const Pane panes[] = {
        {"9B8E7D6C-0000-0000-0000-000000000001", "claude #1", "4F3C2A10-0000-0000-0000-00000000000A", "My Repo"},
        {"1A2B3C4D-0000-0000-0000-000000000002", "codex", "4F3C2A10-0000-0000-0000-00000000000A", "My Repo"},
        {"77777777-0000-0000-0000-000000000003", "zsh", "ABCDEF01-0000-0000-0000-00000000000B", "infra/ops"},
    };
    // The second round has to append to the files of the first, without new files or a second
    // metadata line.
    for (int round = 0; round < 2; ++round) {
        for (const Pane& p : panes) {
            service.record(QStringLiteral("terminal.process.started"),
                           {{QStringLiteral("pane.id"), QString::fromLatin1(p.paneId)},
                            {QStringLiteral("pane.name"), QString::fromLatin1(p.paneName)},
                            {QStringLiteral("tab.id"), QString::fromLatin1(p.tabId)},
                            {QStringLiteral("tab.name"), QString::fromLatin1(p.tabName)},
                            {QStringLiteral("round"), QString::number(round)}});
        }
    }
    // Has no pane or tab attributes, so it goes to _global/global.jsonl.
    service.record(QStringLiteral("app.launched"));
    drain();

    const QStringList expected{
        QStringLiteral("My_Repo-4F3C2A10/claude__1-9B8E7D6C.jsonl"),
        QStringLiteral("My_Repo-4F3C2A10/codex-1A2B3C4D.jsonl"),
        QStringLiteral("_global/global.jsonl"),
        QStringLiteral("infra_ops-ABCDEF01/zsh-77777777.jsonl"),
    };
    EXPECT_EQ(treeOf(traces()), expected);
    for (const QString& rel : expected) {
        const QString path = traces() + QLatin1Char('/') + rel;
        EXPECT_EQ(fileMode(path), 0600) << rel.toStdString();
        EXPECT_EQ(fileMode(QFileInfo(path).absolutePath()), 0700) << rel.toStdString();
        const auto objects = objectsOf(path);
        ASSERT_FALSE(objects.isEmpty());
        EXPECT_TRUE(isMetadataObject(objects[0]));
        const QJsonObject resource = objects[0].value(QStringLiteral("resource")).toObject();
        EXPECT_EQ(resource.value(QStringLiteral("service.name")).toString(), QStringLiteral("Zenquil"));
        EXPECT_EQ(resource.value(QStringLiteral("service.version")).toString(), QStringLiteral("1.0.0"));
        // One metadata line plus two rounds makes 3 for a pane file; the global file has its
        // metadata line and one event.
        EXPECT_EQ(objects.size(), rel.startsWith(QStringLiteral("_global")) ? 2 : 3);
    }
    EXPECT_EQ(fileMode(traces()), 0700);
    const auto zsh = objectsOf(traces() + QStringLiteral("/infra_ops-ABCDEF01/zsh-77777777.jsonl"));
    // The metadata keeps the name as given, slash included; only the path uses the cleaned form.
    EXPECT_EQ(zsh[0].value(QStringLiteral("tabName")).toString(), QStringLiteral("infra/ops"));
    EXPECT_EQ(zsh[2].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("round")).toString(),
              QStringLiteral("1"));
}

TEST_F(TracingServiceTest, ExplicitTimesAndParentsReachTheSpanLine)
{
    service.configure(true, traces());
    const auto parent = service.startSpan(QStringLiteral("session.restore"));
    ASSERT_NE(parent, nullptr);
    // A start in the past shows that the given times are written and not the moment of the call.
    const SpanTime start = SpanClock::now() - 10s;
    service.record(QStringLiteral("session.tab"), parent, start, start + 1234ms, {});
    service.end(parent, {{QStringLiteral("tabs"), QStringLiteral("2")}});
    drain();

    const auto spans = spansOf(traces() + QStringLiteral("/_global/global.jsonl"));
    ASSERT_EQ(spans.size(), 2);
    // The child is complete when record() returns, while the parent is written at end(), so the
    // child's line comes first.
    const QJsonObject child = spans[0];
    const QJsonObject root = spans[1];
    EXPECT_EQ(child.value(QStringLiteral("durationMs")).toInteger(), 1234);
    EXPECT_EQ(child.value(QStringLiteral("startEpochMs")).toInteger(),
              std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    EXPECT_EQ(child.value(QStringLiteral("traceId")), root.value(QStringLiteral("traceId")));
    EXPECT_EQ(child.value(QStringLiteral("parentSpanId")), root.value(QStringLiteral("spanId")));
    EXPECT_FALSE(root.contains(QStringLiteral("parentSpanId")));
    EXPECT_EQ(root.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("tabs")).toString(),
              QStringLiteral("2"));
}

TEST_F(TracingServiceTest, ASpanOpenedInDebugModeIsWrittenWhenItEndsAfterwards)
{
    const QString event = unique(QStringLiteral("pr.poll.cycle."));
    service.configure(true, traces());
    const auto handle = service.startSpan(event);
    // Debug mode goes off while the span is open. The handle stays usable and the span still goes
    // to the folder that was set when it began.
    service.configure(false, traces());
    ASSERT_NE(handle, nullptr);
    // Taken after startSpan(), so any line logged by opening the span is not part of the
    // difference.
    const int logged = logLinesFor(event);
    service.end(handle, {{QStringLiteral("outcome"), QStringLiteral("superseded")}});
    service.end(handle, {{QStringLiteral("outcome"), QStringLiteral("cancelled")}});
    drain();
    // Both calls to end() log a line, but only the first writes the span, with its own outcome.
    EXPECT_EQ(logLinesFor(event), logged + 2);
    const auto spans = spansOf(traces() + QStringLiteral("/_global/global.jsonl"));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("superseded"));
}

TEST_F(TracingServiceTest, ReconfiguringAddsAMetadataLineToAnExistingFile)
{
    service.configure(true, traces());
    service.record(QStringLiteral("app.one"));
    service.configure(true, traces());
    service.record(QStringLiteral("app.two"));
    drain();
    const auto objects = objectsOf(traces() + QStringLiteral("/_global/global.jsonl"));
    // Each configure() makes the next write start with a metadata line, even when the file and
    // folder are the same: two lines for each of the two events.
    ASSERT_EQ(objects.size(), 4);
    EXPECT_TRUE(isMetadataObject(objects[0]));
    EXPECT_FALSE(isMetadataObject(objects[1]));
    EXPECT_TRUE(isMetadataObject(objects[2]));
    EXPECT_EQ(objects[3].value(QStringLiteral("name")).toString(), QStringLiteral("app.two"));
}

TEST_F(TracingServiceTest, WithSpanEndsItsSpanAndPassesTheErrorOn)
{
    service.configure(true, traces());
    auto task = service.withSpan<int>(QStringLiteral("tab.git.run"), nullptr,
                                            {{QStringLiteral("cwd"), QStringLiteral("/r")}},
                                            []() -> QCoro::Task<int> {
                                                throw std::runtime_error("git failed");
                                                // Never reached, but co_return makes this lambda a
                                                // coroutine. Without it the exception would leave
                                                // the call directly instead of being stored in the
                                                // task and rethrown by co_await.
                                                co_return 0;
                                            });
    // waitFor cannot carry an exception out; a wrapper turns it into a value.
    auto caught = [](QCoro::Task<int> t) -> QCoro::Task<QString> {
        try {
            co_await t;
            co_return QStringLiteral("no error");
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    EXPECT_EQ(QCoro::waitFor(caught(std::move(task))), QStringLiteral("git failed"));
    drain();
    const auto spans = spansOf(traces() + QStringLiteral("/_global/global.jsonl"));
    // The span is written although the body threw, so withSpan() has to end it on the error path
    // too.
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].value(QStringLiteral("name")).toString(), QStringLiteral("tab.git.run"));
}

TEST(TracingServiceShared, IsOneInstance)
{
    EXPECT_EQ(&TracingService::shared(), &TracingService::shared());
}
