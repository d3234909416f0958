#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include "Platform/Tracing/TracingService.h"

#include <QFile>

#include <chrono>
#include <sys/stat.h>

namespace zenquil {

namespace {

constexpr std::chrono::milliseconds kPaneFileRetryDelay{100};

std::unique_ptr<FileSystemEventWatcher> makePaneFileWatcher(const QString& path, const QString& role,
                                                            const SpanAttributes& paneAttributes,
                                                            FileSystemEventWatcher::EventCallback onEvent)
{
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
    return std::make_unique<FileSystemEventWatcher>(
        path, FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
                  | FileSystemEventWatcher::ContentEvent::Extend,
        true, kPaneFileRetryDelay, std::move(onEvent), std::move(onStateChange));
}

} // namespace

ClaudePaneFile::ClaudePaneFile(QString path, QString role, SpanAttributes paneAttributes,
                               AgentFileReader::Options options, std::function<void(Event)> onEvent)
    : path_(std::move(path))
    , role_(std::move(role))
    , paneAttributes_(std::move(paneAttributes))
    , onEvent_(std::move(onEvent))
    , reader_(path_, [&] {
        options.privateFolder = true;
        return options;
    }())
{
    reader_.onWarning = [attributes = paneAttributes_, role = role_](const AgentFileReader::Warning& warning) {
        SpanAttributes span = attributes;
        span.insert(AgentFileReader::warningAttributes(role, warning));
        TracingService::shared().record(QStringLiteral("statusline.claude.file_warning"), span);
    };
    linkRecheck_.setSingleShot(true);
    linkRecheck_.setInterval(kPaneFileRetryDelay);
    connect(&linkRecheck_, &QTimer::timeout, this, &ClaudePaneFile::recheckLink);
}

ClaudePaneFile::~ClaudePaneFile() = default;

void ClaudePaneFile::start()
{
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
    linkRecheck_.stop();
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
}

void ClaudePaneFile::noteRefusal(std::optional<AgentFileReader::Reason> refusal)
{
    if (refusal == AgentFileReader::Reason::Symlink && watcher_ && !linkRecheck_.isActive())
        linkRecheck_.start();
}

void ClaudePaneFile::recheckLink()
{
    if (!watcher_)
        return;
    struct stat st {};
    if (::lstat(QFile::encodeName(path_).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        linkRecheck_.start();
        return;
    }
    watcher_->cancel();
    watcher_->start();
    if (onEvent_)
        onEvent_(Event::FileReplaced);
}

} // namespace zenquil
