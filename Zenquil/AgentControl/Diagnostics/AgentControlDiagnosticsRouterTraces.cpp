// The trace-file reader of the diagnostics router.
#include "AgentControl/Diagnostics/AgentControlDiagnosticRedactor.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/DiagnosticCheckpoint.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Tracing/JSONLTrimmer.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Platform/Tracing/TraceFolderWalk.h"
#include "Platform/Tracing/TraceSpanLine.h"
#include "Support/Uuid.h"

#include <QFileInfo>

#include <algorithm>

namespace zenquil {

namespace {

// Compared exactly, case included, unlike the pane and tab IDs, which go through sameTraceText.
const QString kGlobalPaneID = QStringLiteral("_global");
const QString kTraceExtension = QStringLiteral("jsonl");
constexpr qint64 kTraceLinesPerCheckpoint = 64;

// Exactly "jsonl" after the last "." of the name ("x.JSONL" and ".jsonl" are not trace files).
bool hasTraceExtension(const QString& name)
{
    // A result of -1 means no dot and 0 means a name that only starts with one; both are refused.
    // Only the last dot counts, so "a.b.jsonl" passes.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && QStringView(name).sliced(dot + 1) == kTraceExtension;
}

bool sameTraceText(const QString& a, const QString& b)
{
    // A UUID can be spelled in upper or lower case, so letter case must not decide whether a file
    // belongs to a pane or tab.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// All five keys must be there or the line is no metadata at all. A key that is present with an
// empty text still counts as present.
std::optional<AgentControlTraceFileMetadata> AgentControlDiagnosticsRouter::traceMetadata(QStringView line)
{
    const std::optional<QHash<QString, QString>> members = TraceSpanLine::metadata(line);
    if (!members)
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = members->constFind(QLatin1String(key));
        return it == members->cend() ? std::nullopt : std::optional<QString>(*it);
    };
    const auto paneID = text("paneId");
    const auto paneName = text("paneName");
    const auto tabID = text("tabId");
    const auto tabName = text("tabName");
    const auto createdAt = text("createdAt");
    if (!paneID || !paneName || !tabID || !tabName || !createdAt)
        return std::nullopt;
    return AgentControlTraceFileMetadata{*paneID, *paneName, *tabID, *tabName, *createdAt};
}

// The selection can only narrow what the scope grants: both must agree. A tab-scoped source that
// selects a pane gets that pane's file only if the file also names the source's own tab.
bool AgentControlDiagnosticsRouter::traceFileAllowed(const AgentControlTraceFileMetadata& metadata,
                                                     const AgentControlSource& source,
                                                     const std::optional<QString>& tabID,
                                                     const std::optional<QString>& paneID)
{
    // Spans that name no pane belong to nobody below global scope, whatever is selected.
    if (metadata.paneID == kGlobalPaneID)
        return source.scope == AgentControlScope::Global;
    // An absent selection restricts nothing.
    if (tabID && !sameTraceText(*tabID, metadata.tabID))
        return false;
    if (paneID && !sameTraceText(*paneID, metadata.paneID))
        return false;
    switch (source.scope) {
    case AgentControlScope::Pane:
        return sameTraceText(metadata.paneID, Uuid::format(source.paneID));
    case AgentControlScope::Tab:
        return sameTraceText(metadata.tabID, Uuid::format(source.tabID));
    case AgentControlScope::Global:
        return true;
    }
    // Reached only by a scope value outside the three cases, which is refused.
    return false;
}

// Walks the folder file by file: the first line decides whether a file may be read for this
// source, then its span lines are filtered by window and name. A missing folder gives an empty
// result, not a failure.
QCoro::Task<DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord>>
AgentControlDiagnosticsRouter::readTraces(AgentControlResolvedDiagnosticQuery query, AgentControlSource source,
                                          std::optional<QString> tabID, std::optional<QString> paneID,
                                          QSet<QString> eventNames, CancelToken cancel)
{
    // Nothing of the router is touched past the first pause: only the frame's own copies.
    DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord> result;
    const QString folder = PersistenceHelpers::resolvedTracingDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        co_return result;

    const QString marker = QString::fromLatin1(JSONLTrimmer::kTraceMarker);
    TraceFolderWalk walk(folder);
    // Counts across all files, so many short files reach the line checkpoint together.
    qint64 spanLines = 0;
    while (const std::optional<QFileInfo> item = walk.next()) {
        co_await DiagnosticCheckpoint::pass(cancel);
        // A link can point outside the tracing folder, so links are passed over whatever their
        // name.
        if (item->isSymLink() || !hasTraceExtension(item->fileName()))
            continue;
        const std::optional<TraceFileReader::Contents> read = TraceFileReader::read(item->filePath());
        // A file that yields no contents is skipped without being counted as malformed.
        if (!read)
            continue;
        TraceFileReader::Lines lines = TraceFileReader::lines(read->newest);
        // A file cut to its newest part still names its pane on its first line.
        std::optional<QString> firstLine;
        // In a truncated file the first line comes separately and every line of the newest part is
        // kept for the span loop. Otherwise the first line is taken out of the list, so that the
        // metadata is not decoded as a span. With no lines and no damage the file is skipped
        // uncounted; with damage alone firstLine stays absent and the file is counted below.
        if (read->truncated)
            firstLine = TraceFileReader::decodeUtf8(read->firstLine);
        else if (!lines.lines.isEmpty())
            firstLine = lines.lines.takeFirst();
        else if (lines.damaged == 0)
            continue;
        const std::optional<AgentControlTraceFileMetadata> metadata =
            firstLine ? traceMetadata(*firstLine) : std::nullopt;
        // Without metadata nobody can tell whose spans these are, so the whole file is dropped and
        // counts as one malformed line, however many lines it holds.
        if (!metadata) {
            ++result.malformedLines;
            continue;
        }
        // Must come before anything of the file is added: a refused file contributes neither its
        // metadata nor its damaged lines or truncation.
        if (!traceFileAllowed(*metadata, source, tabID, paneID))
            continue;
        // Listed even if none of its spans passes the filters below.
        result.files.append(*metadata);
        result.malformedLines += lines.damaged;
        result.sourceTruncated = result.sourceTruncated || read->truncated;

        for (const QString& line : lines.lines) {
            // Incremented first, so the pauses fall on the 64th, 128th and later lines; markers
            // and malformed lines count too.
            if (++spanLines % kTraceLinesPerCheckpoint == 0)
                co_await DiagnosticCheckpoint::pass(cancel);
            // Compared before decoding, so the marker reports a cut source and does not reach the
            // span decoder.
            if (line == marker) {
                result.sourceTruncated = true;
                continue;
            }
            std::optional<TraceSpanLine> span = TraceSpanLine::decode(line);
            if (!span) {
                ++result.malformedLines;
                continue;
            }
            // Only the start is tested, both ends included: a span that starts at untilEpochMs and
            // finishes later is kept, one that started before sinceEpochMs and ended inside the
            // window is not.
            if (span->startEpochMs < query.sinceEpochMs || span->startEpochMs > query.untilEpochMs)
                continue;
            if (!eventNames.isEmpty() && !eventNames.contains(span->name))
                continue;
            // Taken before the append, while removal follows it. With a limit of 2 and A, B held,
            // C makes three and A goes. A limit of 0 works too: the new record is itself removed
            // and the flag is set.
            const bool full = result.records.size() >= query.limit;
            // A duration written on the line wins over the elapsed time; the fallback relies on
            // elapsedMs being set whenever writtenDurationMs is absent. Attributes are redacted
            // before they enter the result.
            result.records.append({*metadata, std::move(span->name), std::move(span->traceId),
                                   std::move(span->spanId), std::move(span->parentSpanId), span->startEpochMs,
                                   span->endEpochMs, span->writtenDurationMs ? *span->writtenDurationMs : *span->elapsedMs,
                                   AgentControlDiagnosticRedactor::redact(span->attributes)});
            if (full) {
                result.records.removeFirst();
                result.limitTruncated = true;
            }
        }
    }
    // Records arrive file by file, so this puts the spans of different files into one time order;
    // equal starts keep their reading order.
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AgentControlTraceDiagnosticRecord& a, const AgentControlTraceDiagnosticRecord& b) {
                         return a.startEpochMs < b.startEpochMs;
                     });
    co_return result;
}

} // namespace zenquil
