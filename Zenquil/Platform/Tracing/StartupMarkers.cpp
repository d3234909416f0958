/*
 * Builds the marker line in one buffer, writes it to stderr and flushes at once; the environment
 * variable is read on first use, so later changes have no effect.
 */
#include "Platform/Tracing/StartupMarkers.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

namespace zenquil {

bool StartupMarkers::enabled()
{
    static const bool on = qgetenv("ZENQUIL_STARTUP_MARKERS") == "1";
    return on;
}

void StartupMarkers::mark(QByteArrayView event, QByteArrayView detail)
{
    if (!enabled())
        return;
    QByteArray line = "zenquil-startup: " + event.toByteArray();
    if (!detail.isEmpty())
        line += ' ' + detail.toByteArray();
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace zenquil
