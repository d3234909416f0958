/*
 * Defines the states of a development run together with the text that stands for each, which the
 * manifest stores under "state".
 */
#pragma once

#include "Support/RawValueEnum.h"

#include <QString>

#include <optional>

namespace zenquil {

// Where a development run is in its life, as its manifest says.
enum class RecursiveDevelopmentRuntimeState {
    Starting, // "starting"
    Ready,    // "ready"
    Stopped,  // "stopped"
};

template <>
struct RawValueNames<RecursiveDevelopmentRuntimeState> {
    // Manifests already on disk hold these texts, and decode gives nothing for a text it does not
    // recognise.
    static constexpr RawValueCase<RecursiveDevelopmentRuntimeState> cases[] = {
        {RecursiveDevelopmentRuntimeState::Starting, u"starting"},
        {RecursiveDevelopmentRuntimeState::Ready, u"ready"},
        {RecursiveDevelopmentRuntimeState::Stopped, u"stopped"},
    };
};

inline QString recursiveDevelopmentRuntimeStateRawValue(RecursiveDevelopmentRuntimeState state)
{
    return rawValueOf(state);
}
// An exact match is needed: "Ready" gives nothing.
inline std::optional<RecursiveDevelopmentRuntimeState> recursiveDevelopmentRuntimeStateFromRawValue(QStringView raw)
{
    return fromRawValue<RecursiveDevelopmentRuntimeState>(raw);
}

} // namespace zenquil
