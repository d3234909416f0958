#pragma once

#include "Models/PaneAttentionEvent.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace zenquil {

// Follows the pane's attention file, which Claude Code's hooks overwrite with each payload
// asking for the user. A burst of writes is read once, after it settled; a payload is told
// once, until a different one came. GUI thread only.
class ClaudeAttentionFileFollower final : public QObject {
    Q_OBJECT
public:
    ClaudeAttentionFileFollower(QString path, SpanAttributes paneAttributes,
                                std::function<void(const PaneAttentionEvent&)> onAttention);
    ~ClaudeAttentionFileFollower() override;

    void start();
    // Nothing is told after it.
    void stop();

private:
    void read();

    QString path_;
    SpanAttributes paneAttributes_;
    std::function<void(const PaneAttentionEvent&)> onAttention_;
    ClaudePaneFile file_;
    QTimer debounce_;
    std::optional<size_t> lastPayloadFingerprint_;
    bool stopped_ = false;
};

} // namespace zenquil
