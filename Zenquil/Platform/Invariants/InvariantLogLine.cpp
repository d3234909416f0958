#include "Platform/Invariants/InvariantLogLine.h"

#include "Platform/Tracing/JSONLTrimmer.h"

namespace zenquil {

InvariantLogLine InvariantLogLine::decode(QStringView line)
{
    if (line == QLatin1String(JSONLTrimmer::kInvariantMarker))
        return {Kind::TruncationMarker, std::nullopt};
    // Strict: a UUID id, a known severity, an ISO 8601 time with a zone and no fraction.
    if (std::optional<InvariantViolation> violation = InvariantViolation::fromJsonLine(line.toUtf8()))
        return {Kind::Violation, std::move(violation)};
    if (line.contains(QLatin1String(JSONLTrimmer::kMetadataText)))
        return {Kind::Header, std::nullopt};
    return {Kind::Damaged, std::nullopt};
}

} // namespace zenquil
