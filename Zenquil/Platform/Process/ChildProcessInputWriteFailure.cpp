/*
 * Converts a failure stage to its text form and back; the parser compares against the writer's own
 * strings, so the two directions agree.
 */
#include "Platform/Process/ChildProcessInputWriteFailure.h"

namespace zenquil {

QString ChildProcessInputWriteFailure::stageRawValue(Stage stage)
{
    switch (stage) {
    case Stage::Configure: return QStringLiteral("configure");
    case Stage::Write: return QStringLiteral("write");
    }
    return QStringLiteral("write");
}

std::optional<ChildProcessInputWriteFailure::Stage> ChildProcessInputWriteFailure::stageFromRawValue(QStringView raw)
{
    // A new stage must be added to this list too. Matching is case-sensitive.
    for (Stage stage : {Stage::Configure, Stage::Write}) {
        if (raw == stageRawValue(stage))
            return stage;
    }
    return std::nullopt;
}

} // namespace zenquil
