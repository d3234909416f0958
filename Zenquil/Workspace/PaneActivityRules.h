#pragma once

#include "Models/PaneActivityState.h"
#include "Models/PaneNotification.h"

#include <QList>

namespace zenquil {

class Pane;
class PaneStatusMonitor;
class Tab;

// What a pane's activity indicator shows, and a tab's from its panes. One ordered derivation,
// so the pane header and the tab button never disagree:
//   1. a pending notification of any kind: waiting;
//   2. no terminal controller, or a process that is not running: idle;
//   3. a running process: working when the monitor reports work, else stopped when a tool
//      reported a stop, else idle (also without a monitor).
// A pane's interface-test override replaces the derived state. GUI thread only.
class PaneActivityRules {
public:
    PaneActivityRules() = delete;

    // `notifications` is the workspace's list; entries of other panes are ignored.
    static PaneActivityState paneState(const Pane& pane, const QList<PaneNotification>& notifications);
    // Step 3 alone: the state of a running process as its monitor (null: none) reports it.
    static PaneActivityState runningState(const PaneStatusMonitor* monitor);

    // The pane header's flag: the pane's first notification in list order is a priority one.
    static bool paneIsPriority(const Pane& pane, const QList<PaneNotification>& notifications);

    // The tab's panes' states combined by tabActivityState (no panes: idle).
    static PaneActivityState tabState(const Tab& tab, const QList<PaneNotification>& notifications);
    // The tab button's flag: any notification of any of the tab's panes is a priority one.
    static bool tabIsPriority(const Tab& tab, const QList<PaneNotification>& notifications);
};

} // namespace zenquil
