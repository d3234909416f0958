#include "Platform/Tracing/PerPaneSpanExporter.h"

#include "Platform/Tracing/JSONLTrimmer.h"
#include "Support/SerialQueue.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <thread>

using namespace zenquil;
using zenquil::testing::readFile;

namespace {

const QString kPane = QStringLiteral("9B8E7D6C-1111-2222-3333-444455556666");
const QString kTab = QStringLiteral("4F3C2A10-AAAA-BBBB-CCCC-DDDDEEEEFFFF");

SpanData spanFor(const SpanAttributes& attributes, const QString& name = QStringLiteral("pane.activated"))
{
    SpanData d;
    d.name = name;
    d.context.traceId = SpanContext::randomTraceId();
    d.context.spanId = SpanContext::randomSpanId();
    d.startTime = SpanClock::now();
    d.endTime = d.startTime + std::chrono::milliseconds(3);
    d.attributes = attributes;
    return d;
}

SpanAttributes paneAttributes(const QString& paneId = kPane)
{
    return {{QStringLiteral("pane.id"), paneId},
            {QStringLiteral("pane.name"), QStringLiteral("claude #1")},
            {QStringLiteral("tab.id"), kTab},
            {QStringLiteral("tab.name"), QStringLiteral("My Repo")}};
}

QList<QByteArray> linesOf(const QString& path)
{
    QList<QByteArray> lines = readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isMetadata(const QByteArray& line)
{
    return line.contains(JSONLTrimmer::kMetadataText);
}

class ExporterTest : public ::testing::Test {
protected:
    QString traces() const { return home.path(QStringLiteral("traces")); }
    static void drain() { PerPaneSpanExporter::fileQueue().waitUntilDrained(); }
    QString paneFile() const { return traces() + QStringLiteral("/My_Repo-4F3C2A10/claude__1-9B8E7D6C.jsonl"); }

    zenquil::testing::ScopedTestHome home;
};

int graphemeCount(const QString& s)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (f.toNextBoundary() >= 0)
        ++n;
    return n;
}

} // namespace

TEST(PerPaneSpanLines, SpanLineIsCompactWithSortedKeys)
{
    SpanData d;
    d.name = QStringLiteral("pane.activated");
    d.context.traceId = {0x0a, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff};
    d.context.spanId = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    d.startTime = SpanTime(std::chrono::microseconds(1000900));  // 1,000.9 ms
    d.endTime = SpanTime(std::chrono::microseconds(1002100));    // 1,002.1 ms
    d.attributes = {{QStringLiteral("z"), QStringLiteral("last")}, {QStringLiteral("cwd"), QStringLiteral("/tmp/a")}};

    EXPECT_EQ(PerPaneSpanExporter::encodeSpanLine(d),
              QByteArray(R"({"attributes":{"cwd":"\/tmp\/a","z":"last"},"durationMs":1,"endEpochMs":1002,)"
                         R"("name":"pane.activated","spanId":"1020304050607080","startEpochMs":1000,)"
                         R"("traceId":"0a0b00000000000000000000000001ff"})"));

    d.parentSpanId = SpanId{1, 2, 3, 4, 5, 6, 7, 8};
    d.attributes.clear();
    EXPECT_EQ(PerPaneSpanExporter::encodeSpanLine(d),
              QByteArray(R"({"attributes":{},"durationMs":1,"endEpochMs":1002,"name":"pane.activated",)"
                         R"("parentSpanId":"0102030405060708","spanId":"1020304050607080","startEpochMs":1000,)"
                         R"("traceId":"0a0b00000000000000000000000001ff"})"));
}

TEST(PerPaneSpanLines, MetadataLineSortsTheNestedResourceToo)
{
    PerPaneSpanExporter::MetadataLine m;
    m.paneId = kPane;
    m.paneName = QStringLiteral("claude #1");
    m.tabId = kTab;
    m.tabName = QStringLiteral("My Repo");
    m.createdAt = QStringLiteral("2024-05-01T12:30:00Z");
    m.resource = {{QStringLiteral("service.version"), QStringLiteral("1.0.0")},
                  {QStringLiteral("service.name"), QStringLiteral("Zenquil")},
                  {QStringLiteral("os.type"), QStringLiteral("linux")}};
    EXPECT_EQ(PerPaneSpanExporter::encodeMetadataLine(m),
              QByteArray(R"({"_type":"metadata","createdAt":"2024-05-01T12:30:00Z",)"
                         R"("paneId":"9B8E7D6C-1111-2222-3333-444455556666","paneName":"claude #1",)"
                         R"("resource":{"os.type":"linux","service.name":"Zenquil","service.version":"1.0.0"},)"
                         R"("tabId":"4F3C2A10-AAAA-BBBB-CCCC-DDDDEEEEFFFF","tabName":"My Repo"})"));
}

TEST(PerPaneSpanLayout, FileNamesFromTheSpanAttributes)
{
    const auto attrs = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        SpanAttributes a;
        for (const auto& [k, v] : pairs)
            a.insert(QString::fromUtf8(k), QString::fromUtf8(v));
        return a;
    };
    const struct {
        SpanAttributes attributes;
        const char* expected;
    } cases[] = {
        {attrs({}), "_global/global.jsonl"},
        {attrs({{"tab.name", "ignored without a pane"}}), "_global/global.jsonl"},
        {attrs({{"pane.id", "9B8E7D6C-1111"}, {"pane.name", "claude #1"}, {"tab.id", "4F3C2A10-AAAA"},
                {"tab.name", "My Repo"}}),
         "My_Repo-4F3C2A10/claude__1-9B8E7D6C.jsonl"},
        {attrs({{"pane.id", "9B8E7D6C-1111"}}), "unknown-unknown/unknown-9B8E7D6C.jsonl"},
        {attrs({{"pane.id", "abc"}}), "unknown-unknown/unknown-abc.jsonl"},
        {attrs({{"pane.id", ""}}), "unknown-unknown/unknown-.jsonl"},
        {attrs({{"pane.id", "P"}, {"pane.name", "/ /"}, {"tab.name", "  "}, {"tab.id", "T"}}), "__-T/___-P.jsonl"},
        {attrs({{"pane.id", "P"}, {"pane.name", "Café-é_1.x"}, {"tab.name", "Ünïcødé"}, {"tab.id", "T"}}),
         "Ünïcødé-T/Café-é_1.x-P.jsonl"},
        // Outside text never climbs out of the traces folder.
        {attrs({{"pane.id", "../../x"}, {"pane.name", ".."}, {"tab.name", "../.."}, {"tab.id", "/etc/pas"}}),
         ".._..-_etc_pas/..-.._.._x.jsonl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerPaneSpanExporter::relativeFilePath(c.attributes), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(PerPaneSpanLayout, LongNamesAreCappedOnCharacterBoundaries)
{
    const QString decomposedE = QStringLiteral("e\u0301");        // one character, two code units
    const QString cjkExtB = QString::fromUcs4(U"\U00020000", 1); // a letter needing 4 UTF-8 bytes
    const struct {
        const char* what;
        QString name;
        int expectedCharacters;
    } cases[] = {
        {"ascii", QString(100, QLatin1Char('a')), 64},
        {"exactly 64", QString(64, QLatin1Char('b')), 64},
        {"combining marks", decomposedE.repeated(70), 64},
        {"supplementary letters", cjkExtB.repeated(70), -1}, // the byte limit cuts first
        {"short", QStringLiteral("shell"), 5},
    };
    for (const auto& c : cases) {
        const SpanAttributes a{{QStringLiteral("pane.id"), kPane},
                               {QStringLiteral("pane.name"), c.name},
                               {QStringLiteral("tab.id"), kTab},
                               {QStringLiteral("tab.name"), c.name}};
        const QString path = PerPaneSpanExporter::relativeFilePath(a);
        const QStringList parts = path.split(QLatin1Char('/'));
        ASSERT_EQ(parts.size(), 2) << c.what;
        const QString tabPart = parts[0].section(QLatin1Char('-'), 0, -2);
        const QString panePart = parts[1].section(QLatin1Char('-'), 0, -2);
        EXPECT_EQ(tabPart, panePart) << c.what;
        EXPECT_TRUE(parts[0].endsWith(QStringLiteral("-4F3C2A10"))) << c.what;
        EXPECT_TRUE(parts[1].endsWith(QStringLiteral("-9B8E7D6C.jsonl"))) << c.what;
        EXPECT_TRUE(c.name.startsWith(panePart)) << c.what; // a prefix, cut between characters
        EXPECT_FALSE(panePart.isEmpty()) << c.what;
        EXPECT_FALSE(panePart.back().isHighSurrogate()) << c.what;
        EXPECT_LE(graphemeCount(panePart), PerPaneSpanExporter::kMaxNameCharacters) << c.what;
        if (c.expectedCharacters >= 0) {
            EXPECT_EQ(graphemeCount(panePart), c.expectedCharacters) << c.what;
        }
        for (const QString& part : parts)
            EXPECT_LE(part.toUtf8().size(), 255) << c.what;
    }
}

TEST(PerPaneSpanLayout, MaxBytesPerFileHasAFloorOfOneMebibyte)
{
    const struct {
        qint64 given;
        qint64 expected;
    } cases[] = {{0, 1048576}, {100, 1048576}, {1048576, 1048576}, {10485760, 10485760}};
    for (const auto& c : cases)
        EXPECT_EQ(PerPaneSpanExporter(QStringLiteral("/nowhere"), c.given, {}).maxBytesPerFile(), c.expected);
}

TEST_F(ExporterTest, OneMetadataLinePerExporterAndFileWithThePaneAndTab)
{
    const SpanAttributes resource{{QStringLiteral("service.name"), QStringLiteral("Zenquil")}};
    {
        PerPaneSpanExporter first(traces(), 0, resource);
        first.exportSpans({spanFor(paneAttributes())});
        first.exportSpans({spanFor(paneAttributes()), spanFor({})});
    }
    drain();
    auto lines = linesOf(paneFile());
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(isMetadata(lines[0]));
    const QJsonObject meta = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(meta.value(QStringLiteral("paneId")).toString(), kPane);
    EXPECT_EQ(meta.value(QStringLiteral("paneName")).toString(), QStringLiteral("claude #1"));
    EXPECT_EQ(meta.value(QStringLiteral("tabId")).toString(), kTab);
    EXPECT_EQ(meta.value(QStringLiteral("tabName")).toString(), QStringLiteral("My Repo"));
    EXPECT_EQ(meta.value(QStringLiteral("resource")).toObject().value(QStringLiteral("service.name")).toString(),
              QStringLiteral("Zenquil"));
    EXPECT_FALSE(isMetadata(lines[1]));
    EXPECT_FALSE(isMetadata(lines[2]));

    const auto global = linesOf(traces() + QStringLiteral("/_global/global.jsonl"));
    ASSERT_EQ(global.size(), 2);
    const QJsonObject g = QJsonDocument::fromJson(global[0]).object();
    EXPECT_EQ(g.value(QStringLiteral("paneId")).toString(), QStringLiteral("_global"));
    EXPECT_EQ(g.value(QStringLiteral("paneName")).toString(), QStringLiteral("global"));
    EXPECT_EQ(g.value(QStringLiteral("tabId")).toString(), QStringLiteral("_global"));
    EXPECT_EQ(g.value(QStringLiteral("tabName")).toString(), QStringLiteral("_global"));

    // A later exporter remembers nothing: its first write adds a metadata line below.
    PerPaneSpanExporter second(traces(), 0, resource);
    second.exportSpans({spanFor(paneAttributes())});
    drain();
    lines = linesOf(paneFile());
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(isMetadata(lines[3]));
    EXPECT_FALSE(isMetadata(lines[4]));
}

TEST_F(ExporterTest, AKeysFileStaysFixedWhenTheNamesChangeLater)
{
    PerPaneSpanExporter exporter(traces(), 0, {});
    exporter.exportSpans({spanFor(paneAttributes())});
    SpanAttributes renamed = paneAttributes();
    renamed[QStringLiteral("pane.name")] = QStringLiteral("renamed");
    exporter.exportSpans({spanFor(renamed)});
    drain();
    EXPECT_EQ(linesOf(paneFile()).size(), 3);
    EXPECT_EQ(QDir(traces() + QStringLiteral("/My_Repo-4F3C2A10")).entryList(QDir::Files).size(), 1);
}

TEST_F(ExporterTest, MissingNamesGiveEmptyTextInTheMetadataLine)
{
    PerPaneSpanExporter exporter(traces(), 0, {});
    exporter.exportSpans({spanFor({{QStringLiteral("pane.id"), kPane}})});
    drain();
    const auto lines = linesOf(traces() + QStringLiteral("/unknown-unknown/unknown-9B8E7D6C.jsonl"));
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject meta = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(meta.value(QStringLiteral("paneId")).toString(), kPane);
    for (const char* key : {"paneName", "tabId", "tabName"})
        EXPECT_EQ(meta.value(QString::fromLatin1(key)), QJsonValue(QString())) << key;
}

TEST_F(ExporterTest, AFileDeletedUnderALiveExporterIsRecreatedWithMetadataFirst)
{
    PerPaneSpanExporter exporter(traces(), 0, {});
    exporter.exportSpans({spanFor(paneAttributes(), QStringLiteral("pane.one"))});
    drain();
    ASSERT_TRUE(QFile::remove(paneFile()));
    exporter.exportSpans({spanFor(paneAttributes(), QStringLiteral("pane.two"))});
    exporter.exportSpans({spanFor(paneAttributes(), QStringLiteral("pane.three"))});
    drain();

    const auto lines = linesOf(paneFile());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(isMetadata(lines[0]));
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("paneName")).toString(),
              QStringLiteral("claude #1"));
    EXPECT_TRUE(lines[1].contains("pane.two"));
    EXPECT_TRUE(lines[2].contains("pane.three"));
    EXPECT_EQ(zenquil::testing::fileMode(paneFile()), 0600);
}

TEST_F(ExporterTest, AnOverLongFileIsTrimmedToMetadataMarkerAndNewestLines)
{
    PerPaneSpanExporter exporter(traces(), 0, {}); // 1 MiB
    const QString big(20000, QLatin1Char('x'));
    for (int i = 0; i < 80; ++i) { // about 1.6 MB in all
        SpanAttributes a = paneAttributes();
        a[QStringLiteral("payload")] = big;
        a[QStringLiteral("seq")] = QString::number(i);
        exporter.exportSpans({spanFor(a)});
    }
    drain();
    const QByteArray content = readFile(paneFile());
    EXPECT_LE(content.size(), 1048576);
    const auto lines = linesOf(paneFile());
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(isMetadata(lines[0]));
    EXPECT_EQ(lines[1], QByteArray(JSONLTrimmer::kTraceMarker));
    int previous = -1;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QJsonObject span = QJsonDocument::fromJson(lines[i]).object();
        ASSERT_FALSE(span.isEmpty()) << "line " << i << " is not a whole span";
        const int seq = span.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("seq")).toString().toInt();
        EXPECT_EQ(seq, previous < 0 ? seq : previous + 1);
        previous = seq;
    }
    EXPECT_EQ(previous, 79);
}

TEST_F(ExporterTest, ExportersOnSeveralThreadsNeverInterleaveInsideALine)
{
    const int threads = 4;
    const int perThread = 60;
    const QString payload(3000, QLatin1Char('p'));
    std::vector<std::unique_ptr<PerPaneSpanExporter>> exporters;
    for (int t = 0; t < threads; ++t)
        exporters.push_back(std::make_unique<PerPaneSpanExporter>(traces(), 0, SpanAttributes{}));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                SpanAttributes a = paneAttributes();
                a[QStringLiteral("payload")] = payload;
                exporters[t]->exportSpans({spanFor(a)});
            }
        });
    }
    for (auto& w : workers)
        w.join();
    drain();

    const auto lines = linesOf(paneFile());
    ASSERT_EQ(lines.size(), threads * perThread + threads);
    EXPECT_TRUE(isMetadata(lines[0]));
    int metadata = 0;
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(o.isEmpty()) << "a broken line";
        if (isMetadata(line)) {
            ++metadata;
            continue;
        }
        EXPECT_EQ(o.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("payload")).toString(), payload);
    }
    EXPECT_EQ(metadata, threads);
}
