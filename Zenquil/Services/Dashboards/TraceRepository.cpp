#include "Services/Dashboards/TraceRepository.h"

#include "Services/Dashboards/UnicodeScalarOrder.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Platform/Tracing/TraceFolderWalk.h"
#include "Platform/Tracing/TraceSpanLine.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zenquil {

namespace {

const QString kGlobalFolder = QStringLiteral("_global");
const QString kGlobalFile = QStringLiteral("global.jsonl");
const QString kTraceSuffix = QStringLiteral(".jsonl");

// The tracing service names folders and files after a name, "-" and 8 characters of an id.
constexpr int kIdCharacters = 8;

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Everything before the last "-" when the last part has exactly 8 characters, else all of it.
QString nameBeforeIdSuffix(const QString& text, const QStringList& parts)
{
    if (parts.size() >= 2 && graphemeCount(parts.last()) == kIdCharacters)
        return parts.first(parts.size() - 1).join(u'-');
    return text;
}

std::pair<QString, QString> tabIdAndName(const QString& folderName)
{
    const QStringList parts = folderName.split(u'-');
    if (parts.size() == 1)
        return {folderName, folderName};
    return {parts.last(), nameBeforeIdSuffix(folderName, parts)};
}

// Non-hidden entries of a folder, in scalar order of their names; empty when it cannot be listed.
QFileInfoList listVisibleEntries(const QString& folder)
{
    QFileInfoList entries = TraceFolderWalk::entries(folder);
    entries.removeIf([](const QFileInfo& entry) { return entry.fileName().startsWith(u'.'); });
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return UnicodeScalarOrder::less(a.fileName(), b.fileName());
    });
    return entries;
}

// The string members of the file's first line when that line is a metadata object.
QHash<QString, QString> readMetadata(const QString& path)
{
    const auto read = TraceFileReader::read(path, TraceRepository::kMetadataReadLimit);
    if (!read)
        return {};
    const auto firstLine = TraceFileReader::decodeUtf8(read->firstLine);
    if (!firstLine)
        return {};
    return TraceSpanLine::metadata(*firstLine).value_or(QHash<QString, QString>());
}

TracePane paneForFile(const QString& path, const QString& fileName)
{
    const QString baseName = fileName.chopped(kTraceSuffix.size());
    const QHash<QString, QString> metadata = readMetadata(path);
    TracePane pane;
    pane.id = metadata.value(QStringLiteral("paneId"), baseName);
    const auto name = metadata.constFind(QStringLiteral("paneName"));
    pane.name = name != metadata.cend() ? *name : nameBeforeIdSuffix(baseName, baseName.split(u'-'));
    pane.fileURL = path;
    return pane;
}

std::optional<TraceTab> globalTab(const QString& folder)
{
    const QString file = QDir(folder).filePath(kGlobalFile);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return TraceTab{kGlobalFolder, QStringLiteral("Global"), {TracePane{QStringLiteral("global"), QStringLiteral("Global"), file}}};
}

std::optional<TraceTab> tabForFolder(const QString& folder, const QString& folderName)
{
    QList<TracePane> panes;
    for (const QFileInfo& entry : listVisibleEntries(folder)) {
        if (entry.fileName().endsWith(kTraceSuffix))
            panes.append(paneForFile(entry.filePath(), entry.fileName()));
    }
    if (panes.isEmpty())
        return std::nullopt;
    auto [id, name] = tabIdAndName(folderName);
    return TraceTab{std::move(id), std::move(name), std::move(panes)};
}

QList<StoredSpan> spansOfLines(const QStringList& lines)
{
    QList<StoredSpan> spans;
    for (const QString& line : lines) {
        std::optional<TraceSpanLine> span = TraceSpanLine::decode(line);
        // The dashboards draw the span from its times: they must give a duration.
        if (!span || !span->elapsedMs)
            continue;
        spans.append({Uuid::create(), std::move(span->name), std::move(span->traceId), std::move(span->spanId),
                      std::move(span->parentSpanId), span->startEpochMs, span->endEpochMs, *span->elapsedMs,
                      std::move(span->attributes)});
    }
    return spans;
}

} // namespace

TraceRepository::TraceRepository(QString tracesDirectory, QObject* parent)
    : QObject(parent)
    , tracesDirectory_(std::move(tracesDirectory))
{
}

TraceRepository::~TraceRepository() = default;

void TraceRepository::refresh()
{
    QList<TraceTab> tabs;
    std::optional<TraceTab> global;
    // A missing or unreadable folder, or a plain file, lists as nothing.
    for (const QFileInfo& entry : listVisibleEntries(tracesDirectory_)) {
        const QString name = entry.fileName();
        const QString path = entry.filePath();
        // The entry itself: a link to a folder is no tab.
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (name == kGlobalFolder) {
            global = globalTab(path);
            continue;
        }
        if (auto tab = tabForFolder(path, name))
            tabs.append(std::move(*tab));
    }
    // Last, although "_global" sorts before lower-case names.
    if (global)
        tabs.append(std::move(*global));
    setTabs(std::move(tabs));
}

void TraceRepository::selectPane(const QString& fileURL)
{
    if (fileWatcher_) {
        // Cancelled first, so nothing of the old file arrives after this; deleted later in
        // case this runs from one of its own reports.
        fileWatcher_->cancel();
        fileWatcher_->deleteLater();
        fileWatcher_ = nullptr;
    }
    setSelectedPaneURL(fileURL);
    setSelectedPaneSpans({});
    loadSpans(fileURL);

    const QPointer<TraceRepository> self(this);
    auto* watcher = new FileSystemEventWatcher(
        fileURL, FileSystemEventWatcher::ContentEvent::Write | FileSystemEventWatcher::ContentEvent::Extend,
        /*followsReplacement=*/true, std::chrono::milliseconds(kRetryDelayMs),
        [self, fileURL](FileSystemEventWatcher::Event) {
            if (self && self->selectedPaneURL_ == fileURL)
                self->loadSpans(fileURL);
        },
        [self, fileURL](FileSystemEventWatcher::StateChange change) {
            if (change.kind == FileSystemEventWatcher::StateChange::Kind::WaitingForFile && self
                && self->selectedPaneURL_ == fileURL) {
                self->setSelectedPaneSpans({});
                self->setSelectedPaneTruncated(false);
            }
        },
        this);
    fileWatcher_ = watcher;
    watcher->start();
}

void TraceRepository::loadSpans(const QString& fileURL)
{
    const auto read = TraceFileReader::read(fileURL);
    if (!read)
        return;
    const TraceFileReader::Lines lines = TraceFileReader::lines(read->newest);
    // A line that is not UTF-8 is most likely still being written: keep what was shown.
    if (lines.damaged > 0)
        return;
    setSelectedPaneSpans(spansOfLines(lines.lines));
    setSelectedPaneTruncated(read->truncated);
}

QList<StoredSpan> TraceRepository::parseSpans(const QString& text)
{
    return spansOfLines(TraceFileReader::lines(text.toUtf8()).lines);
}

void TraceRepository::setTabs(QList<TraceTab> tabs)
{
    if (tabs == tabs_)
        return;
    tabs_ = std::move(tabs);
    emit tabsChanged();
}

void TraceRepository::setSelectedPaneURL(const QString& url)
{
    if (selectedPaneURL_ == url)
        return;
    selectedPaneURL_ = url;
    emit selectedPaneURLChanged();
}

void TraceRepository::setSelectedPaneTruncated(bool truncated)
{
    if (truncated == selectedPaneTruncated_)
        return;
    selectedPaneTruncated_ = truncated;
    emit selectedPaneTruncatedChanged();
}

void TraceRepository::setSelectedPaneSpans(QList<StoredSpan> spans)
{
    // Every read gives new span ids, so only two empty lists are the same value.
    if (spans == selectedPaneSpans_)
        return;
    selectedPaneSpans_ = std::move(spans);
    emit selectedPaneSpansChanged();
}

} // namespace zenquil
