/*
 * Checks which requests AgentControlRequestValidator admits, and which status and text it gives
 * for those it refuses, mainly through a table of cases run by one parameterized test. For each
 * case the fixture builds a fresh token store with two credentials and one session bound to each.
 * The test then uses up some in-flight slots, assembles a request from the case and validates it.
 * Afterwards it compares the refusal, and also the store's active count, so a refusal that leaked
 * a slot would fail. Tokens exist only once the store has issued them, so the table holds markers
 * that are swapped for real tokens just before the request is sent. Two plain tests at the end
 * cover the expected host and origin strings and the bearer token parser.
 */
#include "AgentControl/Server/AgentControlRequestValidator.h"

#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>

namespace zenquil {
namespace {

// The table spells this port out in its Host and Origin strings, so changing it here alone would
// turn the admitted cases into refusals.
constexpr int kPort = 4242;
const QString kMyToken = QStringLiteral("<mine>");       // replaced by the issued token
const QString kOtherToken = QStringLiteral("<theirs>"); // another pane's issued token

// Rows are filled by position, so the field order matters and trailing fields left out take their
// defaults. A row of only a name and headers therefore means default body, no session, tracking
// on, nothing in flight and admission expected.
struct Case {
    const char* name;
    // Header lines as sent; kMyToken and kOtherToken stand for the issued tokens.
    QList<AgentControlHTTPRequest::Header> headers;
    // Without a value the request keeps its default body. With one, the body is that many filler
    // bytes.
    std::optional<qsizetype> bodyBytes = std::nullopt;
    std::optional<QString> session = std::nullopt;
    bool tracksConcurrency = true;
    // Slots taken with this pane's token before the request is validated. The setup asserts that
    // each one is granted, so a value above the limit of 4 would fail there and never reach the
    // validator.
    int alreadyInFlight = 0;
    int status = 0; // 0: admitted
    const char* text = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

AgentControlHTTPRequest::Header h(const char* name, const QString& value)
{
    return {QString::fromLatin1(name), value};
}

const auto host = h("Host", QStringLiteral("127.0.0.1:4242"));
// Built from kMyToken during dynamic initialization, which runs in declaration order within a
// source file, so it has to stay below that constant.
const auto bearer = h("Authorization", QStringLiteral("Bearer ") + kMyToken);

// These texts are compared word for word. They also tell apart refusals that share a status: four
// of them come with 401 and two with 403, so the status alone would not show which check answered.
constexpr const char* kTooLarge = "Request body exceeds the configured limit";
constexpr const char* kBadHost = "Host is not allowed";
constexpr const char* kBadOrigin = "Origin is not allowed";
constexpr const char* kMissing = "Missing bearer token";
constexpr const char* kMalformed = "Malformed bearer token";
constexpr const char* kInvalid = "Invalid bearer token";
constexpr const char* kUnknownSession = "Unknown MCP session";
constexpr const char* kMismatch = "MCP session is not authorized for this token";
constexpr const char* kTooMany = "Too many concurrent requests";

const std::vector<Case>& cases()
{
    // Rows follow the order of the checks, and a row named "beats" breaks two rules and expects
    // the answer of the earlier one. For example, an Origin of "null" with no Authorization must
    // give 403 for the origin, not 401 for the token. The last rows place the in-flight limit
    // between the token and the session: with 4 already running, an unbound session gets 429,
    // while with none running it gets 401.
    static const std::vector<Case> all = {
        {"well formed", {host, bearer}},
        {"names in any case", {h("host", host.second), h("AUTHORIZATION", bearer.second)}},
        // 1. body size, before any header
        {"body of exactly the limit", {host, bearer}, 1048576},
        {"empty body", {host, bearer}, 0},
        {"body one byte over, no headers at all", {}, 1048577, std::nullopt, true, 0, 413, kTooLarge},
        {"body over beats a bad host", {h("Host", QStringLiteral("evil")), bearer}, 1048577, std::nullopt, true, 0,
         413, kTooLarge},
        // 2. Host
        {"no Host with a valid token", {bearer}, std::nullopt, std::nullopt, true, 0, 403, kBadHost},
        {"localhost with the port", {h("Host", QStringLiteral("localhost:4242")), bearer}, {}, {}, true, 0, 403,
         kBadHost},
        {"no port", {h("Host", QStringLiteral("127.0.0.1")), bearer}, {}, {}, true, 0, 403, kBadHost},
        {"another port", {h("Host", QStringLiteral("127.0.0.1:4243")), bearer}, {}, {}, true, 0, 403, kBadHost},
        {"two Host headers", {host, h("host", host.second), bearer}, {}, {}, true, 0, 403, kBadHost},
        {"bad host beats a bad origin and no token",
         {h("Host", QStringLiteral("127.0.0.2:4242")), h("Origin", QStringLiteral("http://evil"))}, {}, {}, true, 0,
         403, kBadHost},
        // 3. Origin
        {"own origin", {host, h("Origin", QStringLiteral("http://127.0.0.1:4242")), bearer}},
        {"localhost origin", {host, h("Origin", QStringLiteral("http://localhost:4242")), bearer}, {}, {}, true, 0,
         403, kBadOrigin},
        {"origin with another port", {host, h("Origin", QStringLiteral("http://127.0.0.1:1")), bearer}, {}, {}, true,
         0, 403, kBadOrigin},
        {"https origin", {host, h("Origin", QStringLiteral("https://127.0.0.1:4242")), bearer}, {}, {}, true, 0, 403,
         kBadOrigin},
        {"empty origin", {host, h("Origin", QString()), bearer}, {}, {}, true, 0, 403, kBadOrigin},
        {"bad origin beats a missing token", {host, h("Origin", QStringLiteral("null"))}, {}, {}, true, 0, 403,
         kBadOrigin},
        // 4. Authorization present
        {"no Authorization", {host}, {}, {}, true, 0, 401, kMissing},
        // 5. Authorization form
        {"lower-case scheme", {host, h("Authorization", QStringLiteral("bearer ") + kMyToken)}, {}, {}, true, 0, 400,
         kMalformed},
        {"scheme alone", {host, h("Authorization", QStringLiteral("Bearer"))}, {}, {}, true, 0, 400, kMalformed},
        {"scheme and blank", {host, h("Authorization", QStringLiteral("Bearer "))}, {}, {}, true, 0, 400, kMalformed},
        {"two blanks", {host, h("Authorization", QStringLiteral("Bearer  ") + kMyToken)}, {}, {}, true, 0, 400,
         kMalformed},
        {"trailing blank", {host, h("Authorization", QStringLiteral("Bearer ") + kMyToken + u' ')}, {}, {}, true, 0,
         400, kMalformed},
        {"trailing tab", {host, h("Authorization", QStringLiteral("Bearer ") + kMyToken + u'\t')}, {}, {}, true, 0,
         400, kMalformed},
        {"no-break space inside", {host, h("Authorization", QStringLiteral("Bearer ab\u00A0cd"))}, {}, {}, true, 0,
         400, kMalformed},
        {"ideographic space", {host, h("Authorization", QStringLiteral("Bearer ab\u3000"))}, {}, {}, true, 0, 400,
         kMalformed},
        {"Basic scheme", {host, h("Authorization", QStringLiteral("Basic dXNlcjpwYXNz"))}, {}, {}, true, 0, 400,
         kMalformed},
        {"same header twice", {host, bearer, bearer}, {}, {}, true, 0, 400, kMalformed},
        {"names differing only in case", {host, bearer, h("authorization", bearer.second)}, {}, {}, true, 0, 400,
         kMalformed},
        {"malformed beats an unknown session", {host, h("Authorization", QStringLiteral("Bearer"))}, {},
         QStringLiteral("never"), true, 0, 400, kMalformed},
        // 6. the store
        {"unknown token", {host, h("Authorization", QStringLiteral("Bearer abc"))}, {}, {}, true, 0, 401, kInvalid},
        {"own session", {host, bearer}, {}, QStringLiteral("my-session")},
        {"session never bound", {host, bearer}, {}, QStringLiteral("never"), true, 0, 401, kUnknownSession},
        {"another pane's session", {host, bearer}, {}, QStringLiteral("their-session"), true, 0, 401, kMismatch},
        {"the other pane's own session", {host, h("Authorization", QStringLiteral("Bearer ") + kOtherToken)}, {},
         QStringLiteral("their-session")},
        // The in-flight limit of 4.
        {"fourth request reaches the limit", {host, bearer}, {}, {}, true, 3},
        {"fifth request", {host, bearer}, {}, {}, true, 4, 429, kTooMany},
        {"second check of a counted request at the limit", {host, bearer}, {}, {}, false, 4},
        {"other credential while one is at the limit", {host, h("Authorization", QStringLiteral("Bearer ") + kOtherToken)},
         {}, {}, true, 4},
        {"a bad host is answered before the limit", {h("Host", QStringLiteral("x")), bearer}, {}, {}, true, 4, 403,
         kBadHost},
        {"unknown session at the limit is refused for the limit", {host, bearer}, {}, QStringLiteral("never"), true, 4,
         429, kTooMany},
    };
    return all;
}

class AgentControlRequestValidatorTest : public ::testing::TestWithParam<Case> {
protected:
    // Runs before each case with a new store, so slots taken in one case never carry over to the
    // next and need no release. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        tracing_.setTestCaptureEnabled(true);
        store_ = std::make_shared<AgentControlTokenStore>(tracing_);
        // Kept as a member because the final count is looked up by its pane ID. The other
        // credential's source is not needed again, so it is passed as a temporary.
        mine_ = {Uuid::create(), QStringLiteral("mine"), Uuid::create(), QStringLiteral("tab"),
                 AgentControlScope::Pane};
        myToken_ = store_->registerCredential(mine_, limits_).bearerToken;
        otherToken_ = store_->registerCredential({Uuid::create(), QStringLiteral("theirs"), Uuid::create(),
                                                  QStringLiteral("tab"), AgentControlScope::Global},
                                                 limits_)
                          .bearerToken;
        ASSERT_TRUE(store_->bind(QStringLiteral("my-session"), myToken_, limits_));
        ASSERT_TRUE(store_->bind(QStringLiteral("their-session"), otherToken_, limits_));
    }

    // Takes its argument by value because replace() edits in place, which leaves the shared table
    // untouched. Values without a marker come back unchanged.
    QString substitute(QString value) const
    {
        return value.replace(kMyToken, myToken_).replace(kOtherToken, otherToken_);
    }

    // Declared before store_, which is constructed with it, so it is destroyed after the fixture's
    // pointer to the store.
    TracingService tracing_;
    std::shared_ptr<AgentControlTokenStore> store_;
    AgentControlLimits limits_;
    AgentControlSource mine_;
    QString myToken_;
    QString otherToken_;
};

TEST_P(AgentControlRequestValidatorTest, AnswersInOrder)
{
    const Case& c = GetParam();
    // The last argument makes the store count the request, and nothing gives the slot back, so
    // after the loop the count for this token stands at alreadyInFlight.
    for (int i = 0; i < c.alreadyInFlight; ++i)
        ASSERT_TRUE(std::holds_alternative<AgentControlSource>(store_->source(myToken_, std::nullopt, limits_, true)));

    AgentControlHTTPRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/mcp");
    for (const auto& [name, value] : c.headers)
        request.headers.append({name, substitute(value)});
    // The filler is not valid JSON, yet a body of 1048576 such bytes is expected to pass, so these
    // cases test size and not content.
    if (c.bodyBytes)
        request.body = QByteArray(*c.bodyBytes, '{');
    AgentControlValidationContext context;
    context.method = request.method;
    context.sessionID = c.session;

    const auto validator = AgentControlRequestValidator::forPort(store_, kPort, limits_, c.tracksConcurrency);
    const std::optional<AgentControlHTTPRefusal> refusal = validator.validate(request, context);

    if (c.status == 0) {
        // The streamed operands are evaluated only if the expectation fails, which means refusal
        // holds a value whenever it is dereferenced here.
        EXPECT_EQ(refusal, std::nullopt) << refusal->status << " " << refusal->text.toStdString();
    } else {
        // Must be fatal, since the following lines dereference refusal.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(refusal->text, QString::fromLatin1(c.text));
        // A refusal must not echo the credential back to the caller, whichever check produced it.
        EXPECT_FALSE(refusal->body().contains(myToken_.toUtf8()));
    }
    // Only a counted admission of this pane's token raises its count; a refusal changes nothing.
    const bool mineAdmitted = !refusal && c.tracksConcurrency
        && std::any_of(c.headers.begin(), c.headers.end(), [](const auto& header) { return header.second.contains(kMyToken); });
    // The lookup above searches the unsubstituted table headers, so it looks for the marker and
    // not the issued token. With 3 in flight an admitted request gives 4. With 4 in flight the
    // count stays 4 in three ways: a refused fifth request, an untracked second check, or a
    // request using the other credential.
    EXPECT_EQ(store_->activeRequests(mine_.paneID), c.alreadyInFlight + (mineAdmitted ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Requests, AgentControlRequestValidatorTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores, so other characters become underscores: "two blanks"
                             // turns into "two_blanks". Two case names that differ only in
                             // punctuation would collide.
                             std::string name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(AgentControlRequestValidator, ExpectsTheLoopbackHostAndOriginOfItsPort)
{
    // A null store is enough because only the two strings derived from the port are read and
    // validate() is not called.
    const auto validator = AgentControlRequestValidator::forPort(nullptr, 0, AgentControlLimits::defaults(), true);
    EXPECT_EQ(validator.expectedHost(), QStringLiteral("127.0.0.1:0"));
    EXPECT_EQ(validator.expectedOrigin(), QStringLiteral("http://127.0.0.1:0"));
}

TEST(AgentControlRequestValidator, BearerTokenIsEverythingAfterTheScheme)
{
    // A comma is accepted as part of the token, whereas a line break inside it makes the whole
    // header value yield no token.
    EXPECT_EQ(AgentControlRequestValidator::bearerToken(u"Bearer a-b_c"), QStringView(u"a-b_c"));
    EXPECT_EQ(AgentControlRequestValidator::bearerToken(u"Bearer a,b"), QStringView(u"a,b"));
    EXPECT_EQ(AgentControlRequestValidator::bearerToken(u"Bearer a\nb"), std::nullopt);
}

} // namespace
} // namespace zenquil
