/*
 * Checks the pieces an update feed passes through: version text is parsed and compared, JSON is
 * decoded into an item, a detached signature is verified over the raw feed bytes, and the fetcher
 * turns away unsuitable addresses. Most tests walk a table of named cases, with SCOPED_TRACE
 * putting the failing case into the message. Signatures come from key pairs generated during the
 * test, so no key material is stored here. The last test covers the text form of the GitHub CLI
 * failures, which must survive a round trip.
 */
#include "Platform/GitHub/GitHubCLIFailure.h"
#include "Services/Updates/DottedVersion.h"
#include "Services/Updates/NetworkReleaseFeedFetcher.h"
#include "Services/Updates/ReleaseFeedItem.h"
#include "Services/Updates/ReleaseFeedReader.h"
#include "Services/Updates/ReleaseFeedSignature.h"
#include "ReleaseFeedTestSupport.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(DottedVersionTest, ParsesOnlyDottedNumbers)
{
    // Nine digits are the longest part accepted: 999999999 still fits a 32-bit integer, while ten
    // digits need not. The last case holds Arabic-Indic digits, which Unicode-aware digit tests
    // accept, so it pins the parser to ASCII; it is also why the loop converts with fromUtf8.
    const struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"1", true},           {"1.4.2", true},   {"10.0.0.7", true}, {"", false},       {"1.", false},
        {".1", false},         {"1..2", false},   {"1.4-beta", false}, {"v1.4", false},  {" 1.4", false},
        {"1234567890", false}, {"123456789", true}, {"1.+2", false},  {"١.٢", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DottedVersion::parse(QString::fromUtf8(c.text)).has_value(), c.valid);
    }
}

TEST(DottedVersionTest, ComparesNumericallyWithMissingPartsAsZero)
{
    // Parts compare as numbers, so 1.10 beats 1.9 because 10 > 9, although text order would say
    // the opposite. A shorter version is padded: 1.0 becomes 1.0.0 and is equal, yet it stays
    // below 1.0.1. Leading zeros carry no weight, so 04 equals 4.
    const struct Case {
        const char* a;
        const char* b;
        std::strong_ordering order;
    } cases[] = {
        {"1.10", "1.9", std::strong_ordering::greater},
        {"1.0", "1.0.0", std::strong_ordering::equal},
        {"1.0.1", "1.0", std::strong_ordering::greater},
        {"2", "10", std::strong_ordering::less},
        {"1.04", "1.4", std::strong_ordering::equal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = DottedVersion::parse(QString::fromLatin1(c.a));
        const auto b = DottedVersion::parse(QString::fromLatin1(c.b));
        // Both must have parsed before they are dereferenced below.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a <=> *b, c.order);
    }
}

TEST(ReleaseFeedItemTest, DecodesAWellFormedFeed)
{
    // Thirty-two bytes, the size of a SHA-256 digest, which become 64 hex characters. They are
    // written in upper case below, so the decoder has to accept either case; the slashes in the
    // address are escaped as JSON allows and must come back plain.
    const QByteArray digest(32, '\xab');
    const QByteArray feed = R"({"version":"1.4.2","url":"https:\/\/dl.example.test\/zenquil-1.4.2.tar.zst","length":1234,"sha256":")"
                            + digest.toHex().toUpper() + R"("})";
    const auto item = ReleaseFeedItem::fromJson(feed);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->version, QStringLiteral("1.4.2"));
    EXPECT_EQ(item->url, QUrl(QStringLiteral("https://dl.example.test/zenquil-1.4.2.tar.zst")));
    EXPECT_EQ(item->length, 1234);
    EXPECT_EQ(item->sha256, digest);
}

TEST(ReleaseFeedItemTest, RejectsIncompleteOrUnsafeFeeds)
{
    const QByteArray hex(64, 'a');
    // The fragments go in verbatim, so a caller supplies the quotes of JSON strings itself. That
    // is what lets one case pass 1.4 as a bare number where a string is required.
    const auto feed = [&hex](const QByteArray& version, const QByteArray& url, const QByteArray& length,
                             const QByteArray& sha) {
        return "{\"version\":" + version + ",\"url\":" + url + ",\"length\":" + length + ",\"sha256\":" + sha + "}";
    };
    const QByteArray goodURL = "\"https://dl.example.test/z\"";
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "feed"},
        {"an array", "[]"},
        {"version missing", "{\"url\":" + goodURL + ",\"length\":1,\"sha256\":\"" + hex + "\"}"},
        {"version not dotted", feed("\"1.4-rc1\"", goodURL, "1", "\"" + hex + "\"")},
        {"version a number", feed("1.4", goodURL, "1", "\"" + hex + "\"")},
        {"plain http", feed("\"1.4\"", "\"http://dl.example.test/z\"", "1", "\"" + hex + "\"")},
        {"file address", feed("\"1.4\"", "\"file:///tmp/z\"", "1", "\"" + hex + "\"")},
        {"relative address", feed("\"1.4\"", "\"z.tar\"", "1", "\"" + hex + "\"")},
        {"zero length", feed("\"1.4\"", goodURL, "0", "\"" + hex + "\"")},
        {"fractional length", feed("\"1.4\"", goodURL, "1.5", "\"" + hex + "\"")},
        {"short digest", feed("\"1.4\"", goodURL, "1", "\"" + hex.left(63) + "\"")},
        {"digest not hex", feed("\"1.4\"", goodURL, "1", "\"" + hex.left(63) + "z\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(ReleaseFeedItem::fromJson(c.bytes, &error));
        // A refusal must also explain itself through the optional out parameter.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ReleaseFeedSignatureTest, VerifiesOnlyTheKeysSignatureOverTheExactBytes)
{
    // Each constructor generates a fresh random pair, so the two keys differ.
    const testing::FeedSigningKey key;
    const testing::FeedSigningKey otherKey;
    const QByteArray feed = R"({"version":"2.0"})";
    const auto publicKey = ReleaseFeedSignature::decodePublicKey(key.publicKeyBase64().toLatin1());
    ASSERT_TRUE(publicKey);

    // Verification covers the bytes as they stand, not their JSON meaning: a trailing space leaves
    // the JSON equivalent but must still break the signature.
    const struct Case {
        const char* name;
        QByteArray signedBytes;
        QByteArray signatureFile;
        bool valid;
    } cases[] = {
        {"signed by the key", feed, key.signatureFile(feed), true},
        {"another key", feed, otherKey.signatureFile(feed), false},
        {"one byte added", feed + " ", key.signatureFile(feed), false},
        {"signature of other bytes", feed, key.signatureFile(feed + "\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signature = ReleaseFeedSignature::decodeSignature(c.signatureFile);
        // Every signature here is well formed, so a false result below comes from verify and not
        // from decoding.
        ASSERT_TRUE(signature);
        EXPECT_EQ(ReleaseFeedSignature::verify(c.signedBytes, *signature, *publicKey), c.valid);
    }
}

TEST(ReleaseFeedSignatureTest, DecodesOnlyBase64OfTheExactSize)
{
    // The encoded length cannot tell these sizes apart: 31, 32 and 33 bytes all give 44 base64
    // characters, differing only in padding. The decoder therefore has to check the decoded size.
    const QByteArray key32 = testing::FeedSigningKey::base64(QByteArray(32, '\x01'));
    const struct Case {
        const char* name;
        QByteArray text;
        bool valid;
    } cases[] = {
        {"32 bytes", key32, true},
        {"with a line break", key32 + "\r\n", true},
        {"31 bytes", testing::FeedSigningKey::base64(QByteArray(31, '\x01')), false},
        {"33 bytes", testing::FeedSigningKey::base64(QByteArray(33, '\x01')), false},
        {"not base64", "not a key at all, really not a key!!!!!!!!", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReleaseFeedSignature::decodePublicKey(c.text).has_value(), c.valid);
    }
}

TEST(ReleaseFeedReaderTest, TheSignatureSitsBesideTheFeed)
{
    // The suffix belongs to the path, so it goes before the query and the query is kept.
    EXPECT_EQ(ReleaseFeedReader::signatureURL(QUrl(QStringLiteral("https://u.example.test/a/feed.json?c=1"))),
              QUrl(QStringLiteral("https://u.example.test/a/feed.json.sig?c=1")));
}

TEST(NetworkReleaseFeedFetcherTest, FetchesNothingButHttps)
{
    NetworkReleaseFeedFetcher fetcher;
    // The last address has the right scheme but an empty host, which must be refused as well.
    for (const char* address : {"http://u.example.test/feed.json", "file:///etc/passwd", "ftp://u.example.test/f",
                                "https:///no-host"}) {
        SCOPED_TRACE(address);
        std::optional<ReleaseFeedFetchResult> result;
        // Everything is passed as a parameter and nothing captured: parameters are kept in the
        // coroutine frame, while captures would die with the temporary lambda at the end of this
        // statement.
        [](NetworkReleaseFeedFetcher& f, QUrl url, std::optional<ReleaseFeedFetchResult>& out) -> QCoro::Task<void> {
            out = co_await f.fetch(url, 1024);
        }(fetcher, QUrl(QString::fromLatin1(address)), result);
        ASSERT_TRUE(zenquil::testing::waitForCondition([&result] { return result.has_value(); }, 2000));
        EXPECT_FALSE(result->body);
        EXPECT_FALSE(result->error.isEmpty());
    }
}

TEST(GitHubCLIFailureTest, RawValuesAreUniqueAndRoundTrip)
{
    // This list is written by hand, so a new enumerator is only covered once it is added here.
    const GitHubCLIFailure all[] = {GitHubCLIFailure::MissingExecutable, GitHubCLIFailure::Launch,
                                    GitHubCLIFailure::Authentication,    GitHubCLIFailure::Network,
                                    GitHubCLIFailure::Timeout,           GitHubCLIFailure::Cancelled,
                                    GitHubCLIFailure::StdinWrite,        GitHubCLIFailure::Api,
                                    GitHubCLIFailure::Parse};
    QSet<QString> seen;
    for (const GitHubCLIFailure failure : all) {
        const QString raw = gitHubCLIFailureRawValue(failure);
        EXPECT_FALSE(raw.isEmpty());
        EXPECT_FALSE(seen.contains(raw));
        seen.insert(raw);
        EXPECT_EQ(gitHubCLIFailureFromRawValue(raw), failure);
    }
    // These spellings are pinned because a round trip alone would still pass if both directions
    // changed together.
    EXPECT_EQ(gitHubCLIFailureRawValue(GitHubCLIFailure::MissingExecutable), QStringLiteral("missing_executable"));
    EXPECT_EQ(gitHubCLIFailureRawValue(GitHubCLIFailure::StdinWrite), QStringLiteral("stdin_write"));
    // Lookup is by exact spelling, and an unknown text gives no value instead of a default
    // failure.
    EXPECT_EQ(gitHubCLIFailureFromRawValue(u"Api"), std::nullopt);
}

} // namespace
} // namespace zenquil
