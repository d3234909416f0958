#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

namespace zenquil {

class TerminalController;
class TerminalWidget;

// One terminal widget per controller: made on the first request, kept while the controller
// lives (also while no grid shows it), and deleted when the controller is destroyed. A grid
// that is torn down detaches its widgets instead of deleting them. GUI thread only.
class TerminalWidgetRegistry : public QObject {
    Q_OBJECT
public:
    static TerminalWidgetRegistry& shared();

    explicit TerminalWidgetRegistry(QObject* parent = nullptr);
    ~TerminalWidgetRegistry() override;

    // The controller's widget, made on the first call hidden and without a parent; its host
    // shows it once it has placed it.
    TerminalWidget* widgetFor(TerminalController* controller);
    // The controller's widget if one was made; never makes one.
    TerminalWidget* existingWidget(const TerminalController* controller) const;
    // Hides the widget and takes it out of its parent without deleting it. Hidden first: a
    // shown widget without a parent would become a window of its own.
    void detach(const TerminalController* controller);
    int count() const { return int(widgets_.size()); }

private:
    void drop(const TerminalController* controller);

    QHash<const TerminalController*, QPointer<TerminalWidget>> widgets_;
};

} // namespace zenquil
