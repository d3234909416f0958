#pragma once

#include <QString>

#include <functional>

namespace zenquil {

// The monitor's handlers for what some providers report beside snapshots and attention. A
// provider maker attaches the ones its provider has; each handler holds the monitor weakly
// and does nothing once it is gone. The OpenCode ones may be called from any thread; the
// Cursor one only on the GUI thread.
struct StatusProviderHooks {
    std::function<void(bool working)> onOpenCodeActivityChanged;
    std::function<void()> onOpenCodeStopped;
    std::function<void(const QString& sessionID)> onOpenCodeSessionBound;
    std::function<void()> onOpenCodePermissionReplied;
    std::function<void()> onOpenCodePortRaceLost;
    std::function<void(bool working)> onCursorActivityChanged;
};

} // namespace zenquil
