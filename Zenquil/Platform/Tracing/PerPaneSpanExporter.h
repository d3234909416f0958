#pragma once

#include "Platform/Tracing/SpanExporter.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace zenquil {

class SerialQueue;

// Writes finished spans as JSON lines into one trace file per pane, in a folder per tab,
// under the traces folder; spans without "pane.id" go to "_global/global.jsonl". Each file an
// exporter writes starts with a metadata line naming its pane and tab. File work runs on one
// queue shared by every exporter, so two exporters never write one file at once.
class PerPaneSpanExporter final : public SpanExporter {
public:
    static constexpr qint64 kMinimumBytesPerFile = 1048576;
    static constexpr int kMaxNameCharacters = 64;

    struct MetadataLine {
        QString paneId;
        QString paneName;
        QString tabId;
        QString tabName;
        QString createdAt; // ISO 8601, UTC, whole seconds
        SpanAttributes resource;
    };

    PerPaneSpanExporter(QString tracesDirectory, qint64 maxBytesPerFile, SpanAttributes resourceAttributes);

    ExportResult exportSpans(const std::vector<SpanData>& spans) override;
    ExportResult flush() override;
    void shutdown() override;

    const QString& tracesDirectory() const { return tracesDirectory_; }
    qint64 maxBytesPerFile() const { return maxBytesPerFile_; }

    // The queue of every span-file append and trim (also used by the trace cleanup).
    static SerialQueue& fileQueue();

    // The lines as written, without the final "\n"; empty when the line cannot be encoded.
    static QByteArray encodeSpanLine(const SpanData& span);
    static QByteArray encodeMetadataLine(const MetadataLine& metadata);

    // Path of a span's file relative to the traces folder: "<tab>-<tabId8>/<pane>-<paneKey8>.jsonl",
    // or "_global/global.jsonl" without "pane.id".
    static QString relativeFilePath(const SpanAttributes& attributes);
    // Every character that is not a letter, mark, number, "-", "_" or "." becomes "_".
    static QString sanitize(QStringView name);

private:
    struct Writer {
        QString filePath;
        bool metadataWritten = false;
        MetadataLine metadata; // what a recreated file starts with
    };

    MetadataLine metadataFor(const QString& paneKey, const SpanAttributes& attributes) const;

    const QString tracesDirectory_;
    const qint64 maxBytesPerFile_;
    const SpanAttributes resourceAttributes_;
    std::mutex mutex_; // guards writers_
    QHash<QString, Writer> writers_;
};

} // namespace zenquil
