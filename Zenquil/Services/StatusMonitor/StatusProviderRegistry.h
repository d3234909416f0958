#pragma once

#include "Models/Harness.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/StatusProviderHooks.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

// Which provider serves which tool. A tool without an entry simply gets no provider.
class StatusProviderRegistry {
public:
    struct Built {
        std::unique_ptr<StatusLineDataProvider> provider;
    };
    using Maker = std::function<Built(const StatusProviderContext& context, const StatusProviderHooks& hooks)>;
    struct Traits {
        // The provider keeps per-pane files in the private runtime folder: without one the
        // pane runs without a monitor.
        bool needsRuntimeFiles = false;
    };

    // The providers this build has: the tool-agnostic one for shell panes, Claude Code's,
    // Codex's, Cursor's and OpenCode's.
    static StatusProviderRegistry standard();

    // Replaces any earlier maker of the tool; without traits the earlier ones stay.
    void add(Harness harness, Maker maker, std::optional<Traits> traits = std::nullopt);
    bool contains(Harness harness) const { return makers_.contains(harness); }
    bool needsRuntimeFiles(Harness harness) const { return traits_.value(harness).needsRuntimeFiles; }
    // Nothing when the tool has no maker or its maker made nothing.
    std::optional<Built> make(const StatusProviderContext& context, const StatusProviderHooks& hooks) const;

private:
    QHash<Harness, Maker> makers_;
    QHash<Harness, Traits> traits_;
};

} // namespace zenquil
