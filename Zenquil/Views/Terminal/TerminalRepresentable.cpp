/*
 * Compares a pane's current values with what the Coordinator remembers, so an update that changes
 * nothing neither reapplies nor reports the scrollback limit again. Each update tries the start
 * first, then focus, then the limit. Start and focus can both come too early, while the widget has
 * no size: the start is tried again on a later update, focus on later event-loop turns.
 */
#include "Views/Terminal/TerminalRepresentable.h"

#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalScrollbackTelemetry.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"

#include <QTimer>

namespace zenquil {

TerminalWidget* TerminalRepresentable::makeView(TerminalWidgetRegistry& registry) const
{
    return registry.widgetFor(controller);
}

void TerminalRepresentable::Coordinator::startIfNeeded(TerminalWidget* view, TerminalController* controller)
{
    if (started || !view || !controller)
        return;
    // Without a size yet, the widget asks for the start itself on its first non-empty resize.
    if (view->width() > 0 && view->height() > 0) {
        started = true;
        controller->startWhenSettled();
    }
}

void TerminalRepresentable::Coordinator::focusWhenReady(TerminalWidget* view, int attempt)
{
    if (!view)
        return;
    if (view->isVisible() && view->window()->isVisible() && view->width() > 0 && view->height() > 0) {
        view->setFocus(Qt::OtherFocusReason);
        // Asks for the window's focus widget, not hasFocus(), so a window that is not active still
        // counts as done.
        if (view->window()->focusWidget() == view)
            return;
    }
    // Attempts count from 0, so with a limit of 10 there are at most eleven tries.
    if (attempt >= kMaxFocusAttempts)
        return;
    // The timer is dropped if the Coordinator is destroyed first, and the weak pointer covers the
    // widget's deletion.
    QTimer::singleShot(0, this, [this, weakView = QPointer<TerminalWidget>(view), attempt] {
        if (weakView)
            focusWhenReady(weakView, attempt + 1);
    });
}

void TerminalRepresentable::update(TerminalWidget* view, Coordinator& coordinator) const
{
    coordinator.startIfNeeded(view, controller);

    // Only the turn from inactive to active asks for focus; otherwise every update would take it
    // back from other widgets.
    if (isActive && !coordinator.wasActive)
        coordinator.focusWhenReady(view, 0);
    coordinator.wasActive = isActive;

    const qint64 lines = scrollbackLimit.effectiveLines();
    QString result = QStringLiteral("capacity_unchanged");
    // Still empty on the first update, so it differs from every line count.
    if (coordinator.lastAppliedScrollbackLines != lines) {
        if (controller)
            controller->session()->setScrollbackLines(lines);
        coordinator.lastAppliedScrollbackLines = lines;
        result = QStringLiteral("applied");
    }

    // A new source with an equal limit is still reported, as "capacity_unchanged".
    if (coordinator.lastReportedScrollbackLimit == scrollbackLimit &&
        coordinator.lastReportedScrollbackSource == scrollbackSource)
        return;
    const TerminalScrollbackTelemetry telemetry{scrollbackLimit, scrollbackSource, paneID, paneName,
                                                tabID,           tabName,          result};
    TracingService::shared().record(QStringLiteral("terminal.scrollback.changed"), telemetry.attributes());
    coordinator.lastReportedScrollbackLimit = scrollbackLimit;
    coordinator.lastReportedScrollbackSource = scrollbackSource;
}

} // namespace zenquil
