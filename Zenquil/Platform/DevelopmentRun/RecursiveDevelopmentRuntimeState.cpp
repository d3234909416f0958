/*
 * Translates run states to their stored text and back. The reverse direction compares against the
 * forward one, so the two cannot disagree on a spelling.
 */
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeState.h"

namespace zenquil {

QString recursiveDevelopmentRuntimeStateRawValue(RecursiveDevelopmentRuntimeState state)
{
    switch (state) {
    case RecursiveDevelopmentRuntimeState::Starting: return QStringLiteral("starting");
    case RecursiveDevelopmentRuntimeState::Ready: return QStringLiteral("ready");
    case RecursiveDevelopmentRuntimeState::Stopped: return QStringLiteral("stopped");
    }
    // Only a value outside the enum gets here.
    return QStringLiteral("starting");
}

std::optional<RecursiveDevelopmentRuntimeState> recursiveDevelopmentRuntimeStateFromRawValue(QStringView raw)
{
    // A state absent from this list would not be recognised when a manifest is read.
    for (auto state : {RecursiveDevelopmentRuntimeState::Starting, RecursiveDevelopmentRuntimeState::Ready,
                       RecursiveDevelopmentRuntimeState::Stopped}) {
        if (raw == recursiveDevelopmentRuntimeStateRawValue(state))
            return state;
    }
    return std::nullopt;
}

} // namespace zenquil
