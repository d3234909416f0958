/*
 * Turns writes to one file into attention callbacks: a file event restarts a short timer, and its
 * timeout reads the whole file, compares its hash with the last one handled and decodes the
 * payload for the callback. The stopped flag is final, so start() does nothing after stop().
 */
#include "Services/StatusMonitor/Claude/ClaudeAttentionFileFollower.h"

#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include <QHash>

#include <chrono>

namespace zenquil {

namespace {

// With events at 0, 100 and 200 ms, the read comes at about 350 ms.
constexpr std::chrono::milliseconds kAttentionDebounce{150};

} // namespace

ClaudeAttentionFileFollower::ClaudeAttentionFileFollower(QString path, SpanAttributes paneAttributes,
                                                         std::function<void(const PaneAttentionEvent&)> onAttention)
    : path_(std::move(path))
    , paneAttributes_(std::move(paneAttributes))
    , onAttention_(std::move(onAttention))
    // Each event restarts the wait.
    , file_(path_, QStringLiteral("attention"), paneAttributes_, {}, [this](ClaudePaneFile::Event) { debounce_.start(); })
{
    debounce_.setSingleShot(true);
    debounce_.setTimerType(Qt::PreciseTimer);
    debounce_.setInterval(kAttentionDebounce);
    connect(&debounce_, &QTimer::timeout, this, &ClaudeAttentionFileFollower::read);
}

ClaudeAttentionFileFollower::~ClaudeAttentionFileFollower() = default;

void ClaudeAttentionFileFollower::start()
{
    if (!stopped_)
        file_.start();
}

void ClaudeAttentionFileFollower::stop()
{
    stopped_ = true;
    debounce_.stop();
    file_.stop();
}

void ClaudeAttentionFileFollower::read()
{
    if (stopped_)
        return;
    // A payload is a few hundred bytes; a file refused counts as absent (the reader warns once).
    const AgentFileReader::WholeRead read = file_.reader().readWhole();
    // An absent or empty file leaves the fingerprint alone, so the same payload written again
    // afterwards still counts as a repeat.
    if (!read.ok() || read.bytes.isEmpty())
        return;
    const size_t fingerprint = qHash(read.bytes);
    if (lastPayloadFingerprint_ == fingerprint)
        return;
    // Stored before decoding, so a payload that does not decode is not tried again until the bytes
    // change.
    lastPayloadFingerprint_ = fingerprint;
    const std::optional<PaneAttentionEvent> event = PaneAttentionEvent::claudeHook(read.bytes);
    if (event && onAttention_)
        onAttention_(*event);
}

} // namespace zenquil
