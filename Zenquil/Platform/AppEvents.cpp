#include "Platform/AppEvents.h"

#include <QCoreApplication>
#include <QThread>

namespace zenquil {

AppEvents& AppEvents::shared()
{
    // Never destroyed: queued emissions may still target it while the process winds down.
    static AppEvents* const instance = [] {
        auto* events = new AppEvents;
        if (const QCoreApplication* app = QCoreApplication::instance(); app && events->thread() != app->thread())
            events->moveToThread(app->thread());
        return events;
    }();
    return *instance;
}

} // namespace zenquil
