/*
 * Checks the static steps of a batched pull request query without creating a coordinator. The
 * tests follow a request through its life: GraphQL text is built from a list of branches, its
 * strings are escaped, and it is wrapped into a JSON body. Then raw output is split into header
 * and body, the remaining points are read from the header, and nodes are mapped to pull requests.
 * A pane's ID ties both ends together, since it names the pane's block in the query and the reply
 * is matched back to the pane by the same alias.
 */
#include "Services/PullRequests/PRTrackingCoordinator.h"

#include "Support/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Coordinator = PRTrackingCoordinator;

// The lower-case hex letters in this ID come out as capitals in the alias, so the expected
// pane_0A1B2C3D... pins the case as well as the removal of braces and dashes.
const QUuid kBatchPaneA = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
const QUuid kBatchPaneB = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kBatchPaneC = QUuid::fromString(QStringLiteral("{99999999-8888-7777-6666-000000000000}"));

// Sets just the four values that end up in a query block; the names of pane and tab keep their
// defaults.
Coordinator::BranchInfo branch(const QUuid& pane, const QString& owner, const QString& repo, const QString& name)
{
    Coordinator::BranchInfo info;
    info.paneID = pane;
    info.owner = owner;
    info.repo = repo;
    info.branch = name;
    return info;
}

// Spells a block out by hand, so that a change of spacing, field or order fails the comparison.
// The values are pasted in as given: a caller testing special characters has to pass them already
// escaped.
QString expectedBlock(const QString& alias, const QString& owner, const QString& repo, const QString& branch)
{
    return alias + ": repository(owner: \"" + owner + "\", name: \"" + repo + "\") {\n"
           "  pullRequests(headRefName: \"" + branch +
           "\", first: 1, states: [OPEN, MERGED, CLOSED], orderBy: {field: CREATED_AT, direction: DESC}) {\n"
           "    nodes {\n"
           "      number title state url isDraft mergeable reviewDecision\n"
           "      commits(last: 1) { nodes { commit { statusCheckRollup { state } } } }\n"
           "      reviewThreads(first: 1) { totalCount }\n"
           "    }\n"
           "  }\n"
           "}";
}

// Text that is not JSON, or whose top level is no object, gives an empty object here. A typo in a
// test's literal therefore looks like a node with no fields, not like an error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(BatchedPRStatusQueryTest, TheDocumentHasOneBlockPerUsableBranchInListOrder)
{
    // The branch called HEAD and the empty one are left out without leaving a gap. B's block comes
    // before A's although A's ID sorts first, so the order can only be that of the list.
    const QString document = Coordinator::buildStaticBatchQuery({
        branch(kBatchPaneB, "acme", "widgets", "feature/one"),
        branch(kBatchPaneA, "acme", "widgets", "HEAD"),
        branch(kBatchPaneC, "other", "tools", ""),
        branch(kBatchPaneA, "octo", "cat", "fix-2"),
    });
    EXPECT_EQ(document, "query BatchedPRStatus { " +
                            expectedBlock("pane_11111111222233334444555555555555", "acme", "widgets", "feature/one") +
                            " " + expectedBlock("pane_0A1B2C3D4E5F6789ABCDEF0123456789", "octo", "cat", "fix-2") +
                            " }");

    // With no usable branch there is no query at all, since GraphQL does not allow an empty pair
    // of braces. QString treats null and empty as equal, so these checks do not tell the two
    // apart.
    EXPECT_EQ(Coordinator::buildStaticBatchQuery({}), QString());
    EXPECT_EQ(Coordinator::buildStaticBatchQuery({branch(kBatchPaneA, "a", "b", "HEAD"), branch(kBatchPaneB, "a", "b", "")}),
              QString());
}

TEST(BatchedPRStatusQueryTest, StringValuesEscapeQuotesBackslashesAndControlCharacters)
{
    // The control characters tried here take the long form with four lower-case hex digits, even
    // newline and tab, for which GraphQL has short escapes. From 0x7f up the text passes
    // unchanged, including the emoji, which a QString holds as two surrogates.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("plain-branch_1.2"), QStringLiteral("plain-branch_1.2")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("two\nlines\ttab"), QStringLiteral("two\\u000alines\\u0009tab")},
        {QString(QChar(0)) + QStringLiteral("nul"), QStringLiteral("\\u0000nul")},
        {QString(QChar(0x1f)), QStringLiteral("\\u001f")},
        {QString::fromUtf8("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80"),
         QString::fromUtf8("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80")},
        {QStringLiteral("\x7f"), QStringLiteral("\x7f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Coordinator::graphQLString(c.text), c.expected);
    }

    // The escapes reach every value of a block, and the request stays one JSON string.
    const QString document = Coordinator::buildStaticBatchQuery(
        {branch(kBatchPaneA, "o\"wner", "re\\po", QStringLiteral("br\"anch\\") + QChar(0) + "\n")});
    // The backslash at the end of the branch name stands right before the NUL. Left single, it
    // would pair up with the backslash of the NUL's escape, and u0000 would follow as plain
    // letters.
    EXPECT_EQ(document, "query BatchedPRStatus { " +
                            expectedBlock("pane_0A1B2C3D4E5F6789ABCDEF0123456789", "o\\\"wner", "re\\\\po",
                                          "br\\\"anch\\\\\\u0000\\u000a") +
                            " }");
    // JSON puts a second layer of escaping over the GraphQL one. Parsing the request has to take
    // off that outer layer alone and give back the document character for character.
    const std::optional<QByteArray> request = Coordinator::requestBody(document);
    ASSERT_TRUE(request);
    const std::optional<QJsonObject> parsed = JsonReader::parseObject(*request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->keys(), QStringList{QStringLiteral("query")});
    EXPECT_EQ(parsed->value(QStringLiteral("query")).toString(), document);
    // The document itself has line breaks between its fields, but JSON writes them as escapes, so
    // the request must be a single line.
    EXPECT_FALSE(request->contains('\n'));
}

TEST(BatchedPRStatusQueryTest, OutputSplitsAtTheFirstEmptyLine)
{
    // Only the first split counts: in the first case a later CR LF pair inside the JSON stays in
    // the body. CR LF CR LF takes precedence over LF LF even when the latter comes earlier.
    // Without an empty line the whole output is body and the header is empty.
    struct Case {
        const char* name;
        QString output;
        QString header;
        QString body;
    } cases[] = {
        {"CR LF", "HTTP/2.0 200 OK\r\nA: 1\r\n\r\n{\"x\":\"\r\n\r\n\"}", "HTTP/2.0 200 OK\r\nA: 1", "{\"x\":\"\r\n\r\n\"}"},
        {"CR LF wins over an earlier LF LF", "H\n\nstill header\r\n\r\nbody", "H\n\nstill header", "body"},
        {"LF only", "HTTP/2.0 200 OK\nA: 1\n\n{}\n\nmore", "HTTP/2.0 200 OK\nA: 1", "{}\n\nmore"},
        {"no empty line", "{\"data\":{}}", "", "{\"data\":{}}"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [header, body] = Coordinator::splitHeaderAndBody(c.output);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(body, c.body);
        // The shorter form has to agree with the second half of the pair in each case.
        EXPECT_EQ(Coordinator::splitStaticHeaderAndBody(c.output), c.body);
    }
}

TEST(BatchedPRStatusQueryTest, TheRateLimitHeaderGivesTheRemainingPoints)
{
    // The name matches whatever its case but must begin the line, so a leading space rules it out.
    // Blanks around the value are dropped, a sign is accepted, and what remains must be one number
    // that fits qint64: 9223372036854775807 is read, one more gives nothing. The first line with
    // the name decides, so an empty value followed by a line with 17 gives nothing, not 17.
    struct Case {
        const char* header;
        std::optional<qint64> expected;
    } cases[] = {
        {"HTTP/2.0 200 OK\r\nX-Ratelimit-Remaining: 4999\r\nX-Ratelimit-Used: 1", 4999},
        {"x-ratelimit-remaining:42", 42},
        {"X-RATELIMIT-REMAINING: \t 42 \t", 42},
        {"X-RateLimit-Remaining:    ", std::nullopt},
        {"X-RateLimit-Remaining:\r\nX-RateLimit-Remaining: 17", std::nullopt},
        {"X-RateLimit-Remaining: 12abc", std::nullopt},
        {"X-RateLimit-Remaining: -3", -3},
        {"X-RateLimit-Remaining: +7", 7},
        {"X-RateLimit-Remaining: 9223372036854775807", 9223372036854775807LL},
        {"X-RateLimit-Remaining: 9223372036854775808", std::nullopt},
        {"X-RateLimit-Remaining: -9223372036854775808", std::numeric_limits<qint64>::min()},
        {"X-RateLimit-Remaining: 1 2", std::nullopt},
        {"X-RateLimit-Remaining: -", std::nullopt},
        {"X-RateLimit-Limit: 5000", std::nullopt},
        {" X-RateLimit-Remaining: 5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(Coordinator::parseRateLimitHeader(QString::fromLatin1(c.header)), c.expected);
    }
}

TEST(BatchedPRStatusQueryTest, ANodeMapsToAPullRequest)
{
    const std::optional<PullRequest> full = Coordinator::parsePRFromGraphQLNode(object(R"({
        "number": 42, "title": "Add \"things\"", "state": "MERGED", "url": "https://github.com/acme/widgets/pull/42",
        "isDraft": false, "mergeable": "MERGEABLE", "reviewDecision": "APPROVED",
        "commits": {"nodes": [{"commit": {"statusCheckRollup": {"state": "SUCCESS"}}}]},
        "reviewThreads": {"totalCount": 3}})"));
    ASSERT_TRUE(full);
    PullRequest expected;
    expected.number = 42;
    expected.title = QStringLiteral("Add \"things\"");
    // The state is the one text value that changes on the way, from MERGED to merged; the other
    // enum values keep their capitals.
    expected.state = QStringLiteral("merged");
    expected.url = QStringLiteral("https://github.com/acme/widgets/pull/42");
    expected.isDraft = false;
    expected.mergeable = QStringLiteral("MERGEABLE");
    expected.reviewDecision = QStringLiteral("APPROVED");
    expected.commitStatusState = QStringLiteral("SUCCESS");
    expected.unresolvedCommentCount = 3;
    EXPECT_EQ(*full, expected);

    // A null or wrongly typed optional value leaves its field unset and does not cost the pane its
    // pull request. The totalCount is the text "3" here and is not converted to a number.
    const std::optional<PullRequest> sparse = Coordinator::parsePRFromGraphQLNode(object(R"({
        "number": 7, "title": "t", "state": "OPEN", "url": "u", "isDraft": null, "mergeable": null,
        "reviewDecision": null, "commits": {"nodes": [{"commit": {"statusCheckRollup": null}}]},
        "reviewThreads": {"totalCount": "3"}})"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->state, QStringLiteral("open"));
    EXPECT_FALSE(sparse->isDraft || sparse->mergeable || sparse->reviewDecision || sparse->commitStatusState ||
                 sparse->unresolvedCommentCount || sparse->statusCheckRollup);
    // The four required fields are present, so a pull request is expected and dereferenced without
    // a check; the empty list of commits merely leaves the check state unset.
    EXPECT_FALSE(Coordinator::parsePRFromGraphQLNode(
                     object(R"({"number": 7, "title": "t", "state": "OPEN", "url": "u", "commits": {"nodes": []}})"))
                     ->commitStatusState);

    // Number, title, state and url are required, and a node lacking one is refused as a whole. The
    // number must be a whole JSON number, so the text "1" and 1.5 are refused too, and a null
    // title counts as missing.
    const char* incomplete[] = {
        R"({"title": "t", "state": "OPEN", "url": "u"})",
        R"({"number": 1, "state": "OPEN", "url": "u"})",
        R"({"number": 1, "title": "t", "url": "u"})",
        R"({"number": 1, "title": "t", "state": "OPEN"})",
        R"({"number": "1", "title": "t", "state": "OPEN", "url": "u"})",
        R"({"number": 1.5, "title": "t", "state": "OPEN", "url": "u"})",
        R"({"number": 1, "title": null, "state": "OPEN", "url": "u"})",
    };
    for (const char* node : incomplete) {
        SCOPED_TRACE(node);
        EXPECT_FALSE(Coordinator::parsePRFromGraphQLNode(object(node)));
    }
}

TEST(BatchedPRStatusQueryTest, TheStaticReplyGivesThePanesWithAPullRequestInListOrder)
{
    // C, A, B is neither the order of the reply nor the sorted order of the IDs, so getting C
    // before A below shows that the result follows this list.
    const QList<Coordinator::BranchInfo> branches{
        branch(kBatchPaneC, "o", "r", "c"),
        branch(kBatchPaneA, "o", "r", "a"),
        branch(kBatchPaneB, "o", "r", "b"),
    };
    const QString body = QStringLiteral(R"({"data": {
        "pane_0A1B2C3D4E5F6789ABCDEF0123456789": {"pullRequests": {"nodes": [
            {"number": 1, "title": "A", "state": "OPEN", "url": "ua"}]}},
        "pane_11111111222233334444555555555555": null,
        "pane_99999999888877776666000000000000": {"pullRequests": {"nodes": [
            {"number": 3, "title": "C", "state": "CLOSED", "url": "uc"}]}}}})");
    // The null entry for B drops that pane alone; the two around it are still read.
    const QList<std::pair<QUuid, PullRequest>> found = Coordinator::parseStaticBatchResponse(body, branches);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].first, kBatchPaneC);
    EXPECT_EQ(found[0].second.state, QStringLiteral("closed"));
    EXPECT_EQ(found[1].first, kBatchPaneA);
    EXPECT_EQ(found[1].second.state, QStringLiteral("open"));

    // A body that is no JSON object, or whose data is absent, null or an array, gives an empty
    // list.
    for (const char* bad : {"not json", "[]", R"({"data": null})", R"({"errors": []})", R"({"data": []})"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(Coordinator::parseStaticBatchResponse(QString::fromLatin1(bad), branches).isEmpty());
    }
    // A branch without a pull request has an empty list of nodes.
    EXPECT_TRUE(Coordinator::parseStaticBatchResponse(
                    R"({"data": {"pane_0A1B2C3D4E5F6789ABCDEF0123456789": {"pullRequests": {"nodes": []}}}})", branches)
                    .isEmpty());
}

} // namespace
} // namespace zenquil
