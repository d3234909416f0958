/*
 * Ties a watcher and a reader to one path and turns what they report about themselves into trace
 * spans. start() builds the watcher, whose events go straight to onEvent_. The reader is only set
 * up here: whoever hears an event reads through reader(). stop() drops the watcher, and a later
 * start() makes a new one.
 */
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include "Platform/Tracing/TracingService.h"

#include <chrono>

namespace zenquil {

namespace {

constexpr std::chrono::milliseconds kPaneFileRetryDelay{100};

std::unique_ptr<FileSystemEventWatcher> makePaneFileWatcher(const QString& path, const QString& role,
                                                            const SpanAttributes& paneAttributes,
                                                            FileSystemEventWatcher::EventCallback onEvent)
{
    // Attributes and role are captured by value, because the watcher keeps this callback after the
    // function has returned.
    auto onStateChange = [attributes = paneAttributes, role](FileSystemEventWatcher::StateChange change) {
        SpanAttributes span = attributes;
        span.insert(QStringLiteral("watcher.role"), role);
        using Kind = FileSystemEventWatcher::StateChange::Kind;
        switch (change.kind) {
        case Kind::Started:
            span.insert(QStringLiteral("result"), QStringLiteral("started"));
            break;
        case Kind::Recovered:
            span.insert(QStringLiteral("result"), QStringLiteral("recovered"));
            break;
        case Kind::Stopped:
            span.insert(QStringLiteral("result"), QStringLiteral("stopped"));
            break;
        case Kind::WaitingForFile:
            span.insert(QStringLiteral("result"), QStringLiteral("waiting"));
            span.insert(QStringLiteral("errno"), QString::number(change.errorNumber));
            break;
        }
        TracingService::shared().record(QStringLiteral("statusline.watcher.lifecycle"), span);
    };
    auto watcher = std::make_unique<FileSystemEventWatcher>(
        path, FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
                  | FileSystemEventWatcher::ContentEvent::Extend,
        true, kPaneFileRetryDelay, std::move(onEvent), std::move(onStateChange));
    // A link here is never read: it is watched as the file at the path, so what it points at
    // costs nothing, and a file put in its place is a replacement like any other.
    watcher->setFollowsLinks(false);
    return watcher;
}

} // namespace

// reader_ is built from path_, so path_ has to stay declared before it in the class.
ClaudePaneFile::ClaudePaneFile(QString path, QString role, SpanAttributes paneAttributes,
                               AgentFileReader::Options options, std::function<void(Event)> onEvent)
    : path_(std::move(path))
    , role_(std::move(role))
    , paneAttributes_(std::move(paneAttributes))
    , onEvent_(std::move(onEvent))
    , reader_(path_, [&] {
        // Forced on whatever the caller passed. The lambda changes the constructor's own copy of
        // the options, since the reader takes them when it is built.
        options.privateFolder = true;
        return options;
    }())
{
    reader_.onWarning = [attributes = paneAttributes_, role = role_](const AgentFileReader::Warning& warning) {
        SpanAttributes span = attributes;
        span.insert(AgentFileReader::warningAttributes(role, warning));
        TracingService::shared().record(QStringLiteral("statusline.claude.file_warning"), span);
    };
}

ClaudePaneFile::~ClaudePaneFile() = default;

void ClaudePaneFile::start()
{
    // A second start() keeps the running watch instead of replacing it.
    if (watcher_)
        return;
    // The callback runs inside the watcher, which this object owns.
    watcher_ = makePaneFileWatcher(path_, role_, paneAttributes_, [this](Event event) {
        if (onEvent_)
            onEvent_(event);
    });
    watcher_->start();
}

void ClaudePaneFile::stop()
{
    // watcher_ is null before cancel() runs, so a stop() reached from inside cancel() finds
    // nothing left to do. The watcher itself is destroyed at the end of this statement.
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
}

} // namespace zenquil
