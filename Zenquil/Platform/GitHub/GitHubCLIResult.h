#pragma once

#include "Platform/GitHub/GitHubCLIFailure.h"
#include "Platform/Process/ChildProcessInputWriteFailure.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zenquil {

// The outcome of one run of `gh`. On success the failure is none and the exit status 0.
struct GitHubCLIResult {
    // What `gh` wrote to standard output; empty when it did not run.
    QByteArray standardOutput;
    // None when the process did not run to an exit.
    std::optional<std::int32_t> exitCode;
    std::optional<GitHubCLIFailure> failure;
    // The first 1,024 bytes of standard error, as text.
    QString stderrPrefix;
    std::optional<ChildProcessInputWriteFailure> inputFailure;

    bool operator==(const GitHubCLIResult&) const = default;
};

} // namespace zenquil
