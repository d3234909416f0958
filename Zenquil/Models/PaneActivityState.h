#pragma once

#include <QHashFunctions>
#include <QList>

namespace zenquil {

// The activity indicator of a pane, and through tabActivityState of a tab.
enum class PaneActivityState { Idle, Working, Stopped, Waiting };

// The most urgent state of a tab's panes: waiting, then working, then stopped, else idle
// (also for no panes). The order of the list does not matter.
PaneActivityState tabActivityState(const QList<PaneActivityState>& states);

inline size_t qHash(PaneActivityState state, size_t seed = 0) noexcept { return ::qHash(int(state), seed); }

} // namespace zenquil
