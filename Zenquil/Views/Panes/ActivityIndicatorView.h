#pragma once

#include "Models/PaneActivityState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace zenquil {

// The 7-pixel activity mark in front of a pane's or a tab's name: an empty ring when idle, a
// breathing dot while working, an octagon when stopped, a solid dot (orange when it is a
// priority) while waiting. It only draws; callers derive the state (PaneActivityRules) and
// pass the user's switch. Switched off, it is hidden, takes no space and has no object name.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 7;

    ActivityIndicatorView(PaneActivityState state, bool enabled, const QString& prefix, const QString& name,
                          bool isPriority, QWidget* parent = nullptr);

    // All five at once; the shape is rebuilt only when what it shows changed, so a working dot
    // keeps its pulse across unrelated updates.
    void configure(PaneActivityState state, bool enabled, const QString& prefix, const QString& name,
                   bool isPriority);

    PaneActivityState state() const { return state_; }
    bool indicatorEnabled() const { return enabled_; }
    const QString& prefix() const { return prefix_; }
    const QString& ownerName() const { return name_; }
    bool isPriority() const { return isPriority_; }
    // The drawn mark for working, stopped and waiting; null while idle (drawn here) or off.
    QWidget* shape() const { return shape_; }

    // "idle", "working", "stopped", "waiting".
    static QString stateWord(PaneActivityState state);
    // prefix-activity-<state>-name, e.g. "pane-activity-working-build".
    static QString identifier(const QString& prefix, PaneActivityState state, const QString& name);
    // "<prefix> <state> indicator for <name>".
    static QString label(const QString& prefix, PaneActivityState state, const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildShape();

    PaneActivityState state_;
    bool enabled_;
    QString prefix_;
    QString name_;
    bool isPriority_;
    QPointer<QWidget> shape_;
};

} // namespace zenquil
