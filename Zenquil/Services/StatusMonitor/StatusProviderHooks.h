#pragma once

#include "Workspace/PaneToolEvent.h"

#include <functional>

namespace zenquil {

// The monitor's handlers for what a provider reports beside snapshots and attention. A
// provider maker attaches them to its provider; each holds the monitor weakly and does
// nothing once it is gone.
struct StatusProviderHooks {
    // Any thread: the monitor handles the event later on the GUI thread, never inside the call.
    std::function<void(const PaneToolEvent&)> onEvent;
    // GUI thread only: handled before the call returns.
    std::function<void(const PaneToolEvent&)> onEventNow;
};

} // namespace zenquil
