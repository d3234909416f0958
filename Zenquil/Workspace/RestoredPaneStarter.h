#pragma once

namespace zenquil {

class AppState;

// Right after a restore, the panes that show at once (the active tab's; in focus mode only
// the focused one) start their programs in the background, before their views exist, so
// their shells come up while the window is still being built. Panes of other tabs start
// when their tab is first shown, as before. GUI thread only.
class RestoredPaneStarter {
public:
    // The number of panes whose start began here.
    static int startShownPanes(AppState& appState);
};

} // namespace zenquil
