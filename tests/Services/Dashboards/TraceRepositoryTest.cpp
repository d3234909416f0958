/*
 * Drives the trace repository over a temporary traces folder. refresh() lists folders as tabs and
 * their files as panes, and selectPane() reads one pane's spans and then follows that file through
 * writes, deletion and replacement. Listing and selection are independent: a pane can be selected
 * without a refresh, and a refresh leaves the selection alone. The first read after a selection is
 * immediate, while later changes arrive through the event loop and are polled for.
 */
#include "Services/Dashboards/TraceRepository.h"

#include "Platform/Tracing/TraceFileReader.h"

#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Process/FileChangeWitness.h"
#include "support/QueuedTurns.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

// Uses the exporter's own encoder, so pane names are read from the form the writer produces. The
// result has no line break; callers add it, or leave it off to get an unterminated line.
QByteArray metadataLine(const QString& paneId, const QString& paneName)
{
    PerPaneSpanExporter::MetadataLine m;
    m.paneId = paneId;
    m.paneName = paneName;
    m.tabId = "TAB-ID";
    m.tabName = "Backend";
    m.createdAt = "2024-01-02T03:04:05Z";
    m.resource = {{"service.name", "Zenquil"}};
    return PerPaneSpanExporter::encodeMetadataLine(m);
}

// Fills in a minimal span line, without a line break. The span id is "s-" plus the name, so equal
// names give equal span ids. The name is inserted first and is not escaped: one containing a quote
// would break the JSON, and one containing "%2" would be filled in by a later arg().
QByteArray spanLine(const QString& name, qint64 start = 100, qint64 end = 150, const QString& traceId = "t1")
{
    return QStringLiteral(R"({"attributes":{},"endEpochMs":%3,"name":"%1","spanId":"s-%1","startEpochMs":%2,"traceId":"%4"})")
        .arg(name)
        .arg(start)
        .arg(end)
        .arg(traceId)
        .toUtf8();
}

QStringList spanNames(const QList<StoredSpan>& spans)
{
    QStringList names;
    for (const StoredSpan& s : spans)
        names.append(s.name);
    return names;
}

class TraceRepositoryTest : public ::testing::Test {
protected:
    // The folder is not created by the fixture, so a test starts with it missing until write() or
    // mkdir() makes it.
    QString traces() const { return home.path("traces"); }
    QString path(const QString& relative) const { return traces() + "/" + relative; }

    // Creates the folders on the way and rewrites the file in place, keeping the same file rather
    // than replacing it. The replacement case uses rename() instead.
    void write(const QString& relative, const QByteArray& contents)
    {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(contents), contents.size());
    }
    // Opening for append also creates a missing file, but not its folder.
    void append(const QString& relative, const QByteArray& contents)
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(contents), contents.size());
    }
    // An empty path makes the traces folder itself.
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    // Tab ids and names, and each tab's panes, as one text per tab: "id|name|pane,pane".
    static QStringList describe(const QList<TraceTab>& tabs)
    {
        QStringList out;
        for (const TraceTab& tab : tabs) {
            QStringList panes;
            for (const TracePane& pane : tab.panes)
                panes.append(QFileInfo(pane.fileURL).fileName());
            out.append(tab.id + "|" + tab.name + "|" + panes.join(","));
        }
        return out;
    }

    ScopedTestHome home;
};

} // namespace

TEST_F(TraceRepositoryTest, MissingEmptyOrPlainFileFolderListsNoTabs)
{
    TraceRepository repo(traces());
    QSignalSpy tabsChanged(&repo, &TraceRepository::tabsChanged);
    repo.refresh();
    EXPECT_TRUE(repo.tabs().isEmpty());
    mkdir("");
    repo.refresh();
    EXPECT_TRUE(repo.tabs().isEmpty());
    // The path has to be free before a plain file can take the place of the folder.
    ASSERT_TRUE(QDir().rmdir(traces()));
    {
        QFile plain(traces());
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    repo.refresh();
    EXPECT_TRUE(repo.tabs().isEmpty());
    // The list was empty before and after each of the three refreshes, so no change may be told.
    EXPECT_EQ(tabsChanged.count(), 0);
}

TEST_F(TraceRepositoryTest, ListsTabFoldersByNameRuleWithGlobalLast)
{
    const QByteArray line = spanLine("x") + "\n";
    // The id is what follows the last dash, or the whole name when there is none. The tab name
    // loses that ending only if it has exactly eight characters: "a-b-12345678" is named a-b, but
    // "a-b-1234567" keeps its full name with the id 1234567. "Backend-" ends up with an empty id.
    for (const char* folder : {"Backend-1A2B3C4D", "api-server-1A2B3C4D", "Backend-unknown", "scratch", "Backend-",
                               "a-b-12345678", "a-b-1234567", "Zeta-00000000"})
        write(QString(folder) + "/p-11111111.jsonl", line);
    write("_global/global.jsonl", line);
    write("_global/other.jsonl", line); // nothing else of the global folder counts
    // Eight user-perceived characters, not eight UTF-16 units or bytes.
    write(QString::fromUtf8("emoji-😀😀😀😀😀😀😀😀/p.jsonl"), line);
    // Each e with its combining accent is one character but two UTF-16 units and three bytes, so
    // the suffix is 8 characters, 16 units and 24 bytes.
    write(QString::fromUtf8("accents-e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301/p.jsonl"), line);
    // Not tabs: hidden folders, folders without a visible ".jsonl" entry, plain files, links.
    write(".hidden-12345678/p.jsonl", line);
    write("notes-12345678/readme.txt", line);
    write("upper-12345678/trace.JSONL", line);
    write("dotted-12345678/.hidden.jsonl", line);
    mkdir("empty-12345678");
    write("stray.jsonl", line);
    // The target is itself a listed tab, so the entry can be missing from the result only because
    // it is a link.
    ASSERT_EQ(::symlink(QFile::encodeName(path("scratch")).constData(), QFile::encodeName(path("link-12345678")).constData()), 0);

    TraceRepository repo(traces());
    EXPECT_TRUE(repo.tabs().isEmpty()); // nothing is read before the first refresh
    QSignalSpy tabsChanged(&repo, &TraceRepository::tabsChanged);
    repo.refresh();
    // Tabs follow the order of their folder names, not of the shortened names. "Backend-" comes
    // before "Backend-1A2B3C4D", although the names alone would put Backend ahead of "Backend-".
    // Capitals sort before small letters, and the global tab comes last whatever its name.
    EXPECT_EQ(describe(repo.tabs()), (QStringList{
                                         "|Backend-|p-11111111.jsonl",
                                         "1A2B3C4D|Backend|p-11111111.jsonl",
                                         "unknown|Backend-unknown|p-11111111.jsonl",
                                         "00000000|Zeta|p-11111111.jsonl",
                                         "1234567|a-b-1234567|p-11111111.jsonl",
                                         "12345678|a-b|p-11111111.jsonl",
                                         QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301|accents|p.jsonl"),
                                         "1A2B3C4D|api-server|p-11111111.jsonl",
                                         QString::fromUtf8("😀😀😀😀😀😀😀😀|emoji|p.jsonl"),
                                         "scratch|scratch|p-11111111.jsonl",
                                         "_global|Global|global.jsonl",
                                     }))
        << describe(repo.tabs()).join("\n").toStdString();
    const TraceTab& global = repo.tabs().last();
    ASSERT_EQ(global.panes.size(), 1);
    // The pane's name is fixed here: its file has no metadata line, and the file name would give
    // "global" in small letters.
    EXPECT_EQ(global.panes[0], (TracePane{"global", "Global", path("_global/global.jsonl")}));
    EXPECT_EQ(tabsChanged.count(), 1);

    // The same listing again is no change.
    repo.refresh();
    EXPECT_EQ(tabsChanged.count(), 1);
}

TEST_F(TraceRepositoryTest, GlobalFolderAloneOrWithoutItsFile)
{
    mkdir("_global");
    // A ".jsonl" file is enough to make an ordinary folder a tab, but the global one needs its own
    // global.jsonl.
    write("_global/other.jsonl", spanLine("x"));
    TraceRepository repo(traces());
    repo.refresh();
    EXPECT_TRUE(repo.tabs().isEmpty());

    // An empty file is enough; the listing asks for its presence, not for spans.
    write("_global/global.jsonl", "");
    repo.refresh();
    EXPECT_EQ(describe(repo.tabs()), QStringList{"_global|Global|global.jsonl"});
}

TEST_F(TraceRepositoryTest, NamesSortByScalarValueAfterNormalisation)
{
    // UTF-16 order would put the supplementary character before U+FB01, and the decomposed
    // "e\u0301b" before the composed "\u00e9a".
    const QStringList files = {QString::fromUtf8("\u00e9a.jsonl"), QString::fromUtf8("e\u0301b.jsonl"),
                               QString::fromUtf8("\uFB01.jsonl"), QString::fromUtf8("😀.jsonl"), "Zeta.jsonl",
                               "alpha.jsonl", "-dash.jsonl", "1one.jsonl"};
    for (const QString& f : files)
        write("tab/" + f, "");
    TraceRepository repo(traces());
    repo.refresh();
    ASSERT_EQ(repo.tabs().size(), 1);
    // By scalar value, U+FB01 comes before the emoji U+1F600, whose UTF-16 form begins with the
    // smaller unit D83D. The U+FB01 ligature must also stay one character: spelled out as "fi" it
    // would sort between alpha and the accented names.
    EXPECT_EQ(describe(repo.tabs())[0].section('|', 2).split(','),
              (QStringList{"-dash.jsonl", "1one.jsonl", "Zeta.jsonl", "alpha.jsonl", QString::fromUtf8("\u00e9a.jsonl"),
                           QString::fromUtf8("e\u0301b.jsonl"), QString::fromUtf8("\uFB01.jsonl"),
                           QString::fromUtf8("😀.jsonl")}));
}

TEST_F(TraceRepositoryTest, PaneIdsAndNamesFromMetadataOrFileName)
{
    const QByteArray meta = metadataLine("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "claude") + "\n";
    // The first line must fit within 4096 bytes; what follows it does not spoil it.
    const QByteArray exactly4096 = metadataLine("fits", std::string(4096 - metadataLine("fits", "").size(), 'n').c_str());
    const QByteArray over4096 = metadataLine("too-long", std::string(4097 - metadataLine("too-long", "").size(), 'n').c_str());
    ASSERT_EQ(exactly4096.size(), 4096);
    ASSERT_EQ(over4096.size(), 4097);
    // This first line is complete long before byte 4096, so half a character at the end of a
    // 4096-byte prefix must not cost the pane its metadata.
    const QByteArray shortMeta = metadataLine("cut", "cut") + "\n";
    // A two-byte character whose first byte is byte 4096 of the file, after a whole first line.
    const QByteArray cutCharacter = shortMeta + QByteArray(4095 - shortMeta.size(), 'x') + "\xC3\xA9\n";

    struct Case {
        const char* file;
        QByteArray contents;
        QString id;
        QString name;
    };
    // Only metadata on the first line counts, so a truncation marker or a span ahead of it brings
    // back the file name. Id and name fall back separately: a null paneId still leaves the name
    // Eight, and a numeric paneName still leaves pane-7. An empty paneName is text and is kept.
    // The name taken from a file loses its ending only when that has eight characters, so
    // "gemini-1234567" stays whole. A line without a line break is accepted.
    const QList<Case> cases = {
        {"claude-3F2504E0.jsonl", meta + spanLine("a") + "\n", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "claude"},
        {"codex-11111111.jsonl", "--- [truncated older trace entries] ---\n" + meta + spanLine("a") + "\n",
         "codex-11111111", "codex"},
        {"empty-22222222.jsonl", "", "empty-22222222", "empty"},
        {"fits-33333333.jsonl", exactly4096 + "\n", "fits", QString(4096 - metadataLine("fits", "").size(), 'n')},
        {"long-44444444.jsonl", over4096 + "\n", "long-44444444", "long"},
        {"cut-55555555.jsonl", cutCharacter, "cut", "cut"},
        {"nameless-66666666.jsonl", metadataLine("pane-6", "") + "\n", "pane-6", ""},
        {"no-name-77777777.jsonl", R"({"_type":"metadata","paneId":"pane-7","paneName":7})" "\n", "pane-7", "no-name"},
        {"no-id-88888888.jsonl", R"({"_type":"metadata","paneId":null,"paneName":"Eight"})" "\n", "no-id-88888888", "Eight"},
        {"span-first-99999999.jsonl", spanLine("a") + "\n" + meta, "span-first-99999999", "span-first"},
        {"typed-aaaaaaaa.jsonl", R"({"_type":"span","paneId":"x","paneName":"y"})" "\n", "typed-aaaaaaaa", "typed"},
        {"array-bbbbbbbb.jsonl", R"([{"_type":"metadata","paneId":"x"}])" "\n", "array-bbbbbbbb", "array"},
        {"gemini-1234567.jsonl", "", "gemini-1234567", "gemini-1234567"},
        {"plain.jsonl", "", "plain", "plain"},
        {"unterminated-cccccccc.jsonl", metadataLine("pane-c", "C"), "pane-c", "C"},
    };
    for (const Case& c : cases)
        write(QString("Backend-1A2B3C4D/") + c.file, c.contents);

    TraceRepository repo(traces());
    repo.refresh();
    ASSERT_EQ(repo.tabs().size(), 1);
    const QList<TracePane>& panes = repo.tabs()[0].panes;
    ASSERT_EQ(panes.size(), cases.size());
    for (const Case& c : cases) {
        // Panes come sorted by file name, not in the order of the table, so each is looked up by
        // its path.
        const auto pane = std::find_if(panes.begin(), panes.end(), [&](const TracePane& p) {
            return p.fileURL == path(QString("Backend-1A2B3C4D/") + c.file);
        });
        // Stops before the end iterator would be dereferenced below.
        ASSERT_NE(pane, panes.end()) << c.file;
        EXPECT_EQ(pane->id, c.id) << c.file;
        EXPECT_EQ(pane->name, c.name) << c.file;
    }
}

TEST_F(TraceRepositoryTest, ParseSpansKeepsUsableLinesOnly)
{
    // A usable line needs a text span id and numeric times within int64; 9223372036854775808 is
    // one too large. The duration must fit as well: widest gives 9223372036854775806 + 1, exactly
    // the maximum, while overflowing-duration needs about twice that and is dropped. A "_type" of
    // metadata excludes a line even when it has every span field and the key is not first.
    const QString text = QString::fromUtf8(
        "--- [truncated older trace entries] ---\n"
        + metadataLine("p", "p") + "\n"
        "\n   \n"
        R"({"name":"root","traceId":"t","spanId":"s1","startEpochMs":1700000000000,"endEpochMs":1700000000250,"durationMs":999,"attributes":{"pane.id":"P","result":"ok"},"extra":[1]})" "\n"
        R"({"name":"crlf","traceId":"t","spanId":"s2","parentSpanId":"s1","startEpochMs":10,"endEpochMs":20})" "\r\n"
        R"({"name":"fraction","traceId":"t","spanId":"s3","startEpochMs":1700000000000.9,"endEpochMs":-5.7,"attributes":"nope"})" "\n"
        R"({"name":"mixed","traceId":"t","spanId":"s4","parentSpanId":7,"startEpochMs":1,"endEpochMs":2,"attributes":{"a":"x","b":3}})" "\n"
        R"({"name":"nullparent","traceId":"t","spanId":"s5","parentSpanId":null,"startEpochMs":5,"endEpochMs":1})" "\n"
        R"(  {"name":"later-meta","_type":"metadata","traceId":"t","spanId":"s6","startEpochMs":1,"endEpochMs":2}  )" "\n"
        R"({"name":"no-span-id","traceId":"t","startEpochMs":1,"endEpochMs":2})" "\n"
        R"({"name":"numeric-id","traceId":"t","spanId":42,"startEpochMs":1,"endEpochMs":2})" "\n"
        R"({"name":"text-time","traceId":"t","spanId":"s7","startEpochMs":"1","endEpochMs":2})" "\n"
        R"({"name":"huge","traceId":"t","spanId":"s8","startEpochMs":1e300,"endEpochMs":2})" "\n"
        R"({"name":"beyond-int64","traceId":"t","spanId":"s9","startEpochMs":0,"endEpochMs":9223372036854775808})" "\n"
        R"({"name":"overflowing-duration","traceId":"t","spanId":"s10","startEpochMs":-9223372036854775807,"endEpochMs":9223372036854775807})" "\n"
        R"({"name":"widest","traceId":"t","spanId":"s11","startEpochMs":-1,"endEpochMs":9223372036854775806})" "\n"
        "[1,2,3]\n"
        "plain text\n"
        R"({"name":"dup","traceId":"t","spanId":"s1","startEpochMs":3,"endEpochMs":4})" "\n"
        R"({"name":"partly-writ)");

    const QList<StoredSpan> spans = TraceRepository::parseSpans(text);
    // The number and order of spans must match before the fixed indexes below are used.
    ASSERT_EQ(spanNames(spans), (QStringList{"root", "crlf", "fraction", "mixed", "nullparent", "widest", "dup"}));

    const SpanAttributes rootAttributes = {{"pane.id", "P"}, {"result", "ok"}};
    EXPECT_EQ(spans[0].traceId, "t");
    EXPECT_EQ(spans[0].spanId, "s1");
    EXPECT_EQ(spans[0].parentSpanId, std::nullopt);
    EXPECT_EQ(spans[0].startEpochMs, 1700000000000);
    EXPECT_EQ(spans[0].endEpochMs, 1700000000250);
    EXPECT_EQ(spans[0].durationMs, 250); // computed, the stored 999 is ignored
    EXPECT_EQ(spans[0].attributes, rootAttributes);

    EXPECT_EQ(spans[1].parentSpanId, std::optional<QString>("s1"));
    EXPECT_EQ(spans[1].durationMs, 10);

    EXPECT_EQ(spans[2].startEpochMs, 1700000000000); // truncated toward zero
    EXPECT_EQ(spans[2].endEpochMs, -5);
    EXPECT_EQ(spans[2].durationMs, -1700000000005);
    // Attributes that are not an object leave the map empty, but the span itself is kept.
    EXPECT_TRUE(spans[2].attributes.isEmpty());

    // A numeric parent id is read as no parent, unlike a numeric span id, which rejects the line.
    EXPECT_EQ(spans[3].parentSpanId, std::nullopt);
    EXPECT_TRUE(spans[3].attributes.isEmpty()); // one number empties the whole map
    EXPECT_EQ(spans[4].parentSpanId, std::nullopt);
    // The end lies before the start, and the negative duration 1 - 5 is kept as it is.
    EXPECT_EQ(spans[4].durationMs, -4);
    EXPECT_EQ(spans[5].durationMs, 9223372036854775807);
    EXPECT_EQ(spans[6].spanId, "s1"); // repeated ids are kept

    // Every read gives new ids to equal contents.
    const QList<StoredSpan> again = TraceRepository::parseSpans(text);
    ASSERT_EQ(again.size(), spans.size());
    // Seven spans read twice must leave 14 different ids; a repeat within one read or between the
    // two would make the set smaller. Equal contents despite different ids also show that
    // hasSameContents does not compare ids.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        EXPECT_TRUE(again[i].hasSameContents(spans[i]));
        ids.insert(spans[i].id);
        ids.insert(again[i].id);
    }
    EXPECT_EQ(ids.size(), 2 * spans.size());
}

TEST_F(TraceRepositoryTest, ReadsWhatTheSpanWriterWrites)
{
    // Goes through the real encoder, so a change of field names or id format on the writing side
    // that the parser does not share fails here.
    SpanData data;
    data.name = "pane.created";
    data.context = {SpanContext::randomTraceId(), SpanContext::randomSpanId()};
    data.parentSpanId = SpanContext::randomSpanId();
    data.startTime = SpanTime(std::chrono::duration_cast<SpanTime::duration>(std::chrono::milliseconds(1700000000123)));
    // 4500 microseconds is 4.5 ms, so the end falls between two whole milliseconds. The checks
    // below compare the duration with the stored times and do not fix which way the end is
    // rounded.
    data.endTime = data.startTime + std::chrono::microseconds(4500);
    data.attributes = {{"pane.id", "P1"}, {"tab.name", "Backend"}};
    const QString text = QString::fromUtf8(metadataLine("P1", "claude") + "\n" + PerPaneSpanExporter::encodeSpanLine(data) + "\n");

    const QList<StoredSpan> spans = TraceRepository::parseSpans(text);
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].name, "pane.created");
    EXPECT_EQ(spans[0].traceId, SpanContext::hex(data.context.traceId));
    EXPECT_EQ(spans[0].spanId, SpanContext::hex(data.context.spanId));
    // The parent id is optional on both sides, and is compared in the hex form used for the other
    // ids.
    EXPECT_EQ(spans[0].parentSpanId, std::optional<QString>(SpanContext::hex(*data.parentSpanId)));
    EXPECT_EQ(spans[0].startEpochMs, 1700000000123);
    EXPECT_EQ(spans[0].durationMs, spans[0].endEpochMs - spans[0].startEpochMs);
    EXPECT_EQ(spans[0].attributes, data.attributes);
}

TEST_F(TraceRepositoryTest, SelectionReadsAndFollowsTheFile)
{
    write("Backend-1A2B3C4D/claude-3F2504E0.jsonl", metadataLine("P", "claude") + "\n" + spanLine("one") + "\n");
    const QString file = path("Backend-1A2B3C4D/claude-3F2504E0.jsonl");
    TraceRepository repo(traces());
    QSignalSpy urlChanged(&repo, &TraceRepository::selectedPaneURLChanged);
    QSignalSpy spansChanged(&repo, &TraceRepository::selectedPaneSpansChanged);
    EXPECT_EQ(repo.selectedPaneURL(), std::nullopt);

    repo.selectPane(file);
    EXPECT_EQ(repo.selectedPaneURL(), std::optional<QString>(file));
    // No polling here: the file must have been read by the time selectPane() returns.
    EXPECT_EQ(spanNames(repo.selectedPaneSpans()), QStringList{"one"});
    EXPECT_EQ(urlChanged.count(), 1);
    EXPECT_EQ(spansChanged.count(), 1); // empty to empty was no change

    // A write.
    append("Backend-1A2B3C4D/claude-3F2504E0.jsonl", spanLine("two") + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), (QStringList{"one", "two"}), zenquil::testing::scaledDeadlineMs(5000));

    // A delete empties the spans; a recreation brings them back.
    ASSERT_TRUE(QFile::remove(file));
    QTRY_VERIFY_WITH_TIMEOUT(repo.selectedPaneSpans().isEmpty(), zenquil::testing::scaledDeadlineMs(5000));
    write("Backend-1A2B3C4D/claude-3F2504E0.jsonl", spanLine("three") + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), QStringList{"three"}, zenquil::testing::scaledDeadlineMs(5000));

    // An atomic replace, the way the trimmer rewrites a file.
    write("Backend-1A2B3C4D/replacement.tmp", "--- [truncated older trace entries] ---\n" + spanLine("four") + "\n");
    ASSERT_EQ(::rename(QFile::encodeName(path("Backend-1A2B3C4D/replacement.tmp")).constData(),
                       QFile::encodeName(file).constData()),
              0);
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), QStringList{"four"}, zenquil::testing::scaledDeadlineMs(5000));

    // Content that does not decode keeps what was read before.
    {
        // An unchanged list proves nothing until the change has been noticed, so the test waits
        // for a second observer. It has to exist before the append, or it could miss it.
        zenquil::testing::FileChangeWitness witness(file);
        append("Backend-1A2B3C4D/claude-3F2504E0.jsonl", "\xff\xfe\n");
        ASSERT_TRUE(witness.waitForChangeAfter(0));
    }
    // The line for four is still in the file, but the file as a whole no longer decodes, so this
    // list is the one from the earlier read.
    EXPECT_EQ(spanNames(repo.selectedPaneSpans()), QStringList{"four"});
    EXPECT_EQ(urlChanged.count(), 1);

    // The repository only ever read.
    write("Backend-1A2B3C4D/claude-3F2504E0.jsonl", spanLine("five") + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), QStringList{"five"}, zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_EQ(zenquil::testing::readFile(file), spanLine("five") + "\n");
}

TEST_F(TraceRepositoryTest, AHugeFileIsReadFromItsNewestEndOnly)
{
    // About 50 MB of spans; reading it whole would decode every one of them.
    const QString relative = "Backend-1A2B3C4D/claude-3F2504E0.jsonl";
    // The number has seven digits in each name, so all generated span lines are as long as this
    // sample, 117 bytes with the line break.
    const QByteArray sample = spanLine(QStringLiteral("span-%1").arg(0, 7, 10, QLatin1Char('0'))) + "\n";
    // About 427,000 lines, which still fit in the seven digits. The added one makes up for the
    // division rounding down, so the spans reach at least 50 MB.
    const qint64 lines = 50'000'000 / sample.size() + 1;
    {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(metadataLine("P", "claude") + "\n");
        QByteArray block;
        for (qint64 i = 0; i < lines; ++i) {
            block += spanLine(QStringLiteral("span-%1").arg(i, 7, 10, QLatin1Char('0'))) + "\n";
            // Writes in blocks of a little over 1 MiB instead of holding the whole file in memory.
            // The second condition writes the last, smaller block, without which the newest spans
            // would be missing.
            if (block.size() > (1 << 20) || i + 1 == lines) {
                ASSERT_EQ(out.write(block), block.size());
                block.clear();
            }
        }
    }
    TraceRepository repo(traces());
    QSignalSpy truncatedChanged(&repo, &TraceRepository::selectedPaneTruncatedChanged);
    repo.selectPane(path(relative));
    EXPECT_TRUE(repo.selectedPaneTruncated());
    EXPECT_EQ(truncatedChanged.count(), 1);
    const QList<StoredSpan>& spans = repo.selectedPaneSpans();
    // Only what fits in the cap, every one a whole line, up to the newest.
    const qint64 fitting = TraceFileReader::kMaxReadBytes / sample.size();
    // One line fewer is allowed for a cut that falls exactly on a line start, where dropping up to
    // the first line break takes a whole line with it.
    EXPECT_GE(spans.size(), fitting - 1);
    EXPECT_LE(spans.size(), fitting);
    ASSERT_FALSE(spans.isEmpty());
    EXPECT_EQ(spans.last().name, QStringLiteral("span-%1").arg(lines - 1, 7, 10, QLatin1Char('0')));
    // Skips the five characters of "span-" and takes the number of the oldest span read. The loop
    // below then checks that no span is missing or out of order from there on.
    const qint64 first = spans.first().name.mid(5).toLongLong();
    for (qsizetype i = 0; i < spans.size(); ++i)
        ASSERT_EQ(spans[i].name, QStringLiteral("span-%1").arg(first + i, 7, 10, QLatin1Char('0')));

    // Once the file is small again, it is read whole and the note goes.
    write(relative, metadataLine("P", "claude") + "\n" + spanLine("small") + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), QStringList{"small"}, zenquil::testing::scaledDeadlineMs(5000));
    // Not polled, so the flag must already be correct when the new spans can be seen.
    EXPECT_FALSE(repo.selectedPaneTruncated());
    EXPECT_EQ(truncatedChanged.count(), 2);
}

TEST_F(TraceRepositoryTest, MissingFileIsAwaitedAndReselectionStartsAfresh)
{
    mkdir("tab");
    const QString a = path("tab/a.jsonl");
    const QString b = path("tab/b.jsonl");
    write("tab/b.jsonl", spanLine("b1") + "\n");
    TraceRepository repo(traces());
    QSignalSpy urlChanged(&repo, &TraceRepository::selectedPaneURLChanged);
    QSignalSpy spansChanged(&repo, &TraceRepository::selectedPaneSpansChanged);

    // Selecting a missing file is no error: the spans stay empty and the path is watched until the
    // file appears.
    repo.selectPane(a);
    EXPECT_TRUE(repo.selectedPaneSpans().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(a)); // never created by the reader
    write("tab/a.jsonl", spanLine("a1") + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(spanNames(repo.selectedPaneSpans()), QStringList{"a1"}, zenquil::testing::scaledDeadlineMs(5000));

    // Another pane: the old file's watcher is gone, so its changes no longer matter.
    repo.selectPane(b);
    EXPECT_EQ(spanNames(repo.selectedPaneSpans()), QStringList{"b1"});
    // Later checks count from here, because the number of signals sent while the first pane was
    // followed is not fixed.
    const int afterSwitch = spansChanged.count();
    {
        // The witness confirms that the change to the old file was noticeable, and the queued
        // turns give a leftover callback the chance to run. Only then does an unchanged list show
        // that the old watcher is gone.
        zenquil::testing::FileChangeWitness witness(a);
        append("tab/a.jsonl", spanLine("a2") + "\n");
        ASSERT_TRUE(witness.waitForChangeAfter(0));
        ASSERT_TRUE(zenquil::testing::finishQueuedTurns());
    }
    EXPECT_EQ(spanNames(repo.selectedPaneSpans()), QStringList{"b1"});
    EXPECT_EQ(spansChanged.count(), afterSwitch);

    // The same pane again: emptied and read afresh, under new ids, with the URL unchanged.
    const QUuid before = repo.selectedPaneSpans()[0].id;
    const int urlChanges = urlChanged.count();
    repo.selectPane(b);
    EXPECT_EQ(urlChanged.count(), urlChanges);
    // Two more signals: one for emptying the list and one for filling it again.
    EXPECT_EQ(spansChanged.count(), afterSwitch + 2);
    ASSERT_EQ(repo.selectedPaneSpans().size(), 1);
    EXPECT_NE(repo.selectedPaneSpans()[0].id, before);

    // Refreshing leaves the selection alone, even when its file is gone from the listing.
    ASSERT_TRUE(QFile::remove(b));
    // The list must be empty before the refresh, so that the check after it is about the selection
    // and not about a late file change.
    QTRY_VERIFY_WITH_TIMEOUT(repo.selectedPaneSpans().isEmpty(), zenquil::testing::scaledDeadlineMs(5000));
    repo.refresh();
    EXPECT_EQ(repo.selectedPaneURL(), std::optional<QString>(b));
}

TEST_F(TraceRepositoryTest, ReleasingTheRepositoryStopsItsWatcher)
{
    write("tab/a.jsonl", spanLine("a1") + "\n");
    auto repo = std::make_unique<TraceRepository>(traces());
    repo->selectPane(path("tab/a.jsonl"));
    // Attached after the repository's watcher: it hears of the changes after that one would.
    zenquil::testing::FileChangeWitness witness(path("tab/a.jsonl"));
    // Destroys the repository while its file still exists and is watched, so the append and the
    // removal below both happen after its end.
    repo.reset();
    append("tab/a.jsonl", spanLine("a2") + "\n");
    ASSERT_TRUE(QFile::remove(path("tab/a.jsonl")));
    // A callback reaching the released repository would crash here.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return witness.isMissing(); }, 5000)) << "the removal never came";
    // Runs what is still queued, so that a late callback would happen inside this test and not in
    // a later one.
    ASSERT_TRUE(zenquil::testing::finishQueuedTurns());
}
