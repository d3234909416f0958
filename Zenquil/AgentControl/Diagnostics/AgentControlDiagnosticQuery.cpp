/*
 * Completes a partly given time window and limit. The end is settled first because a missing start
 * is derived from it; then the order is checked and the limit clamped.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticQuery.h"

#include "AgentControl/MCP/MCPException.h"

#include <cmath>
#include <limits>

namespace zenquil {

namespace {

constexpr qint64 oneHourMs = 3'600'000;

} // namespace

qint64 AgentControlDiagnosticQuery::epochMilliseconds(std::chrono::system_clock::time_point instant)
{
    const double ms = std::chrono::duration<double>(instant.time_since_epoch()).count() * 1000.0;
    // A double outside the 64-bit range must not reach the conversion.
    if (!std::isfinite(ms))
        return 0;
    // The literal is 2^63, one above the largest qint64, so equality must saturate too. The lower
    // bound, -2^63, is itself a valid qint64 and needs only a strict comparison.
    if (ms >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (ms < -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(ms));
}

AgentControlResolvedDiagnosticQuery AgentControlDiagnosticQuery::resolved(std::chrono::system_clock::time_point now,
                                                                          qint64 defaultLimit,
                                                                          qint64 maximumLimit) const
{
    const qint64 until = untilEpochMs.value_or(epochMilliseconds(now));
    qint64 since = 0;
    if (sinceEpochMs) {
        // A given start is taken as it is. Otherwise an end of 10,000,000 gives a start of
        // 6,400,000.
        since = *sinceEpochMs;
    } else if (__builtin_sub_overflow(until, oneHourMs, &since)) {
        since = std::numeric_limits<qint64>::min();
    }
    // Equal start and end pass.
    if (until < since)
        throw MCPException(MCPError::invalidParams(QStringLiteral("Diagnostic query start must not be later than its end")));
    qint64 bounded = limit.value_or(defaultLimit);
    if (bounded < 1)
        bounded = 1;
    // Runs last, so the maximum wins: with a maximum of 200, 500 becomes 200 and -5 becomes 1.
    if (bounded > maximumLimit)
        bounded = maximumLimit;
    return {since, until, bounded};
}

} // namespace zenquil
