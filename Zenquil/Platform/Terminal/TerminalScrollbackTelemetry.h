#pragma once

#include "Models/ScrollbackLimit.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QString>

namespace zenquil {

// The attributes of "terminal.scrollback.changed": which limit a pane's terminal got, from
// where, and whether its capacity changed ("applied") or not ("capacity_unchanged").
struct TerminalScrollbackTelemetry {
    ScrollbackLimit limit;
    QString source;
    QString paneID;
    QString paneName;
    QString tabID;
    QString tabName;
    QString result;

    SpanAttributes attributes() const;
};

} // namespace zenquil
