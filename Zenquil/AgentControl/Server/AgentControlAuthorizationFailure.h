#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <exception>

namespace zenquil {

// Why an Agent Control request is refused, with the HTTP status and the one text a refusal
// for that reason carries. A value on the request path; thrown only by a registration at
// the credential limit. The text never holds a token or any other part of the request.
class AgentControlAuthorizationFailure final : public std::exception {
public:
    enum class Kind {
        MissingToken,         // 401 "Missing bearer token"
        MalformedToken,       // 401 "Malformed bearer token" (the validator answers a malformed header with 400)
        InvalidToken,         // 401 "Invalid bearer token"
        RevokedToken,         // 401 "Revoked bearer token" (never produced: a revoked token is unknown)
        UnknownSession,       // 401 "Unknown MCP session"
        SessionTokenMismatch, // 401 "MCP session is not authorized for this token"
        InvalidHost,          // 403 "Host is not allowed"
        InvalidOrigin,        // 403 "Origin is not allowed"
        RequestTooLarge,      // 413 "Request body exceeds the configured limit"
        TooManyRequests,      // 429 "Too many concurrent requests"
    };

    AgentControlAuthorizationFailure(Kind kind) // NOLINT: a failure is its kind
        : kind_(kind)
    {
    }

    Kind kind() const { return kind_; }
    int httpStatus() const;
    QString message() const;
    const char* what() const noexcept override;

    // Every kind in declaration order.
    static const QList<Kind>& allKinds();

    bool operator==(const AgentControlAuthorizationFailure& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

inline size_t qHash(AgentControlAuthorizationFailure::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace zenquil
