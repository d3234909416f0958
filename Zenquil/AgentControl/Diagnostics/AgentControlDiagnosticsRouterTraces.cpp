// The trace-file reader of the diagnostics router.
#include "AgentControl/Diagnostics/AgentControlDiagnosticRedactor.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/DiagnosticCheckpoint.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Tracing/JSONLTrimmer.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace zenquil {

namespace {

const QString kGlobalPaneID = QStringLiteral("_global");
const QString kTraceExtension = QStringLiteral("jsonl");
constexpr qint64 kTraceLinesPerCheckpoint = 64;

// Every item below a folder, depth first, each folder's entries in byte order of their names,
// so the result does not depend on directory order. Links are listed but never entered.
class SortedFolderWalk {
public:
    explicit SortedFolderWalk(const QString& root) { pending_.push_back({entries(root), 0}); }

    std::optional<QFileInfo> next()
    {
        while (!pending_.empty()) {
            Level& level = pending_.back();
            if (level.index >= level.entries.size()) {
                pending_.pop_back();
                continue;
            }
            const QFileInfo item = level.entries.at(level.index++);
            if (!item.isSymLink() && item.isDir())
                pending_.push_back({entries(item.filePath()), 0});
            return item;
        }
        return std::nullopt;
    }

private:
    struct Level {
        QFileInfoList entries;
        qsizetype index = 0;
    };

    // Empty when the folder cannot be listed.
    static QFileInfoList entries(const QString& folder)
    {
        QFileInfoList list = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return QFile::encodeName(a.fileName()) < QFile::encodeName(b.fileName());
        });
        return list;
    }

    std::vector<Level> pending_;
};

// Exactly "jsonl" after the last "." of the name ("x.JSONL" and ".jsonl" are not trace files).
bool hasTraceExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && QStringView(name).sliced(dot + 1) == kTraceExtension;
}

struct SpanFields {
    QString name;
    QString traceID;
    QString spanID;
    std::optional<QString> parentSpanID;
    qint64 startEpochMs = 0;
    qint64 endEpochMs = 0;
    qint64 durationMs = 0;
    QMap<QString, QString> attributes;
};

// Nothing when the line is no readable span: not an object, or one of the five required
// members missing or of the wrong type, or no duration that fits 64 bits.
std::optional<SpanFields> spanFields(const QString& line)
{
    const auto object = JsonReader::parseObject(line.toUtf8());
    if (!object)
        return std::nullopt;
    SpanFields span;
    const auto name = JsonReader::asString(object->value(QLatin1String("name")));
    if (!name)
        return std::nullopt;
    const auto traceID = JsonReader::asString(object->value(QLatin1String("traceId")));
    if (!traceID)
        return std::nullopt;
    const auto spanID = JsonReader::asString(object->value(QLatin1String("spanId")));
    if (!spanID)
        return std::nullopt;
    const auto start = AgentControlDiagnosticsRouter::integer(object->value(QLatin1String("startEpochMs")));
    if (!start)
        return std::nullopt;
    const auto end = AgentControlDiagnosticsRouter::integer(object->value(QLatin1String("endEpochMs")));
    if (!end)
        return std::nullopt;
    span.name = *name;
    span.traceID = *traceID;
    span.spanID = *spanID;
    span.startEpochMs = *start;
    span.endEpochMs = *end;
    span.parentSpanID = JsonReader::asString(object->value(QLatin1String("parentSpanId")));
    if (const auto duration = AgentControlDiagnosticsRouter::integer(object->value(QLatin1String("durationMs"))))
        span.durationMs = *duration;
    else if (__builtin_sub_overflow(*end, *start, &span.durationMs))
        return std::nullopt;
    const QJsonValue attributes = object->value(QLatin1String("attributes"));
    if (attributes.isObject()) {
        const QJsonObject members = attributes.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            if (!it.value().isString()) {
                // One value of another kind makes the whole map unusable.
                span.attributes.clear();
                break;
            }
            span.attributes.insert(it.key(), it.value().toString());
        }
    }
    return span;
}

bool sameTraceText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<AgentControlTraceFileMetadata> AgentControlDiagnosticsRouter::traceMetadata(QStringView line)
{
    const auto object = JsonReader::parseObject(line.toUtf8());
    if (!object || JsonReader::asString(object->value(QLatin1String("_type"))) != QStringLiteral("metadata"))
        return std::nullopt;
    const auto text = [&](const char* key) { return JsonReader::asString(object->value(QLatin1String(key))); };
    const auto paneID = text("paneId");
    const auto paneName = text("paneName");
    const auto tabID = text("tabId");
    const auto tabName = text("tabName");
    const auto createdAt = text("createdAt");
    if (!paneID || !paneName || !tabID || !tabName || !createdAt)
        return std::nullopt;
    return AgentControlTraceFileMetadata{*paneID, *paneName, *tabID, *tabName, *createdAt};
}

bool AgentControlDiagnosticsRouter::traceFileAllowed(const AgentControlTraceFileMetadata& metadata,
                                                     const AgentControlSource& source,
                                                     const std::optional<QString>& tabID,
                                                     const std::optional<QString>& paneID)
{
    // Spans that name no pane belong to nobody below global scope, whatever is selected.
    if (metadata.paneID == kGlobalPaneID)
        return source.scope == AgentControlScope::Global;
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
    return false;
}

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
    SortedFolderWalk walk(folder);
    qint64 spanLines = 0;
    while (const std::optional<QFileInfo> item = walk.next()) {
        co_await DiagnosticCheckpoint::pass(cancel);
        if (item->isSymLink() || !hasTraceExtension(item->fileName()))
            continue;
        const std::optional<QString> text = boundedUTF8Contents(item->filePath());
        if (!text)
            continue;
        const QStringList lines = splitLines(*text);
        if (lines.isEmpty())
            continue;
        const std::optional<AgentControlTraceFileMetadata> metadata = traceMetadata(lines.first());
        if (!metadata) {
            ++result.malformedLines;
            continue;
        }
        if (!traceFileAllowed(*metadata, source, tabID, paneID))
            continue;
        result.files.append(*metadata);

        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (++spanLines % kTraceLinesPerCheckpoint == 0)
                co_await DiagnosticCheckpoint::pass(cancel);
            const QString& line = lines.at(i);
            if (line == marker) {
                result.sourceTruncated = true;
                continue;
            }
            std::optional<SpanFields> span = spanFields(line);
            if (!span) {
                ++result.malformedLines;
                continue;
            }
            if (span->startEpochMs < query.sinceEpochMs || span->startEpochMs > query.untilEpochMs)
                continue;
            if (!eventNames.isEmpty() && !eventNames.contains(span->name))
                continue;
            const bool full = result.records.size() >= query.limit;
            result.records.append({*metadata, std::move(span->name), std::move(span->traceID),
                                   std::move(span->spanID), std::move(span->parentSpanID), span->startEpochMs,
                                   span->endEpochMs, span->durationMs,
                                   AgentControlDiagnosticRedactor::redact(span->attributes)});
            if (full) {
                result.records.removeFirst();
                result.limitTruncated = true;
            }
        }
    }
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AgentControlTraceDiagnosticRecord& a, const AgentControlTraceDiagnosticRecord& b) {
                         return a.startEpochMs < b.startEpochMs;
                     });
    co_return result;
}

} // namespace zenquil
