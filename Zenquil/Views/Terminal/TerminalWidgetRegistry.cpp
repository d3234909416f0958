/*
 * Makes terminal widgets on demand and keeps them in a hash keyed by controller. The entries are
 * guarded pointers, so one whose widget was deleted elsewhere reads as null and widgetFor fills it
 * again. Detaching keeps the entry; the controller's destruction or the registry's own ends it.
 */
#include "Views/Terminal/TerminalWidgetRegistry.h"

#include "Platform/Terminal/TerminalController.h"
#include "Views/Terminal/TerminalWidget.h"

namespace zenquil {

TerminalWidgetRegistry& TerminalWidgetRegistry::shared()
{
    static TerminalWidgetRegistry* registry = new TerminalWidgetRegistry(); // lives until exit
    return *registry;
}

TerminalWidgetRegistry::TerminalWidgetRegistry(QObject* parent)
    : QObject(parent)
{
}

TerminalWidgetRegistry::~TerminalWidgetRegistry()
{
    for (const QPointer<TerminalWidget>& widget : std::as_const(widgets_))
        delete widget.data();
}

TerminalWidget* TerminalWidgetRegistry::widgetFor(TerminalController* controller)
{
    if (!controller)
        return nullptr;
    if (TerminalWidget* existing = existingWidget(controller))
        return existing;

    // An entry may still be here with a null pointer, after its widget was deleted elsewhere. The
    // connection from the first creation still stands then, so a second one would be redundant.
    const bool known = widgets_.contains(controller);
    auto* widget = new TerminalWidget(controller);
    widget->hide();
    widgets_.insert(controller, widget);
    if (!known) {
        // Runs while the controller's children (its session) still exist, so the widget
        // goes before the session it paints.
        connect(controller, &QObject::destroyed, this, [this, controller] { drop(controller); });
    }
    return widget;
}

TerminalWidget* TerminalWidgetRegistry::existingWidget(const TerminalController* controller) const
{
    const auto it = widgets_.constFind(controller);
    return it == widgets_.constEnd() ? nullptr : it->data();
}

void TerminalWidgetRegistry::detach(const TerminalController* controller)
{
    TerminalWidget* widget = existingWidget(controller);
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
}

void TerminalWidgetRegistry::drop(const TerminalController* controller)
{
    // The entry leaves the hash before the widget is deleted. The controller is already being
    // destroyed and serves only as a key here.
    const QPointer<TerminalWidget> widget = widgets_.take(controller);
    delete widget.data();
}

} // namespace zenquil
