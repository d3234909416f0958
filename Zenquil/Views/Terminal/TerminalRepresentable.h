#pragma once

#include "Models/ScrollbackLimit.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace zenquil {

class TerminalController;
class TerminalWidget;
class TerminalWidgetRegistry;

// Puts a pane's terminal widget into the pane view and, on every update of the pane view,
// starts the process once the widget has a size, focuses the widget when the pane becomes
// active, and applies and reports the pane's scrollback limit. The pane view makes one per
// update with the pane's current values; its Coordinator keeps what must survive between
// updates (one per restart of the pane).
struct TerminalRepresentable {
    TerminalController* controller = nullptr;
    bool isActive = false;
    ScrollbackLimit scrollbackLimit;
    QString scrollbackSource; // "pane_override" or "global"
    QString paneID;
    QString paneName;
    QString tabID;
    QString tabName;

    class Coordinator : public QObject {
    public:
        // Tries after the first one.
        static constexpr int kMaxFocusAttempts = 10;

        explicit Coordinator(QObject* parent = nullptr)
            : QObject(parent)
        {
        }

        bool started = false;
        bool wasActive = false;
        std::optional<qint64> lastAppliedScrollbackLines;
        std::optional<ScrollbackLimit> lastReportedScrollbackLimit;
        std::optional<QString> lastReportedScrollbackSource;

        void startIfNeeded(TerminalWidget* view, TerminalController* controller);
        // Retried on later event-loop turns until the view takes focus or the attempts run out.
        void focusWhenReady(TerminalWidget* view, int attempt = 0);
    };

    // The controller's own widget; the bridge never makes one of its own.
    TerminalWidget* makeView(TerminalWidgetRegistry& registry) const;
    void update(TerminalWidget* view, Coordinator& coordinator) const;
};

} // namespace zenquil
