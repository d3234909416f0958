/*
 * Checks that a tab takes the most urgent state among its panes, whatever their order. Urgency
 * rises from Idle through Stopped and Working to Waiting, and a tab without panes is Idle.
 */
#include "Models/PaneActivityState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zenquil {
namespace {

using S = PaneActivityState;

TEST(PaneActivityStateTest, TabStateIsTheMostUrgentPaneStateInAnyOrder)
{
    struct Case {
        QList<S> states;
        S expected;
    };
    const std::vector<Case> cases = {
        {{}, S::Idle},
        {{S::Idle}, S::Idle},
        {{S::Idle, S::Idle}, S::Idle},
        {{S::Stopped, S::Idle}, S::Stopped},
        {{S::Idle, S::Stopped, S::Working}, S::Working},
        {{S::Working, S::Waiting}, S::Waiting},
        {{S::Waiting, S::Idle, S::Stopped, S::Working}, S::Waiting},
    };
    for (const Case& c : cases) {
        QList<S> states = c.states;
        // next_permutation stops after the last ordering, so starting unsorted would skip the
        // earlier ones. The four-state row runs through 24 orders.
        std::sort(states.begin(), states.end());
        // Every permutation gives the same answer.
        do {
            EXPECT_EQ(tabActivityState(states), c.expected) << "with " << states.size() << " states";
        } while (std::next_permutation(states.begin(), states.end()));
    }
}

} // namespace
} // namespace zenquil
