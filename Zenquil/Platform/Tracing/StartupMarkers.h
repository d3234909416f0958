#pragma once

#include <QByteArrayView>

namespace zenquil {

// One stderr line per start-up milestone ("zenquil-startup: <event> <detail>"), only while
// ZENQUIL_STARTUP_MARKERS=1, so an outside timer (the start-up bench) can see when the main
// window was first exposed and when each pane's program first wrote.
class StartupMarkers {
public:
    static bool enabled();
    static void mark(QByteArrayView event, QByteArrayView detail = {});
};

} // namespace zenquil
