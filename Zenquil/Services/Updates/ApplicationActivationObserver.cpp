/*
 * Connects to the application's state signal through the meta-object system and runs the handler
 * on each change to the active state.
 */
#include "Services/Updates/ApplicationActivationObserver.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <utility>

namespace zenquil {

ApplicationActivationObserver::ApplicationActivationObserver(std::function<void()> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler))
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const QMetaObject* meta = app->metaObject();
    const int signalIndex = meta->indexOfSignal("applicationStateChanged(Qt::ApplicationState)");
    const int slotIndex = metaObject()->indexOfSlot("applicationStateChanged(Qt::ApplicationState)");
    // An index of -1 means the signature was not found; observing_ then stays false.
    if (signalIndex < 0 || slotIndex < 0)
        return;
    observing_ = bool(connect(app, meta->method(signalIndex), this, metaObject()->method(slotIndex)));
}

void ApplicationActivationObserver::applicationStateChanged(Qt::ApplicationState state)
{
    // Changes to the inactive, hidden or suspended state are ignored, and an empty handler is
    // allowed.
    if (state == Qt::ApplicationActive && handler_)
        handler_();
}

} // namespace zenquil
