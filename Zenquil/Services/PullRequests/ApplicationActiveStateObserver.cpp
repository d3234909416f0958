#include "Services/PullRequests/ApplicationActiveStateObserver.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <utility>

namespace zenquil {

ApplicationActiveStateObserver::ApplicationActiveStateObserver(std::function<void(bool)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler))
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const QMetaObject* meta = app->metaObject();
    const int signalIndex = meta->indexOfSignal("applicationStateChanged(Qt::ApplicationState)");
    const int slotIndex = metaObject()->indexOfSlot("applicationStateChanged(Qt::ApplicationState)");
    if (signalIndex < 0 || slotIndex < 0)
        return;
    observing_ = bool(connect(app, meta->method(signalIndex), this, metaObject()->method(slotIndex)));
}

void ApplicationActiveStateObserver::applicationStateChanged(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all mean the application is no longer the active one;
    // only a change between active and not active is told.
    const bool active = state == Qt::ApplicationActive;
    if (active == wasActive_)
        return;
    wasActive_ = active;
    if (handler_)
        handler_(active);
}

} // namespace zenquil
