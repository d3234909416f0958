/*
 * Measures how fast JsonWriter turns the same kind of data into text under four option sets. Each
 * benchmark hands its options to runWriter, which builds the rows once and then, in the timed
 * loop, has writeRows serialize them all into a fresh byte array. The bytes produced are summed,
 * so the result shows throughput as well as time per pass.
 */
#include "Support/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <QUuid>

namespace {

using zenquil::Date;
using zenquil::JsonWriter;

// A record shaped like the session and span files: an array of 1,000 objects with strings,
// numbers, dates, UUIDs, an optional member and a nested array of objects.
struct Row {
    QUuid id;
    QString name;
    QString path;
    double score;
    qint64 count;
    bool active;
    Date created;
    std::optional<QString> note;
    QStringList args;
};

std::vector<Row> makeRows()
{
    std::vector<Row> rows;
    rows.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        // Row 1, for example, has score 0.495, count 1234567, active false and a note; even rows
        // have no note. The quotes, accented letters, newline and tab make the writer meet
        // characters that need escaping, not just plain runs.
        rows.push_back(Row{
            QUuid::createUuid(),
            QStringLiteral("Pane %1 \u00e9t\u00e9 \"quoted\"").arg(i),
            QStringLiteral("/home/user/projects/repo-%1/src/main.cpp").arg(i),
            i * 0.37 + 0.125,
            qint64(i) * 1234567,
            i % 3 == 0,
            Date::fromUnixSeconds(1797304969.0 + i * 0.001),
            i % 2 ? std::optional<QString>(QStringLiteral("line one\nline two\ttabbed")) : std::nullopt,
            {QStringLiteral("--model"), QStringLiteral("opus"), QStringLiteral("--verbose")},
        });
    }
    return rows;
}

QByteArray writeRows(const std::vector<Row>& rows, JsonWriter::Options options)
{
    // A new writer for each call, so no output or nesting state carries over between iterations.
    JsonWriter w(options);
    w.beginArray();
    for (const Row& r : rows) {
        w.beginObject();
        w.field("id", r.id);
        w.field("name", r.name);
        w.field("worktreePath", r.path);
        w.field("score", r.score);
        w.field("count", r.count);
        w.field("active", r.active);
        w.field("createdAt", r.created);
        w.optionalField("note", r.note);
        w.field("extraArgs", r.args);
        // The key comes first and the array opened next becomes its value, so the two calls must
        // stay together.
        w.key("items");
        w.beginArray();
        for (int k = 0; k < 3; ++k) {
            w.beginObject();
            w.field("kind", "status");
            w.field("index", k);
            // Dividing by 3.0 keeps the fraction: 0, 0.333… and 0.666…, where integer division
            // would give 0 each time.
            w.field("ratio", k / 3.0);
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }
    w.endArray();
    return w.take();
}

void runWriter(benchmark::State& state, JsonWriter::Options options)
{
    // Built before the loop, so making UUIDs and strings is not timed.
    const std::vector<Row> rows = makeRows();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray text = writeRows(rows, options);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Expects the total over all iterations, hence the running sum.
    state.SetBytesProcessed(bytes);
}

void BM_JsonWriterCompact(benchmark::State& state) { runWriter(state, JsonWriter::Options{}); }
// The flags are positional: sorted keys, pretty printing, ASCII only.
void BM_JsonWriterSortedKeys(benchmark::State& state) { runWriter(state, JsonWriter::Options{true, false, false}); }
void BM_JsonWriterPrettySorted(benchmark::State& state) { runWriter(state, JsonWriter::Options{true, true, false}); }
void BM_JsonWriterAsciiOnly(benchmark::State& state) { runWriter(state, JsonWriter::Options{false, false, true}); }

} // namespace

BENCHMARK(BM_JsonWriterCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriterSortedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriterPrettySorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriterAsciiOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
