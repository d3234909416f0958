#pragma once

#include "Support/CancelToken.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zenquil {

// Lines added and removed in a working tree against its last commit.
class GitDiffStats {
public:
    struct LineCounts {
        qint64 added = 0;
        qint64 removed = 0;
        bool operator==(const LineCounts&) const = default;
    };

    struct Options {
        QString gitProgram = QStringLiteral("git");
        std::chrono::milliseconds timeout{10000};
        std::chrono::milliseconds killGrace{1000};
        // Ends a run the way the time-out does.
        CancelToken cancel;
    };

    // `git diff --shortstat HEAD` in the directory, run directly. Nothing for a failed start,
    // a non-zero exit (not a working tree, no commit yet) and a run past the time-out.
    static QCoro::Task<std::optional<LineCounts>> compute(QString directory);
    static QCoro::Task<std::optional<LineCounts>> compute(QString directory, Options options);

    // The counts of a --shortstat line; pieces it does not recognise count as nothing.
    static LineCounts parse(QStringView text);
};

} // namespace zenquil
