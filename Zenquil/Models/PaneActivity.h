#pragma once

#include "Models/Harness.h"

namespace zenquil {

// A pane's agent turn as its tool last reported it, in one form for every tool: the state the
// activity indicator reads and the tool that reported it. A tool's own view of its turn (Claude
// Code's lifecycle, OpenCode's working flag) is this state when that tool reported it.
struct PaneActivity {
    enum class State { Unknown, Working, Stopped };

    Harness tool = Harness::Shell;
    State state = State::Unknown;

    // The state as the given tool's own view reads it: unknown when another tool reported.
    State stateOf(Harness harness) const { return harness == tool ? state : State::Unknown; }

    bool operator==(const PaneActivity&) const = default;
};

} // namespace zenquil
