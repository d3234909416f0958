#pragma once

#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/AgentFileReader.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zenquil {

// One of the pane's Claude files that the agent writes, watched and read. The watch reports
// writes and extensions, retries a missing file every 100 ms and follows a replaced file; the
// file is in our private folder, so the watch does not follow a link and the reader refuses
// one, and anything but a regular file.
// Spans name the file by its role: "statusline.watcher.lifecycle" for the watch,
// "statusline.claude.file_warning" once per reason the reader gave. GUI thread only.
class ClaudePaneFile final : public QObject {
    Q_OBJECT
public:
    using Event = FileSystemEventWatcher::Event;

    ClaudePaneFile(QString path, QString role, SpanAttributes paneAttributes, AgentFileReader::Options options,
                   std::function<void(Event)> onEvent);
    ~ClaudePaneFile() override;

    void start();
    // Nothing is reported after it.
    void stop();

    AgentFileReader& reader() { return reader_; }
    const AgentFileReader& reader() const { return reader_; }

private:
    QString path_;
    QString role_;
    SpanAttributes paneAttributes_;
    std::function<void(Event)> onEvent_;
    AgentFileReader reader_;
    std::unique_ptr<FileSystemEventWatcher> watcher_;
};

} // namespace zenquil
