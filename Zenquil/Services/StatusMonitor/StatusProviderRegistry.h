#pragma once

#include "Models/Harness.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/StatusProviderHooks.h"
#include "Workspace/PaneStatusMonitor.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

// Which provider serves which tool. A tool without an entry simply gets no provider; Claude
// Code never gets one, since the monitor reads its files itself.
class StatusProviderRegistry {
public:
    // A made provider with the facts the pane reaches through the monitor.
    struct Built {
        std::unique_ptr<StatusLineDataProvider> provider;
        // The Cursor provider's attention switch; null for every other provider.
        PaneStatusMonitor::CursorAttentionWatcher* cursorAttentionWatcher = nullptr;
        // The Cursor provider's hook folder; absent for every other provider.
        std::optional<QString> cursorHookDirectoryPath;
    };
    using Maker = std::function<Built(const StatusProviderContext& context, const StatusProviderHooks& hooks)>;

    // The providers this build has: the tool-agnostic one for shell panes, Codex's, Cursor's and OpenCode's.
    static StatusProviderRegistry standard();

    // Replaces any earlier maker of the tool; Claude is refused.
    void add(Harness harness, Maker maker);
    bool contains(Harness harness) const { return makers_.contains(harness); }
    // Nothing when the tool has no maker or its maker made nothing.
    std::optional<Built> make(const StatusProviderContext& context, const StatusProviderHooks& hooks) const;

private:
    QHash<Harness, Maker> makers_;
};

} // namespace zenquil
