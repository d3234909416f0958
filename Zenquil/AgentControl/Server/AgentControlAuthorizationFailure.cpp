/*
 * Maps a refusal kind to its status and message through one constant table, which the accessors
 * read by position and the list of kinds takes its length from.
 */
#include "AgentControl/Server/AgentControlAuthorizationFailure.h"

#include <cstddef>
#include <iterator>

namespace zenquil {

namespace {

struct Entry {
    int status;
    const char* message;
};

// Indexed by Kind.
constexpr Entry kEntries[] = {
    {401, "Missing bearer token"},
    {401, "Malformed bearer token"},
    {401, "Invalid bearer token"},
    {401, "Revoked bearer token"},
    {401, "Unknown MCP session"},
    {401, "MCP session is not authorized for this token"},
    {403, "Host is not allowed"},
    {403, "Origin is not allowed"},
    {413, "Request body exceeds the configured limit"},
    {429, "Too many concurrent requests"},
};

// TooManyRequests has the value 9, so ten entries are required. It must stay the last kind, and
// the check covers the count only: two swapped entries would still compile.
static_assert(std::size(kEntries) == std::size_t(AgentControlAuthorizationFailure::Kind::TooManyRequests) + 1);

const Entry& entry(AgentControlAuthorizationFailure::Kind kind)
{
    return kEntries[std::size_t(kind)];
}

} // namespace

int AgentControlAuthorizationFailure::httpStatus() const
{
    return entry(kind_).status;
}

QString AgentControlAuthorizationFailure::message() const
{
    return QString::fromLatin1(entry(kind_).message);
}

const char* AgentControlAuthorizationFailure::what() const noexcept
{
    // The text has static storage, so the pointer stays valid after the exception is gone.
    return entry(kind_).message;
}

const QList<AgentControlAuthorizationFailure::Kind>& AgentControlAuthorizationFailure::allKinds()
{
    // Built once, on the first call.
    static const QList<Kind> all = [] {
        QList<Kind> kinds;
        for (std::size_t i = 0; i < std::size(kEntries); ++i)
            kinds << Kind(i);
        return kinds;
    }();
    return all;
}

} // namespace zenquil
