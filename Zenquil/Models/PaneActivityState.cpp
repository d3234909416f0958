/*
 * Reduces the states of a tab's panes to one by searching the list for each candidate in order of
 * urgency.
 */
#include "Models/PaneActivityState.h"

namespace zenquil {

PaneActivityState tabActivityState(const QList<PaneActivityState>& states)
{
    // Most urgent first.
    for (PaneActivityState candidate : {PaneActivityState::Waiting, PaneActivityState::Working, PaneActivityState::Stopped}) {
        if (states.contains(candidate))
            return candidate;
    }
    return PaneActivityState::Idle;
}

} // namespace zenquil
