#pragma once

#include "Models/Harness.h"
#include "Models/PaneActivity.h"
#include "Models/PaneAttentionEvent.h"

#include <QString>

#include <optional>

namespace zenquil {

// Something a pane's tool reported beside its status, as the pane acts on it. Which members
// are set depends on the kind; the tool is the one whose provider reported the event.
struct PaneToolEvent {
    enum class Kind {
        // The tool asks for the user: attention holds why.
        Attention,
        // The agent's turn state changed: activity holds the new one.
        ActivityChanged,
        // The agent finished responding; turnFailed when the turn ended in an error.
        TurnEnded,
        // The tool bound a session a later launch resumes: sessionID.
        SessionBound,
        // A permission request the pane was told of has been answered.
        PermissionReplied,
        // The tool's server lost the race for its port; the pane restarts it.
        PortRaceLost,
    };
    using Activity = PaneActivity::State;

    Kind kind = Kind::Attention;
    Harness tool = Harness::Shell;
    std::optional<PaneAttentionEvent> attention;
    Activity activity = Activity::Unknown;
    bool turnFailed = false;
    QString sessionID;

    static PaneToolEvent attentionRaised(Harness tool, const PaneAttentionEvent& event)
    {
        PaneToolEvent e = of(tool, Kind::Attention);
        e.attention = event;
        return e;
    }
    static PaneToolEvent activityChanged(Harness tool, Activity activity)
    {
        PaneToolEvent e = of(tool, Kind::ActivityChanged);
        e.activity = activity;
        return e;
    }
    static PaneToolEvent turnEnded(Harness tool, bool failed = false)
    {
        PaneToolEvent e = of(tool, Kind::TurnEnded);
        e.turnFailed = failed;
        return e;
    }
    static PaneToolEvent sessionBound(Harness tool, const QString& id)
    {
        PaneToolEvent e = of(tool, Kind::SessionBound);
        e.sessionID = id;
        return e;
    }
    static PaneToolEvent of(Harness tool, Kind kind)
    {
        PaneToolEvent e;
        e.kind = kind;
        e.tool = tool;
        return e;
    }
};

} // namespace zenquil
