#include "Services/Dashboards/TraceRepository.h"

#include "Services/Dashboards/DashboardFileReader.h"
#include "Services/Dashboards/UnicodeScalarOrder.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <utility>

namespace zenquil {

namespace {

const QString kGlobalFolder = QStringLiteral("_global");
const QString kGlobalFile = QStringLiteral("global.jsonl");
const QString kTraceSuffix = QStringLiteral(".jsonl");
const QString kTypeKey = QStringLiteral("_type");
const QString kMetadataType = QStringLiteral("metadata");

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

// Non-hidden entry names of a folder, in scalar order; empty when it cannot be listed.
QStringList listVisibleEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Unsorted);
    names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    std::sort(names.begin(), names.end(), UnicodeScalarOrder::less);
    return names;
}

// Whether the entry itself (a link is not followed) is a folder; false when it cannot be told.
bool isFolder(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The string members of the file's first line when that line is a metadata object.
QHash<QString, QString> readMetadata(const QString& path)
{
    QHash<QString, QString> metadata;
    const auto bytes = DashboardFileReader::readRegularFile(path, TraceRepository::kMetadataReadLimit);
    if (!bytes)
        return metadata;
    const auto text = DashboardFileReader::decodeUtf8(*bytes);
    if (!text)
        return metadata;
    const qsizetype newline = text->indexOf(u'\n');
    const QString firstLine = newline < 0 ? *text : text->left(newline);
    const auto object = JsonReader::parseObject(firstLine.toUtf8());
    if (!object || object->value(kTypeKey) != QJsonValue(kMetadataType))
        return metadata;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (it.value().isString())
            metadata.insert(it.key(), it.value().toString());
    }
    return metadata;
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
    const QDir dir(folder);
    for (const QString& name : listVisibleEntries(folder)) {
        if (name.endsWith(kTraceSuffix))
            panes.append(paneForFile(dir.filePath(name), name));
    }
    if (panes.isEmpty())
        return std::nullopt;
    auto [id, name] = tabIdAndName(folderName);
    return TraceTab{std::move(id), std::move(name), std::move(panes)};
}

std::optional<StoredSpan> parseSpanLine(QStringView line)
{
    const auto object = JsonReader::parseObject(line.toUtf8());
    if (!object)
        return std::nullopt;
    if (object->value(kTypeKey) == QJsonValue(kMetadataType))
        return std::nullopt;

    const auto name = JsonReader::asString(object->value(QLatin1String("name")));
    const auto traceId = JsonReader::asString(object->value(QLatin1String("traceId")));
    const auto spanId = JsonReader::asString(object->value(QLatin1String("spanId")));
    // Not finite or outside int64 is as unusable as a missing time.
    const auto start = JsonReader::asTruncatedInt(object->value(QLatin1String("startEpochMs")));
    const auto end = JsonReader::asTruncatedInt(object->value(QLatin1String("endEpochMs")));
    if (!name || !traceId || !spanId || !start || !end)
        return std::nullopt;

    StoredSpan span;
    if (__builtin_sub_overflow(*end, *start, &span.durationMs))
        return std::nullopt;
    span.id = Uuid::create();
    span.name = *name;
    span.traceId = *traceId;
    span.spanId = *spanId;
    span.parentSpanId = JsonReader::asString(object->value(QLatin1String("parentSpanId")));
    span.startEpochMs = *start;
    span.endEpochMs = *end;
    const QJsonValue attributes = object->value(QLatin1String("attributes"));
    if (attributes.isObject()) {
        const QJsonObject members = attributes.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            if (!it.value().isString()) {
                // One value of another type makes the whole map unusable.
                span.attributes.clear();
                break;
            }
            span.attributes.insert(it.key(), it.value().toString());
        }
    }
    return span;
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
    const QDir root(tracesDirectory_);
    // A missing or unreadable folder, or a plain file, lists as nothing.
    for (const QString& name : listVisibleEntries(tracesDirectory_)) {
        const QString path = root.filePath(name);
        if (!isFolder(path))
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
    const auto read = DashboardFileReader::readNewestUtf8Text(fileURL);
    if (!read)
        return;
    setSelectedPaneSpans(parseSpans(read->text));
    setSelectedPaneTruncated(read->truncated);
}

QList<StoredSpan> TraceRepository::parseSpans(const QString& text)
{
    QList<StoredSpan> spans;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimming also drops the "\r" of a CRLF ending.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (auto span = parseSpanLine(line))
            spans.append(std::move(*span));
    }
    return spans;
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
