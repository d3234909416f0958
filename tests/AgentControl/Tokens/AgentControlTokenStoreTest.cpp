/*
 * Exercises a store that issues bearer tokens to panes, binds session identifiers to them and
 * counts the requests each credential has in flight. The fixture registers a pane and then asks
 * for admission, which gives either the source or a typed failure. A counted admission adds one to
 * the pane's count and finishRequest takes it back. The limits are handed over at registration,
 * binding and admission, so a test can change one in the fixture before it acts.
 */
#include "AgentControl/Tokens/AgentControlTokenStore.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

namespace zenquil {
namespace {

using FailureKind = AgentControlAuthorizationFailure::Kind;

// Two fresh identifiers on each call make two sources count as different panes, even though their
// names are the same.
AgentControlSource makeSource(AgentControlScope scope = AgentControlScope::Tab)
{
    return {Uuid::create(), QStringLiteral("agent"), Uuid::create(), QStringLiteral("project"), scope};
}

class AgentControlTokenStoreTest : public ::testing::Test {
protected:
    // Capture is on before the store is used, so an empty event list means that nothing was
    // recorded and not that nothing was listening.
    void SetUp() override { tracing_.setTestCaptureEnabled(true); }

    // Uses the fixture's limits as they are at the call. A refused registration throws instead of
    // returning a failure, and the exception is let through to the test.
    AgentControlCredential registerPane(const AgentControlSource& source)
    {
        return store_.registerCredential(source, limits_);
    }

    // The failure kind of an admission lookup, or nothing when it was admitted.
    std::optional<FailureKind> failureOf(const AgentControlSourceLookup& lookup)
    {
        if (const auto* failure = std::get_if<AgentControlAuthorizationFailure>(&lookup))
            return failure->kind();
        return std::nullopt;
    }

    // With counted left at true, an admitted lookup leaves one request in flight until
    // finishRequest is called. Pass false to look without changing the count.
    std::optional<FailureKind> lookup(const QString& token, const std::optional<QString>& session = std::nullopt,
                               bool counted = true)
    {
        return failureOf(store_.source(token, session, limits_, counted));
    }

    // The store is constructed with tracing_, so tracing_ has to be declared first. Members are
    // destroyed in reverse order, so it also outlives the store.
    TracingService tracing_;
    AgentControlTokenStore store_{tracing_};
    AgentControlLimits limits_;
};

TEST_F(AgentControlTokenStoreTest, TokensAre43UrlSafeCharactersAndNeverRepeat)
{
    // 43 characters from an alphabet of 64 carry 258 bits, which is the length 32 bytes take in
    // unpadded base64url.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const AgentControlCredential credential = registerPane(makeSource());
        EXPECT_TRUE(form.match(credential.bearerToken).hasMatch()) << "token " << i << " has the wrong form";
        seen.insert(credential.bearerToken);
    }
    EXPECT_EQ(seen.size(), 64);
}

TEST_F(AgentControlTokenStoreTest, CredentialCarriesThePlaceholderEndpointAndTheSourceAndOnlyTheHashIsKept)
{
    const AgentControlSource source = makeSource();
    const AgentControlCredential credential = registerPane(source);
    EXPECT_EQ(credential.endpoint.toString(), QStringLiteral("http://127.0.0.1:0/mcp"));
    EXPECT_EQ(credential.source, source);
    // The hash is looked up by pane and must match the token just handed out. A pane that was
    // never registered gives std::nullopt.
    ASSERT_EQ(store_.tokenHash(source.paneID), AgentControlTokenHash::of(credential.bearerToken));
    EXPECT_EQ(store_.tokenHash(Uuid::create()), std::nullopt);

    // Uncounted, as only the returned source matters here and no request would be finished
    // afterwards.
    const auto admitted = store_.source(credential.bearerToken, std::nullopt, limits_, false);
    ASSERT_TRUE(std::holds_alternative<AgentControlSource>(admitted));
    EXPECT_EQ(std::get<AgentControlSource>(admitted), source);
}

TEST_F(AgentControlTokenStoreTest, TheHashIsSha256OfTheUtf8Bytes)
{
    // FIPS 180-2 test vector for "abc".
    const AgentControlTokenHash hash = AgentControlTokenHash::of(u"abc");
    // Hex makes the 32 raw bytes comparable with the published vector. The input is a UTF-16
    // literal, so the digest fits only if the text is converted to the three bytes of "abc" first;
    // hashing the two-byte units would give another one.
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(hash.bytes().data()), int(hash.bytes().size())).toHex();
    EXPECT_EQ(hex, QByteArrayLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(AgentControlTokenHash::of(u"abc"), hash);
    EXPECT_FALSE(AgentControlTokenHash::of(u"abd") == hash);
}

TEST_F(AgentControlTokenStoreTest, ReRegisteringReplacesTheTokenItsSessionsAndItsCount)
{
    const AgentControlSource source = makeSource();
    const AgentControlCredential first = registerPane(source);
    ASSERT_TRUE(store_.bind(QStringLiteral("s1"), first.bearerToken, limits_));
    ASSERT_EQ(lookup(first.bearerToken), std::nullopt); // counted: 1 in flight

    // The same source means the same pane, so this replaces the entry instead of adding one. That
    // is why registrationCount is still 1 below.
    const AgentControlCredential second = registerPane(source);
    EXPECT_NE(first.bearerToken, second.bearerToken);
    EXPECT_EQ(lookup(first.bearerToken), FailureKind::InvalidToken);
    EXPECT_EQ(store_.source(QStringLiteral("s1")), std::nullopt);
    // The new token is good, but s1 went away with the old one. The failure is therefore
    // UnknownSession and not SessionTokenMismatch, which would mean that the session still
    // existed.
    EXPECT_EQ(lookup(second.bearerToken, QStringLiteral("s1")), FailureKind::UnknownSession);
    EXPECT_EQ(store_.activeRequests(source.paneID), 0);
    EXPECT_EQ(store_.registrationCount(), 1);

    // A late completion of the replaced token leaves the new count alone.
    ASSERT_EQ(lookup(second.bearerToken), std::nullopt);
    // The one admission counted now belongs to the second token. If the replaced token still led
    // to the pane, this call would take the count from 1 to 0.
    store_.finishRequest(first.bearerToken);
    EXPECT_EQ(store_.activeRequests(source.paneID), 1);
    // The old session identifier is free again for the new credential.
    EXPECT_TRUE(store_.bind(QStringLiteral("s1"), second.bearerToken, limits_));
}

TEST_F(AgentControlTokenStoreTest, CredentialLimitRefusesOnlyNewPanes)
{
    // Three panes fill the limit and the fourth is refused. A pane that is already registered can
    // still get a new token, since it takes no further place.
    limits_.maxRegisteredCredentials = 3;
    std::vector<AgentControlSource> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(makeSource());
        registerPane(sources.back());
    }
    try {
        registerPane(makeSource());
        // FAIL returns from the test, so the checks after the catch block run only when the
        // registration threw.
        FAIL() << "a fourth pane was registered";
    } catch (const AgentControlAuthorizationFailure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::TooManyRequests);
    }
    EXPECT_EQ(store_.registrationCount(), 3);
    EXPECT_NO_THROW(registerPane(sources[1]));
    EXPECT_EQ(store_.registrationCount(), 3);
}

TEST_F(AgentControlTokenStoreTest, DefaultCredentialLimitIs256)
{
    // limits_ is left untouched here, so the 256 comes from a default-constructed
    // AgentControlLimits.
    for (int i = 0; i < 256; ++i)
        registerPane(makeSource());
    EXPECT_THROW(registerPane(makeSource()), AgentControlAuthorizationFailure);
}

TEST_F(AgentControlTokenStoreTest, InFlightLimitAdmitsExactlyTheLimitAndSecondChecksDoNotCount)
{
    const AgentControlSource source = makeSource();
    const QString token = registerPane(source).bearerToken;

    // Four counted admissions, each followed by an uncounted one, must add up to 4 and not 8. The
    // fifth counted one below then meets the default limit of four.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lookup(token, std::nullopt, true), std::nullopt) << "counted admission " << i;
        // The transport's second look at the request just counted.
        ASSERT_EQ(lookup(token, std::nullopt, false), std::nullopt) << "second check " << i;
    }
    EXPECT_EQ(store_.activeRequests(source.paneID), 4);
    EXPECT_EQ(lookup(token, std::nullopt, true), FailureKind::TooManyRequests);
    EXPECT_EQ(store_.activeRequests(source.paneID), 4);

    // Another credential is not held back.
    EXPECT_EQ(lookup(registerPane(makeSource()).bearerToken), std::nullopt);

    // One finished request takes the count from 4 to 3, so the next lookup is admitted. Had the
    // refused lookup above been counted as well, the count would still be 4 here and that lookup
    // would fail.
    store_.finishRequest(token);
    EXPECT_EQ(store_.activeRequests(source.paneID), 3);
    EXPECT_EQ(lookup(token), std::nullopt);
}

TEST_F(AgentControlTokenStoreTest, FinishRequestNeverGoesBelowZeroAndIgnoresUnknownTokens)
{
    const AgentControlSource source = makeSource();
    const QString token = registerPane(source).bearerToken;
    // Nothing is in flight yet, so the count must stay at 0. At -1 the pane could later have one
    // request more than the limit allows.
    store_.finishRequest(token);
    EXPECT_EQ(store_.activeRequests(source.paneID), 0);
    ASSERT_EQ(lookup(token), std::nullopt);
    store_.finishRequest(QStringLiteral("not-a-token"));
    EXPECT_EQ(store_.activeRequests(source.paneID), 1);
}

TEST_F(AgentControlTokenStoreTest, SessionsBelongToTheCredentialThatBoundThem)
{
    const AgentControlSource mine = makeSource();
    const AgentControlSource other = makeSource();
    const QString myToken = registerPane(mine).bearerToken;
    const QString otherToken = registerPane(other).bearerToken;

    ASSERT_TRUE(store_.bind(QStringLiteral("mine"), myToken, limits_));
    ASSERT_TRUE(store_.bind(QStringLiteral("theirs"), otherToken, limits_));
    // An identifier in use is refused to its owner as well as to another credential, and a token
    // the store does not know can bind nothing.
    EXPECT_FALSE(store_.bind(QStringLiteral("mine"), myToken, limits_)) << "a bound identifier is never bound again";
    EXPECT_FALSE(store_.bind(QStringLiteral("mine"), otherToken, limits_));
    EXPECT_FALSE(store_.bind(QStringLiteral("fresh"), QStringLiteral("unknown"), limits_));

    // A session has to exist and to belong to the token that presents it. The two ways to fail are
    // told apart: a name nobody bound is UnknownSession, while one bound by another credential is
    // SessionTokenMismatch.
    EXPECT_EQ(lookup(myToken, QStringLiteral("mine")), std::nullopt);
    EXPECT_EQ(lookup(myToken, QStringLiteral("never")), FailureKind::UnknownSession);
    EXPECT_EQ(lookup(myToken, QStringLiteral("theirs")), FailureKind::SessionTokenMismatch);
    EXPECT_EQ(store_.source(QStringLiteral("theirs")), other);

    store_.unbind(QStringLiteral("mine"));
    // Unbinding a name that was never bound has to pass without effect on the other sessions.
    store_.unbind(QStringLiteral("never"));
    EXPECT_EQ(store_.source(QStringLiteral("mine")), std::nullopt);
    EXPECT_EQ(lookup(myToken, QStringLiteral("mine")), FailureKind::UnknownSession);
    EXPECT_TRUE(store_.bind(QStringLiteral("mine"), myToken, limits_));
}

TEST_F(AgentControlTokenStoreTest, NinthSessionOfOneCredentialIsRefused)
{
    const QString token = registerPane(makeSource()).bearerToken;
    // s0 to s7 fill the default limit of eight sessions. s8 is refused until s0 is unbound, so the
    // limit is on the sessions bound at the moment and not on how many were ever bound.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store_.bind(QStringLiteral("s%1").arg(i), token, limits_));
    EXPECT_FALSE(store_.bind(QStringLiteral("s8"), token, limits_));
    store_.unbind(QStringLiteral("s0"));
    EXPECT_TRUE(store_.bind(QStringLiteral("s8"), token, limits_));
}

TEST_F(AgentControlTokenStoreTest, FailedLookupsCountNothing)
{
    const AgentControlSource source = makeSource();
    const QString token = registerPane(source).bearerToken;
    // The token is good and the lookup asks to be counted, but the session is unknown. Counting it
    // would leave a place taken that no finishRequest gives back.
    ASSERT_EQ(lookup(token, QStringLiteral("never")), FailureKind::UnknownSession);
    EXPECT_EQ(store_.activeRequests(source.paneID), 0);
}

TEST_F(AgentControlTokenStoreTest, RevokeByPaneDropsTokenAndSessionsAndLeavesOthers)
{
    const AgentControlSource gone = makeSource();
    const AgentControlSource kept = makeSource();
    const QString goneToken = registerPane(gone).bearerToken;
    const QString keptToken = registerPane(kept).bearerToken;
    ASSERT_TRUE(store_.bind(QStringLiteral("gone"), goneToken, limits_));
    ASSERT_TRUE(store_.bind(QStringLiteral("kept"), keptToken, limits_));

    store_.revoke(gone.paneID);
    // A pane the store has never seen is passed over, and the credential of the other pane stays.
    store_.revoke(Uuid::create());

    EXPECT_EQ(lookup(goneToken), FailureKind::InvalidToken);
    EXPECT_EQ(store_.source(QStringLiteral("gone")), std::nullopt);
    EXPECT_EQ(store_.tokenHash(gone.paneID), std::nullopt);
    EXPECT_EQ(lookup(keptToken, QStringLiteral("kept")), std::nullopt);
    EXPECT_EQ(store_.registrationCount(), 1);
    EXPECT_TRUE(tracing_.recordedEventsForTesting().isEmpty()) << "the bare revoke records nothing";
}

TEST_F(AgentControlTokenStoreTest, RevokeThroughTheWorkspacePortRecordsASpanOnlyWithAllNames)
{
    const AgentControlSource source = makeSource();
    const QString token = registerPane(source).bearerToken;
    // Seen through this interface, revoke also takes the pane name, tab identifier and tab name,
    // each of them optional.
    AgentControlCredentialRevoker& port = store_;

    // The token is dropped even when no names are given; only the span depends on them. In the
    // second call just the tab name is missing, and that is enough for nothing to be recorded.
    port.revoke(source.paneID, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(lookup(token), FailureKind::InvalidToken);
    port.revoke(source.paneID, QStringLiteral("agent"), source.tabID, std::nullopt);
    EXPECT_TRUE(tracing_.recordedEventsForTesting().isEmpty());

    // A pane without a credential is still reported, by name.
    port.revoke(source.paneID, QStringLiteral("agent"), source.tabID, QStringLiteral("project"));
    const auto events = tracing_.recordedEventsForTesting();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, QStringLiteral("agent_control.credential.revoked"));
    EXPECT_EQ(events[0].attributes,
              (SpanAttributes{{QStringLiteral("pane.id"), Uuid::format(source.paneID)},
                              {QStringLiteral("pane.name"), QStringLiteral("agent")},
                              {QStringLiteral("tab.id"), Uuid::format(source.tabID)},
                              {QStringLiteral("tab.name"), QStringLiteral("project")},
                              {QStringLiteral("result"), QStringLiteral("revoked")}}));
    // A bearer token is a secret, so no attribute value may contain it, not even inside a longer
    // text.
    for (const QString& value : events[0].attributes)
        EXPECT_FALSE(value.contains(token));
}

TEST_F(AgentControlTokenStoreTest, ScopeUpdateReachesLookupsAndSessionsButNothingElse)
{
    const AgentControlSource source = makeSource(AgentControlScope::Pane);
    const QString token = registerPane(source).bearerToken;
    ASSERT_TRUE(store_.bind(QStringLiteral("s"), token, limits_));
    // Leaves one request in flight, so the last check can show that the change of scope kept the
    // count.
    ASSERT_EQ(lookup(token), std::nullopt);
    const auto hashBefore = store_.tokenHash(source.paneID);

    // The call names no pane: the new scope reaches a credential that is already registered. Its
    // token stays valid and its session bound, so a running agent need not register again.
    store_.updateScope(AgentControlScope::Global);

    const auto admitted = store_.source(token, QStringLiteral("s"), limits_, false);
    ASSERT_TRUE(std::holds_alternative<AgentControlSource>(admitted));
    EXPECT_EQ(std::get<AgentControlSource>(admitted).scope, AgentControlScope::Global);
    EXPECT_EQ(store_.source(QStringLiteral("s"))->scope, AgentControlScope::Global);
    EXPECT_EQ(store_.tokenHash(source.paneID), hashBefore);
    EXPECT_EQ(store_.activeRequests(source.paneID), 1);
}

TEST_F(AgentControlTokenStoreTest, ClearForgetsEveryCredentialAndSession)
{
    const QString a = registerPane(makeSource()).bearerToken;
    const QString b = registerPane(makeSource()).bearerToken;
    ASSERT_TRUE(store_.bind(QStringLiteral("s"), a, limits_));
    store_.clear();
    EXPECT_EQ(lookup(a), FailureKind::InvalidToken);
    EXPECT_EQ(lookup(b), FailureKind::InvalidToken);
    EXPECT_EQ(store_.source(QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(store_.registrationCount(), 0);
}

TEST_F(AgentControlTokenStoreTest, UnknownTokensAreInvalid)
{
    registerPane(makeSource());
    // A null string, one that is too short, and one of the right form that was never issued all
    // fail in the same way. The form of a token alone admits nothing.
    for (const QString& token : {QString(), QStringLiteral("x"), QString(43, QLatin1Char('A'))})
        EXPECT_EQ(lookup(token), FailureKind::InvalidToken) << token.size();
}

TEST_F(AgentControlTokenStoreTest, CountsStayExactUnderConcurrentAdmissions)
{
    const AgentControlSource source = makeSource();
    const QString token = registerPane(source).bearerToken;
    // The threads only count refusals here, and the main thread checks the total once they have
    // ended.
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    // Four threads with one request each in flight never exceed the limit of four.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread gives its place back before it asks again. If a race lost a decrement, a
            // place would stay taken and soon show up as a refusal, or at the latest as a final
            // count above 0. There are 8000 admissions in all.
            for (int i = 0; i < 2000; ++i) {
                if (!std::holds_alternative<AgentControlSource>(store_.source(token, std::nullopt, limits_, true)))
                    ++refused;
                else
                    store_.finishRequest(token);
            }
        });
    // Joined before the counts are read, and before the locals that the threads captured by
    // reference go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(store_.activeRequests(source.paneID), 0);
}

} // namespace
} // namespace zenquil
