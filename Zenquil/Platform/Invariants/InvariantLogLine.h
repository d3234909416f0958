#pragma once

#include "Platform/Invariants/InvariantViolation.h"

#include <QStringView>

#include <optional>

namespace zenquil {

// One line of the invariant log, as its writer and the trimmer write it.
struct InvariantLogLine {
    enum class Kind {
        Violation,
        // The trimmer's note that older entries were removed.
        TruncationMarker,
        // The log's metadata line.
        Header,
        // Neither of the above: a partly written or otherwise unreadable line.
        Damaged,
    };

    Kind kind = Kind::Damaged;
    // Only for a violation.
    std::optional<InvariantViolation> violation;

    // A line as the file reader gives it (trimmed, without its break).
    static InvariantLogLine decode(QStringView line);
};

} // namespace zenquil
