#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace zenquil {

// Where a development run is in its life, as its manifest says.
enum class RecursiveDevelopmentRuntimeState {
    Starting, // "starting"
    Ready,    // "ready"
    Stopped,  // "stopped"
};

QString recursiveDevelopmentRuntimeStateRawValue(RecursiveDevelopmentRuntimeState state);
std::optional<RecursiveDevelopmentRuntimeState> recursiveDevelopmentRuntimeStateFromRawValue(QStringView raw);

inline size_t qHash(RecursiveDevelopmentRuntimeState state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}

} // namespace zenquil
