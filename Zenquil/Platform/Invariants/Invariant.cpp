/*
 * Converts severities to and from their stored text and hashes a rule over the same five fields
 * that its equality compares.
 */
#include "Platform/Invariants/Invariant.h"

#include <QHashFunctions>

namespace zenquil {

QString Invariant::severityRawValue(Severity s)
{
    switch (s) {
    case Severity::Warning: return QStringLiteral("warning");
    case Severity::Error: return QStringLiteral("error");
    }
    return QStringLiteral("warning");
}

std::optional<Invariant::Severity> Invariant::severityFromRawValue(QStringView raw)
{
    // Parsing compares with the text severityRawValue writes, so both directions share one
    // spelling; a new severity must join this list too.
    for (Severity s : {Severity::Warning, Severity::Error}) {
        if (raw == severityRawValue(s))
            return s;
    }
    return std::nullopt;
}

size_t qHash(const Invariant& inv, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, inv.id);
    seed = combine(seed, inv.integration);
    seed = combine(seed, int(inv.severity));
    seed = combine(seed, inv.description);
    // Mixing in the presence first keeps an absent event name distinct from an empty one.
    seed = combine(seed, inv.traceEventName.has_value());
    if (inv.traceEventName)
        seed = combine(seed, *inv.traceEventName);
    return seed;
}

} // namespace zenquil
