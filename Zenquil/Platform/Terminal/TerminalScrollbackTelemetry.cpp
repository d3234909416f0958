/*
 * Turns a pane's scrollback limit into string attributes for a trace; scrollback.lines carries the
 * effective line count even when scrollback.mode says unlimited, and ids and names go in as they
 * are, empty ones included.
 */
#include "Platform/Terminal/TerminalScrollbackTelemetry.h"

namespace zenquil {

SpanAttributes TerminalScrollbackTelemetry::attributes() const
{
    return SpanAttributes{
        {QStringLiteral("pane.id"), paneID},
        {QStringLiteral("pane.name"), paneName},
        {QStringLiteral("tab.id"), tabID},
        {QStringLiteral("tab.name"), tabName},
        {QStringLiteral("scrollback.mode"),
         limit.isUnlimited() ? QStringLiteral("unlimited") : QStringLiteral("finite")},
        {QStringLiteral("scrollback.lines"), QString::number(limit.effectiveLines())},
        {QStringLiteral("scrollback.source"), source},
        {QStringLiteral("result"), result},
    };
}

} // namespace zenquil
