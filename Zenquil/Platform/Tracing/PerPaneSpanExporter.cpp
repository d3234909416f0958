/*
 * Appends spans as JSON lines to one file per pane, with a global file for spans that carry no
 * pane id. exportSpans() groups a batch by pane, finds or creates the pane's Writer under mutex_,
 * encodes the lines on the calling thread and queues the file work. writeJob() then appends the
 * payload, restores the metadata line if the file has gone, and trims the file to its limit. The
 * first span seen for a pane fixes its path and metadata, so a later rename keeps writing to the
 * same file.
 */
#include "Platform/Tracing/PerPaneSpanExporter.h"

#include "Platform/Tracing/JSONLTrimmer.h"
#include "Support/Iso8601.h"
#include "Support/JsonWriter.h"
#include "Support/PathEntry.h"
#include "Support/PrivateFile.h"
#include "Support/SerialQueue.h"

#include <QDateTime>
#include <QFile>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zenquil {

namespace {

const QString kPaneId = QStringLiteral("pane.id");
const QString kPaneName = QStringLiteral("pane.name");
const QString kTabId = QStringLiteral("tab.id");
const QString kTabName = QStringLiteral("tab.name");
// Both the group key of spans without a pane id and the id their metadata line carries.
const QString kGlobalKey = QStringLiteral("_global");

// A name piece stays well inside the 255-byte limit of one path component even when
// each character takes four bytes or carries many combining marks.
constexpr qsizetype kMaxNameBytes = 200;
// A file name is at most 200 bytes of name, a hyphen, 32 bytes of id and ".jsonl": 239 bytes,
// below the limit of 255.
constexpr qsizetype kMaxIdBytes = 32;

// At most maxCharacters user-perceived characters and maxBytes UTF-8 bytes, cut only
// between characters.
QString leadingCharacters(const QString& text, int maxCharacters, qsizetype maxBytes)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype bytes = 0;
    int count = 0;
    while (count < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        const qsizetype size = QStringView(text).mid(end, next - end).toUtf8().size();
        // A character that does not fit is left out whole: with 32 bytes allowed and 10 bytes per
        // character, three are kept, as a fourth would make 40.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end = next;
        ++count;
    }
    return text.left(end);
}

qint64 epochMilliseconds(SpanTime t)
{
    // duration_cast cuts toward zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The fallback stands in for a missing key only; a value that is present but empty is returned as
// it is.
QString valueOr(const SpanAttributes& attributes, const QString& key, const QString& fallback)
{
    const auto it = attributes.constFind(key);
    return it == attributes.cend() ? fallback : it.value();
}

QString nowIso8601()
{
    return Iso8601::format(QDateTime::currentDateTimeUtc());
}

// One append job: the payload, and what to put first should the file have gone missing.
void writeJob(const QString& path, QByteArray payload, const PerPaneSpanExporter::MetadataLine& metadata,
              bool payloadHasMetadata, qint64 maxBytes)
{
    // Checked when the job runs, not when it is queued, because the file can disappear in between.
    // A payload that brings its own metadata needs no check.
    if (!payloadHasMetadata && !PathEntry::exists(path)) {
        // Deleted under us (the trace cleanup, or by hand): readers need the metadata line first.
        PerPaneSpanExporter::MetadataLine fresh = metadata;
        fresh.createdAt = nowIso8601();
        const QByteArray line = PerPaneSpanExporter::encodeMetadataLine(fresh);
        if (!line.isEmpty())
            payload.prepend(line + '\n');
    }
    if (!PrivateFile::append(path, payload))
        return; // lost; the next write tries again
    // Runs after the append, so the file may exceed maxBytes until this call replaces it. The true
    // keeps the metadata line through the trim.
    JSONLTrimmer::trimIfNeeded(path, maxBytes, QString::fromLatin1(JSONLTrimmer::kTraceMarker), true);
}

} // namespace

PerPaneSpanExporter::PerPaneSpanExporter(QString tracesDirectory, qint64 maxBytesPerFile,
                                         SpanAttributes resourceAttributes)
    : tracesDirectory_(std::move(tracesDirectory))
    , maxBytesPerFile_(std::max(maxBytesPerFile, kMinimumBytesPerFile))
    , resourceAttributes_(std::move(resourceAttributes))
{
}

SerialQueue& PerPaneSpanExporter::fileQueue()
{
    // Never destroyed: writes may still be queued while the process exits.
    static SerialQueue* queue = new SerialQueue();
    return *queue;
}

QString PerPaneSpanExporter::sanitize(QStringView name)
{
    QString out;
    out.reserve(name.size());
    // Goes by code point, so a symbol stored as a surrogate pair becomes one "_" rather than two.
    // "My Tab/1" becomes "My_Tab_1"; with the slash replaced, a name cannot add a directory level.
    for (const char32_t c : name.toUcs4()) {
        const bool kept = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' || c == U'_' || c == U'.';
        if (kept)
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    return out;
}

// Tab "My Tab" with id "1A2B3C4D-55" and pane "zsh" with id "9F8E7D6C-77" give
// "My_Tab-1A2B3C4D/zsh-9F8E7D6C.jsonl". Ids are cut to eight characters, and a missing tab or pane
// name or tab id reads "unknown".
QString PerPaneSpanExporter::relativeFilePath(const SpanAttributes& attributes)
{
    const auto paneKey = attributes.constFind(kPaneId);
    if (paneKey == attributes.cend())
        return QStringLiteral("_global/global.jsonl");
    const QString unknown = QStringLiteral("unknown");
    const QString tabName = leadingCharacters(sanitize(valueOr(attributes, kTabName, unknown)), kMaxNameCharacters,
                                              kMaxNameBytes);
    const QString tabId = sanitize(leadingCharacters(valueOr(attributes, kTabId, unknown), 8, kMaxIdBytes));
    const QString paneName = leadingCharacters(sanitize(valueOr(attributes, kPaneName, unknown)),
                                               kMaxNameCharacters, kMaxNameBytes);
    const QString paneId = sanitize(leadingCharacters(paneKey.value(), 8, kMaxIdBytes));
    return tabName + QLatin1Char('-') + tabId + QLatin1Char('/') + paneName + QLatin1Char('-') + paneId
        + QStringLiteral(".jsonl");
}

QByteArray PerPaneSpanExporter::encodeSpanLine(const SpanData& span)
{
    JsonWriter w(JsonWriter::Options{.sortedKeys = true});
    w.beginObject();
    w.field("name", span.name);
    w.field("traceId", SpanContext::hex(span.context.traceId));
    w.field("spanId", SpanContext::hex(span.context.spanId));
    // A span without a parent has no such key at all, rather than an empty one.
    if (span.parentSpanId)
        w.field("parentSpanId", SpanContext::hex(*span.parentSpanId));
    w.field("startEpochMs", epochMilliseconds(span.startTime));
    w.field("endEpochMs", epochMilliseconds(span.endTime));
    // Cut from the exact difference, so it can differ from the two rounded fields: 1.6 ms to 3.4
    // ms gives start 1, end 3 and duration 1.
    w.field("durationMs",
            qint64(std::chrono::duration_cast<std::chrono::milliseconds>(span.endTime - span.startTime).count()));
    w.key("attributes");
    w.beginObject();
    for (auto it = span.attributes.cbegin(); it != span.attributes.cend(); ++it)
        w.field(it.key(), it.value());
    w.endObject();
    w.endObject();
    return w.take();
}

QByteArray PerPaneSpanExporter::encodeMetadataLine(const MetadataLine& metadata)
{
    JsonWriter w(JsonWriter::Options{.sortedKeys = true});
    w.beginObject();
    // JSONLTrimmer finds the line to keep by searching for this pair as kMetadataText spells it;
    // changing the key or value here means changing it there.
    w.field("_type", "metadata");
    w.field("paneId", metadata.paneId);
    w.field("paneName", metadata.paneName);
    w.field("tabId", metadata.tabId);
    w.field("tabName", metadata.tabName);
    w.field("createdAt", metadata.createdAt);
    w.key("resource");
    w.beginObject();
    for (auto it = metadata.resource.cbegin(); it != metadata.resource.cend(); ++it)
        w.field(it.key(), it.value());
    w.endObject();
    w.endObject();
    return w.take();
}

// Leaves createdAt empty, as exportSpans() or writeJob() fills it in when the line is encoded.
// Missing names become empty strings here, not the "unknown" of the file path.
PerPaneSpanExporter::MetadataLine PerPaneSpanExporter::metadataFor(const QString& paneKey,
                                                                  const SpanAttributes& attributes) const
{
    MetadataLine m;
    if (!attributes.contains(kPaneId)) {
        m.paneId = kGlobalKey;
        m.paneName = QStringLiteral("global");
        m.tabId = kGlobalKey;
        m.tabName = kGlobalKey;
    } else {
        m.paneId = paneKey;
        m.paneName = valueOr(attributes, kPaneName, QString());
        m.tabId = valueOr(attributes, kTabId, QString());
        m.tabName = valueOr(attributes, kTabName, QString());
    }
    m.resource = resourceAttributes_;
    return m;
}

// Success means the batch was encoded and queued; a failure while writing happens later in the job
// and does not reach the caller.
ExportResult PerPaneSpanExporter::exportSpans(const std::vector<SpanData>& spans)
{
    if (tracesDirectory_.isEmpty())
        return ExportResult::Success; // no folder to write into

    // Groups in order of first appearance; spans keep their batch order inside a group.
    std::vector<std::pair<QString, std::vector<const SpanData*>>> groups;
    for (const SpanData& span : spans) {
        const QString key = valueOr(span.attributes, kPaneId, kGlobalKey);
        // A linear search over a vector keeps the order: panes A, B, A give group A with spans 1
        // and 3, then B with span 2. The stored pointers refer into spans and are used only during
        // this call.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end())
            groups.push_back({key, {&span}});
        else
            it->second.push_back(&span);
    }

    for (const auto& [key, members] : groups) {
        const SpanData& first = *members.front();
        Writer writer;
        bool metadataDue = false;
        {
            // Held only to find or create the Writer and copy it, so encoding does not block other
            // exporting threads.
            std::lock_guard lock(mutex_);
            auto it = writers_.find(key);
            if (it == writers_.end()) {
                Writer fresh;
                fresh.filePath = tracesDirectory_ + QLatin1Char('/') + relativeFilePath(first.attributes);
                fresh.metadata = metadataFor(key, first.attributes);
                it = writers_.insert(key, fresh);
            }
            metadataDue = !it->metadataWritten;
            // Set before anything is written, so of two concurrent exports only one adds the
            // metadata line. If that first append leaves no file behind, the next job finds it
            // missing and adds the line itself.
            it->metadataWritten = true;
            writer = *it;
        }

        QByteArray payload;
        if (metadataDue) {
            MetadataLine metadata = writer.metadata;
            metadata.createdAt = nowIso8601();
            const QByteArray line = encodeMetadataLine(metadata);
            if (!line.isEmpty())
                payload += line + '\n';
        }
        for (const SpanData* span : members) {
            const QByteArray line = encodeSpanLine(*span);
            if (!line.isEmpty())
                payload += line + '\n';
        }
        if (payload.isEmpty())
            continue;

        // Everything is captured by value: the job may run after this call has returned and must
        // not depend on spans, the Writer or the exporter.
        fileQueue().async([path = writer.filePath, payload, metadata = writer.metadata, metadataDue,
                           maxBytes = maxBytesPerFile_] { writeJob(path, payload, metadata, metadataDue, maxBytes); });
    }
    return ExportResult::Success;
}

// Returns at once, without waiting for jobs still on fileQueue().
ExportResult PerPaneSpanExporter::flush()
{
    return ExportResult::Success;
}

void PerPaneSpanExporter::shutdown()
{
}

} // namespace zenquil
