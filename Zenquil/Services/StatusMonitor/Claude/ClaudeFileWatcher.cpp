/*
 * Builds a file watcher with fixed settings and a state callback that turns each lifecycle change
 * into one trace record. Content events go to the caller's callback, while state changes go only
 * to tracing, so the caller is not told of them.
 */
#include "Services/StatusMonitor/Claude/ClaudeFileWatcher.h"

#include "Platform/Tracing/TracingService.h"

#include <chrono>

namespace zenquil {

std::unique_ptr<FileSystemEventWatcher> ClaudeFileWatcher::make(const QString& path, const QString& role,
                                                                const SpanAttributes& paneAttributes,
                                                                FileSystemEventWatcher::EventCallback onEvent)
{
    // The attributes and the role are captured by value because the watcher keeps this callback
    // after make() has returned, when the referenced arguments may be gone.
    auto onStateChange = [attributes = paneAttributes, role](FileSystemEventWatcher::StateChange change) {
        // A fresh copy for each change keeps members of one record, such as errno, out of the
        // next.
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
        true, std::chrono::milliseconds(100), std::move(onEvent), std::move(onStateChange));
}

} // namespace zenquil
