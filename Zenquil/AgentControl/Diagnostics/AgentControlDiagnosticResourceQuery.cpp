/*
 * Turns the query items of a resource address into optional integers, one per known name. Each
 * item goes through the value check, then the name match, then setOnce, and the first problem ends
 * the construction with an exception, so no partly filled object results.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"

#include "AgentControl/MCP/MCPException.h"
#include "Support/DecimalInteger.h"

namespace zenquil {

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw MCPException(MCPError::invalidParams(message));
}

void setOnce(std::optional<qint64>& member, const QString& value, const QString& message)
{
    // Duplicates are refused, not overwritten: after "limit=5", a second "limit=7" throws even
    // though it parses.
    const std::optional<qint64> parsed = DecimalInteger::parse(value);
    if (member || !parsed)
        refuse(message);
    member = parsed;
}

} // namespace

AgentControlDiagnosticResourceQuery::AgentControlDiagnosticResourceQuery(const QList<UriQueryItem>& queryItems)
{
    for (const UriQueryItem& item : queryItems) {
        // Must stay first, as the branches below dereference the value.
        if (!item.value || item.value->isEmpty())
            refuse(QStringLiteral("Diagnostic resource query value is missing"));
        // Names match case-sensitively, so "Limit" ends up in the unknown branch.
        if (item.name == u"sinceEpochMs")
            setOnce(sinceEpochMs, *item.value, QStringLiteral("Diagnostic resource sinceEpochMs is invalid or duplicated"));
        else if (item.name == u"untilEpochMs")
            setOnce(untilEpochMs, *item.value, QStringLiteral("Diagnostic resource untilEpochMs is invalid or duplicated"));
        else if (item.name == u"limit")
            setOnce(limit, *item.value, QStringLiteral("Diagnostic resource limit is invalid or duplicated"));
        else
            refuse(QStringLiteral("Unknown diagnostic resource query parameter: ") + item.name);
    }
}

} // namespace zenquil
