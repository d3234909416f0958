#pragma once

#include "Support/RawValueEnum.h"

#include <QString>

#include <optional>

namespace zenquil {

// Why a run of the GitHub command-line tool `gh` failed. A runner tests the kinds in this
// order; exit statuses 4 and 2 are tested before the text of standard error.
enum class GitHubCLIFailure {
    MissingExecutable, // "missing_executable": `gh` cannot be found
    Launch,            // "launch": the process fails to start
    Authentication,    // "authentication": exit status 4
    Network,           // "network": a non-zero exit with a network phrase in standard error
    Timeout,           // "timeout": the time-out passed
    Cancelled,         // "cancelled": exit status 2, or the caller cancelled
    StdinWrite,        // "stdin_write": standard input cannot be written
    Api,               // "api": any other non-zero exit
    Parse,             // "parse": never from a run; callers use it for output they cannot read
};

template <>
struct RawValueNames<GitHubCLIFailure> {
    static constexpr RawValueCase<GitHubCLIFailure> cases[] = {
        {GitHubCLIFailure::MissingExecutable, u"missing_executable"},
        {GitHubCLIFailure::Launch, u"launch"},
        {GitHubCLIFailure::Authentication, u"authentication"},
        {GitHubCLIFailure::Network, u"network"},
        {GitHubCLIFailure::Timeout, u"timeout"},
        {GitHubCLIFailure::Cancelled, u"cancelled"},
        {GitHubCLIFailure::StdinWrite, u"stdin_write"},
        {GitHubCLIFailure::Api, u"api"},
        {GitHubCLIFailure::Parse, u"parse"},
    };
};

inline QString gitHubCLIFailureRawValue(GitHubCLIFailure failure) { return rawValueOf(failure); }
inline std::optional<GitHubCLIFailure> gitHubCLIFailureFromRawValue(QStringView raw)
{
    return fromRawValue<GitHubCLIFailure>(raw);
}

} // namespace zenquil
