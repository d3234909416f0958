#include "Services/StatusMonitor/Claude/ClaudeAttentionFileFollower.h"

#include "Services/StatusMonitor/Claude/ClaudeFileWatcher.h"
#include "Support/PrivateFile.h"

#include <QHash>

#include <chrono>

namespace zenquil {

namespace {

constexpr qint64 kMaxAttentionFileBytes = 1 << 20;
constexpr std::chrono::milliseconds kAttentionDebounce{150};

} // namespace

ClaudeAttentionFileFollower::ClaudeAttentionFileFollower(QString path, SpanAttributes paneAttributes,
                                                         std::function<void(const PaneAttentionEvent&)> onAttention)
    : path_(std::move(path))
    , paneAttributes_(std::move(paneAttributes))
    , onAttention_(std::move(onAttention))
{
    debounce_.setSingleShot(true);
    debounce_.setTimerType(Qt::PreciseTimer);
    debounce_.setInterval(kAttentionDebounce);
    connect(&debounce_, &QTimer::timeout, this, &ClaudeAttentionFileFollower::read);
}

ClaudeAttentionFileFollower::~ClaudeAttentionFileFollower() = default;

void ClaudeAttentionFileFollower::start()
{
    if (watcher_ || stopped_)
        return;
    // Each event restarts the wait.
    watcher_ = ClaudeFileWatcher::make(path_, QStringLiteral("attention"), paneAttributes_,
                                       [this](FileSystemEventWatcher::Event) { debounce_.start(); });
    watcher_->start();
}

void ClaudeAttentionFileFollower::stop()
{
    stopped_ = true;
    debounce_.stop();
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
}

void ClaudeAttentionFileFollower::read()
{
    if (stopped_)
        return;
    const PrivateFile::ReadResult read = PrivateFile::readBounded(path_, kMaxAttentionFileBytes);
    if (read.status != PrivateFile::ReadResult::Status::Read || read.bytes.isEmpty())
        return;
    const size_t fingerprint = qHash(read.bytes);
    if (lastPayloadFingerprint_ == fingerprint)
        return;
    lastPayloadFingerprint_ = fingerprint;
    const std::optional<PaneAttentionEvent> event = PaneAttentionEvent::claudeHook(read.bytes);
    if (event && onAttention_)
        onAttention_(*event);
}

} // namespace zenquil
