/*
 * Maps failure kinds to their text names and back by scanning one shared table.
 */
#include "Platform/GitHub/GitHubCLIFailure.h"

#include <array>
#include <utility>

namespace zenquil {

namespace {

// The count is part of the type, so a new kind needs both a row here and a higher number.
constexpr std::array<std::pair<GitHubCLIFailure, const char*>, 9> kRawValues{{
    {GitHubCLIFailure::MissingExecutable, "missing_executable"},
    {GitHubCLIFailure::Launch, "launch"},
    {GitHubCLIFailure::Authentication, "authentication"},
    {GitHubCLIFailure::Network, "network"},
    {GitHubCLIFailure::Timeout, "timeout"},
    {GitHubCLIFailure::Cancelled, "cancelled"},
    {GitHubCLIFailure::StdinWrite, "stdin_write"},
    {GitHubCLIFailure::Api, "api"},
    {GitHubCLIFailure::Parse, "parse"},
}};

} // namespace

// A value without a row gives a null string.
QString gitHubCLIFailureRawValue(GitHubCLIFailure failure)
{
    for (const auto& [value, raw] : kRawValues) {
        if (value == failure)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The match is exact and case-sensitive: "api" gives Api, "API" gives none.
std::optional<GitHubCLIFailure> gitHubCLIFailureFromRawValue(QStringView raw)
{
    for (const auto& [value, text] : kRawValues) {
        if (raw == QLatin1StringView(text))
            return value;
    }
    return std::nullopt;
}

} // namespace zenquil
