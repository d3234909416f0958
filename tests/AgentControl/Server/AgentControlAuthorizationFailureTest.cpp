/*
 * Pins the fixed answers and limits of the Agent Control HTTP side: status and text per
 * authorization failure, the refusal body, the default limits, the write timeout arithmetic and
 * the header lookup. Each test builds the value type directly, without a server, and compares it
 * with literals; the tests share no state.
 */
#include "AgentControl/Server/AgentControlAuthorizationFailure.h"
#include "AgentControl/Server/AgentControlHTTPRefusal.h"
#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "AgentControl/Server/AgentControlLimits.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

namespace zenquil {
namespace {

using FailureKind = AgentControlAuthorizationFailure::Kind;

TEST(AgentControlAuthorizationFailure, EveryKindHasItsStatusAndText)
{
    const struct {
        FailureKind kind;
        int status;
        const char* message;
    } expected[] = {
        {FailureKind::MissingToken, 401, "Missing bearer token"},
        {FailureKind::MalformedToken, 401, "Malformed bearer token"},
        {FailureKind::InvalidToken, 401, "Invalid bearer token"},
        {FailureKind::RevokedToken, 401, "Revoked bearer token"},
        {FailureKind::UnknownSession, 401, "Unknown MCP session"},
        {FailureKind::SessionTokenMismatch, 401, "MCP session is not authorized for this token"},
        {FailureKind::InvalidHost, 403, "Host is not allowed"},
        {FailureKind::InvalidOrigin, 403, "Origin is not allowed"},
        {FailureKind::RequestTooLarge, 413, "Request body exceeds the configured limit"},
        {FailureKind::TooManyRequests, 429, "Too many concurrent requests"},
    };
    // The table is matched with allKinds() by position, so a new kind needs a row in the same
    // place. A difference in size stops the test here, before the loop could index past the end of
    // either list.
    ASSERT_EQ(AgentControlAuthorizationFailure::allKinds().size(), qsizetype(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const AgentControlAuthorizationFailure failure(AgentControlAuthorizationFailure::allKinds()[qsizetype(i)]);
        EXPECT_EQ(failure.kind(), expected[i].kind);
        EXPECT_EQ(failure.httpStatus(), expected[i].status) << expected[i].message;
        EXPECT_EQ(failure.message(), QString::fromLatin1(expected[i].message));
        EXPECT_STREQ(failure.what(), expected[i].message);
    }
}

TEST(AgentControlHTTPRefusal, BodyIsTheJsonRpcInvalidRequestError)
{
    const AgentControlHTTPRefusal refusal{403, QStringLiteral("Host is not allowed")};
    // The status is absent from the body, which carries only the JSON-RPC error. The id is null
    // because the refusal is not tied to the id of any request.
    EXPECT_EQ(refusal.body(),
              QByteArrayLiteral(
                  R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: Host is not allowed"},"id":null})"));
    EXPECT_EQ(AgentControlHTTPRefusal::contentType(), QByteArrayLiteral("application/json"));
}

TEST(AgentControlLimits, DefaultsAreTheServersLimits)
{
    const AgentControlLimits& limits = AgentControlLimits::defaults();
    EXPECT_EQ(limits.maxRequestBodyBytes, 1048576);
    EXPECT_EQ(limits.maxResponseBodyBytes, 1048576);
    EXPECT_EQ(limits.maxConcurrentRequestsPerCredential, 4);
    EXPECT_EQ(limits.requestTimeout, std::chrono::seconds(30));
    EXPECT_EQ(limits.maxRegisteredCredentials, 256);
    EXPECT_EQ(limits.maxSessionsPerCredential, 8);
    // A default-constructed object must equal defaults(), so code may start from either and change
    // single fields.
    EXPECT_EQ(limits, AgentControlLimits{});
}

TEST(AgentControlLimits, TheWholeWriteTimeGrowsWithEachMiBBegunAndSaturates)
{
    constexpr qint64 kMiB = 1 << 20;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 requestTimeoutMs;
        qint64 bytes;
        qint64 expectedMs;
    };
    // The expected time is the request timeout times one plus the number of MiB begun. One byte
    // over 1 MiB begins a second one, which gives 3 * 30000 = 90000. Negative sizes count as 0,
    // and a timeout of zero or less gives 0. A quarter of the maximum times 6 does not fit, so it
    // stays at the maximum. In the last row the result does fit, but rounding up by adding kMiB -
    // 1 to the size first would overflow.
    const Case cases[] = {
        {30000, 0, 30000},
        {30000, 1, 60000},
        {30000, kMiB, 60000},
        {30000, kMiB + 1, 90000},
        {30000, 48 * kMiB, 49 * 30000},
        {30000, -5, 30000},
        {0, 64 * kMiB, 0},
        {-1, kMiB, 0},
        {kMax / 4, 5 * kMiB, kMax},
        {2, kMax, 2 * (2 + kMax / kMiB)},
    };
    for (const Case& c : cases) {
        AgentControlLimits limits;
        limits.requestTimeout = std::chrono::milliseconds(c.requestTimeoutMs);
        EXPECT_EQ(limits.responseWriteTimeout(c.bytes).count(), c.expectedMs)
            << c.requestTimeoutMs << " ms, " << c.bytes << " bytes";
    }
}

TEST(AgentControlHTTPRequest, HeaderNamesMatchInAnyCaseAndRepeatsJoin)
{
    AgentControlHTTPRequest request;
    request.headers = {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                       {QStringLiteral("Host"), QStringLiteral("a")},
                       {QStringLiteral("ACCEPT"), QStringLiteral("text/event-stream")}};
    // Both spellings of the name are collected and joined with a comma and a space, in the order
    // in which the headers came.
    EXPECT_EQ(request.header(u"accept"), QStringLiteral("application/json, text/event-stream"));
    EXPECT_EQ(request.header(u"HOST"), QStringLiteral("a"));
    EXPECT_EQ(request.header(u"Origin"), std::nullopt);
    // A header that is present without a value must give an empty string, distinct from the
    // nullopt of a header that is absent.
    request.headers.append({QStringLiteral("Origin"), QString()});
    EXPECT_EQ(request.header(u"Origin"), QString());
}

} // namespace
} // namespace zenquil
