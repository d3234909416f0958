#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"

#include "AgentControl/MCP/MCPException.h"

#include <limits>

namespace zenquil {

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw MCPException(MCPError::invalidParams(message));
}

void setOnce(std::optional<qint64>& member, const QString& value, const QString& message)
{
    const std::optional<qint64> parsed = AgentControlDiagnosticResourceQuery::parseDecimal(value);
    if (member || !parsed)
        refuse(message);
    member = parsed;
}

} // namespace

std::optional<qint64> AgentControlDiagnosticResourceQuery::parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the lowest 64-bit value too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

AgentControlDiagnosticResourceQuery::AgentControlDiagnosticResourceQuery(const QList<UriQueryItem>& queryItems)
{
    for (const UriQueryItem& item : queryItems) {
        if (!item.value || item.value->isEmpty())
            refuse(QStringLiteral("Diagnostic resource query value is missing"));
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
