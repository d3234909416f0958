/*
 * Checks what a pull request derives from its raw fields, and how it is read from and written to
 * JSON. The raw state, check and commit texts stay strings in the model, and the build status,
 * circle colour, icon and labels are worked out from them on request. Build status feeds the
 * circle colour, so the colour cases rest on the precedence tested before them. The JSON side
 * covers required and optional keys, the members that are left out of the text, and the error
 * reported for a bad record.
 */
#include "Models/PullRequest.h"

#include "Support/DecodeError.h"
#include "Support/JsonReader.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Color = PullRequest::CircleColor;

// A null conclusion leaves the optional unset, as for a check that is still running, instead of
// storing an empty string.
StatusCheck check(const char* status, const char* conclusion, const char* name = "ci")
{
    StatusCheck c;
    c.name = QString::fromLatin1(name);
    c.status = QString::fromLatin1(status);
    if (conclusion)
        c.conclusion = QString::fromLatin1(conclusion);
    return c;
}

// Fills only the required members. The optionals stay unset, so a test sees just what it sets
// itself.
PullRequest pullRequest(const char* state = "OPEN")
{
    PullRequest pr;
    pr.number = 42;
    pr.title = QStringLiteral("Fix the login redirect");
    pr.state = QString::fromLatin1(state);
    pr.url = QStringLiteral("https://github.com/ada/zenquil/pull/42");
    return pr;
}

TEST(PullRequestTest, BuildStatusPrecedence)
{
    struct Case {
        const char* name;
        std::optional<QList<StatusCheck>> checks;
        // Consulted only when the checks settle nothing: a queued check gives Pending even with a
        // commit state of FAILURE.
        std::optional<QString> commitState;
        BuildStatus expected;
    };
    // The order is failing, cancelled, running, all passing, then the commit state, and Unknown
    // last. One check is enough for the first three, so CANCELLED with TIMED_OUT gives Failure,
    // and cancelled with IN_PROGRESS gives Cancelled. Success needs every check to pass, where
    // SKIPPED and NEUTRAL count as passing. A completed check without a conclusion, or with STALE,
    // settles nothing and lets the commit state decide. Letter case does not matter in checks or
    // commit states.
    const Case cases[] = {
        {"failing conclusion in lower case", QList{check("COMPLETED", "SUCCESS"), check("COMPLETED", "failure")},
         std::nullopt, BuildStatus::Failure},
        {"failing wins over cancelled", QList{check("COMPLETED", "CANCELLED"), check("COMPLETED", "TIMED_OUT")},
         std::nullopt, BuildStatus::Failure},
        {"startup failure", QList{check("COMPLETED", "STARTUP_FAILURE")}, QStringLiteral("SUCCESS"),
         BuildStatus::Failure},
        {"action required", QList{check("COMPLETED", "action_required")}, std::nullopt, BuildStatus::Failure},
        {"cancelled wins over running", QList{check("COMPLETED", "cancelled"), check("IN_PROGRESS", nullptr)},
         std::nullopt, BuildStatus::Cancelled},
        {"one running", QList{check("IN_PROGRESS", nullptr), check("COMPLETED", "SUCCESS")}, std::nullopt,
         BuildStatus::Pending},
        {"queued in lower case", QList{check("queued", nullptr)}, QStringLiteral("FAILURE"), BuildStatus::Pending},
        {"all passing beats the commit state", QList{check("COMPLETED", "SUCCESS"), check("COMPLETED", "SKIPPED"),
                                                     check("COMPLETED", "NEUTRAL")},
         QStringLiteral("FAILURE"), BuildStatus::Success},
        {"completed without conclusion falls back", QList{check("COMPLETED", nullptr)}, QStringLiteral("pending"),
         BuildStatus::Pending},
        {"stale conclusion falls back to unknown", QList{check("COMPLETED", "STALE")}, std::nullopt,
         BuildStatus::Unknown},
        {"no checks, no commit state", std::nullopt, std::nullopt, BuildStatus::Unknown},
        {"empty rollup uses the commit state", QList<StatusCheck>{}, QStringLiteral("SUCCESS"), BuildStatus::Success},
        {"commit error", std::nullopt, QStringLiteral("error"), BuildStatus::Failure},
        {"commit expected", std::nullopt, QStringLiteral("EXPECTED"), BuildStatus::Unknown},
    };
    for (const Case& c : cases) {
        PullRequest pr = pullRequest();
        pr.statusCheckRollup = c.checks;
        pr.commitStatusState = c.commitState;
        EXPECT_EQ(pr.buildStatus(), c.expected) << c.name;
    }
}

TEST(PullRequestTest, FailingChecksKeepOrderAndLeaveOutCancelled)
{
    PullRequest pr = pullRequest();
    // Without a rollup the list is empty, the same answer as for no failing checks.
    EXPECT_TRUE(pr.failingChecks().isEmpty());
    // TIMED_OUT counts as failing and CANCELLED does not, so two of the four remain, in their
    // rollup order: lint, then deploy.
    pr.statusCheckRollup = QList{check("COMPLETED", "failure", "lint"), check("COMPLETED", "SUCCESS", "unit"),
                                 check("COMPLETED", "CANCELLED", "e2e"), check("COMPLETED", "TIMED_OUT", "deploy")};
    const QList<StatusCheck> failing = pr.failingChecks();
    ASSERT_EQ(failing.size(), 2);
    EXPECT_EQ(failing[0].name.toStdString(), "lint");
    EXPECT_EQ(failing[1].name.toStdString(), "deploy");
}

TEST(PullRequestTest, CircleColor)
{
    struct Case {
        const char* name;
        const char* state;
        std::optional<bool> draft;
        std::optional<QString> mergeable;
        std::optional<QList<StatusCheck>> checks;
        Color expected;
    };
    const auto passing = QList{check("COMPLETED", "SUCCESS")};
    const auto failing = QList{check("COMPLETED", "FAILURE")};
    // The state comes first: merged is purple and closed is gray, whatever the checks or the merge
    // conflict say. For an open pull request a conflict gives red even when the checks pass, and
    // only then does the build status choose the colour. Cancelled shares gray with closed, and an
    // unknown status gives Secondary. Being a draft changes nothing here.
    const Case cases[] = {
        {"merged with failing checks", "MERGED", std::nullopt, std::nullopt, failing, Color::Purple},
        {"merged in lower case", "merged", std::nullopt, QStringLiteral("CONFLICTING"), failing, Color::Purple},
        {"closed with passing checks", "CLOSED", std::nullopt, std::nullopt, passing, Color::Gray},
        {"open and conflicting", "OPEN", std::nullopt, QStringLiteral("CONFLICTING"), passing, Color::Red},
        {"conflicting in lower case", "OPEN", std::nullopt, QStringLiteral("conflicting"), passing, Color::Red},
        {"open and passing", "OPEN", std::nullopt, QStringLiteral("MERGEABLE"), passing, Color::Green},
        {"open and running", "OPEN", std::nullopt, std::nullopt, QList{check("QUEUED", nullptr)}, Color::Yellow},
        {"open and failing", "OPEN", std::nullopt, std::nullopt, failing, Color::Red},
        {"open and cancelled", "OPEN", std::nullopt, std::nullopt, QList{check("COMPLETED", "CANCELLED")},
         Color::Gray},
        {"open without checks", "OPEN", std::nullopt, std::nullopt, std::nullopt, Color::Secondary},
        {"draft follows its checks", "OPEN", true, std::nullopt, passing, Color::Green},
    };
    for (const Case& c : cases) {
        PullRequest pr = pullRequest(c.state);
        pr.isDraft = c.draft;
        pr.mergeable = c.mergeable;
        pr.statusCheckRollup = c.checks;
        EXPECT_EQ(pr.circleColor(), c.expected) << c.name;
    }
}

TEST(PullRequestTest, DisplayStateIconAndReviewLabel)
{
    struct Case {
        const char* state;
        std::optional<bool> draft;
        std::optional<QString> review;
        const char* display;
        const char* icon;
        std::optional<QString> label;
    };
    // The draft flag wins over both state and review, so a merged draft still shows "draft" with
    // the pencil. Otherwise the state is lowercased for display and matched in any letter case for
    // the icon; a state without an icon of its own, such as QUEUED, gets the one for open. The
    // review decision is matched exactly: "APPROVED" has a label, while "approved" and "DISMISSED"
    // have none.
    const Case cases[] = {
        {"OPEN", true, QStringLiteral("APPROVED"), "draft", "pencil.line", QStringLiteral("draft")},
        {"MERGED", true, std::nullopt, "draft", "pencil.line", QStringLiteral("draft")},
        {"OPEN", false, QStringLiteral("APPROVED"), "open", "arrow.triangle.pull", QStringLiteral("approved")},
        {"Merged", std::nullopt, QStringLiteral("CHANGES_REQUESTED"), "merged", "arrow.triangle.merge",
         QStringLiteral("changes requested")},
        {"closed", std::nullopt, QStringLiteral("REVIEW_REQUIRED"), "closed", "xmark.circle",
         QStringLiteral("pending")},
        {"OPEN", std::nullopt, QStringLiteral("approved"), "open", "arrow.triangle.pull", std::nullopt},
        {"QUEUED", std::nullopt, QStringLiteral("DISMISSED"), "queued", "arrow.triangle.pull", std::nullopt},
        {"OPEN", std::nullopt, std::nullopt, "open", "arrow.triangle.pull", std::nullopt},
    };
    for (const Case& c : cases) {
        PullRequest pr = pullRequest(c.state);
        pr.isDraft = c.draft;
        pr.reviewDecision = c.review;
        EXPECT_EQ(pr.displayState().toStdString(), c.display) << c.state;
        EXPECT_EQ(pr.stateIconName().toStdString(), c.icon) << c.state;
        EXPECT_EQ(pr.reviewStateLabel(), c.label) << c.state;
    }
}

TEST(PullRequestTest, EncodesRequiredKeysThenPresentOptionals)
{
    PullRequest pr = pullRequest();
    // These three members belong to the application and are not written, so the text below holds
    // only the four required keys.
    pr.unresolvedCommentCount = 3;
    pr.commitStatusState = QStringLiteral("SUCCESS");
    pr.reviewDecision = QStringLiteral("APPROVED");
    const QByteArray bare = pr.toJson();
    EXPECT_EQ(bare, QByteArray(R"({"number":42,"title":"Fix the login redirect","state":"OPEN",)"
                               R"("url":"https:\/\/github.com\/ada\/zenquil\/pull\/42"})"));
    const auto back = PullRequest::fromJson(bare);
    ASSERT_TRUE(back);
    // The helper's plain pull request is the expected result, because the three members set above
    // were lost on the way.
    EXPECT_EQ(*back, pullRequest());

    // False is a present value and is written, unlike an unset flag.
    pr.isDraft = false;
    pr.mergeable = QStringLiteral("MERGEABLE");
    StatusCheck detailed = check("COMPLETED", "SUCCESS", "unit");
    detailed.detailsUrl = QStringLiteral("https://ci.example/1");
    pr.statusCheckRollup = QList{detailed, check("QUEUED", nullptr, "e2e")};
    const QByteArray full = pr.toJson();
    // Optionals follow the required keys in a fixed order. The second check has neither a
    // conclusion nor a details link, so both keys are missing from its object.
    EXPECT_TRUE(full.endsWith(R"("isDraft":false,"statusCheckRollup":[{"name":"unit","status":"COMPLETED",)"
                              R"("conclusion":"SUCCESS","detailsUrl":"https:\/\/ci.example\/1"},)"
                              R"({"name":"e2e","status":"QUEUED"}],"mergeable":"MERGEABLE"})"));
    const auto again = PullRequest::fromJson(full);
    ASSERT_TRUE(again);
    // The expected value is the original with the unwritten members cleared. A new member that is
    // kept out of the JSON needs a reset here too.
    PullRequest expected = pr;
    expected.unresolvedCommentCount.reset();
    expected.commitStatusState.reset();
    expected.reviewDecision.reset();
    EXPECT_EQ(*again, expected);
}

TEST(PullRequestTest, DecodesGhOutputAndRejectsBadRecords)
{
    // Null reads as absent for optional members, and a member the model does not know, such as
    // headRefName, is skipped without an error.
    const auto pr = PullRequest::fromJson(
        R"({"number":7,"title":"T","state":"MERGED","url":"u","isDraft":null,"statusCheckRollup":null,)"
        R"("mergeable":"UNKNOWN","reviewDecision":"APPROVED","headRefName":"feature"})");
    ASSERT_TRUE(pr);
    EXPECT_FALSE(pr->isDraft);
    EXPECT_FALSE(pr->statusCheckRollup);
    EXPECT_EQ(pr->mergeable, QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(pr->reviewDecision); // the application's own member is never read

    struct Case {
        const char* json;
        DecodeError::Kind kind;
        const char* path;
    };
    // A number given as a string has the wrong type, but 7.5 is a number that is no integer, hence
    // DataCorrupted. An optional member may be missing or null, yet one of the wrong type fails
    // the whole record. Errors inside the rollup carry the index of the check, as in
    // statusCheckRollup[0].status.
    const Case cases[] = {
        {R"({"title":"T","state":"OPEN","url":"u"})", DecodeError::Kind::KeyNotFound, "number"},
        {R"({"number":"7","title":"T","state":"OPEN","url":"u"})", DecodeError::Kind::TypeMismatch, "number"},
        {R"({"number":7.5,"title":"T","state":"OPEN","url":"u"})", DecodeError::Kind::DataCorrupted, "number"},
        {R"({"number":7,"title":"T","state":"OPEN"})", DecodeError::Kind::KeyNotFound, "url"},
        {R"({"number":7,"title":"T","state":"OPEN","url":"u","isDraft":"no"})", DecodeError::Kind::TypeMismatch,
         "isDraft"},
        {R"({"number":7,"title":"T","state":"OPEN","url":"u","statusCheckRollup":[{"name":"ci"}]})",
         DecodeError::Kind::KeyNotFound, "statusCheckRollup[0].status"},
        {R"({"number":7,"title":"T","state":"OPEN","url":"u","statusCheckRollup":[{"name":"ci","status":"Q","conclusion":1}]})",
         DecodeError::Kind::TypeMismatch, "statusCheckRollup[0].conclusion"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the kind and path come from this record alone.
        DecodeError error;
        EXPECT_FALSE(PullRequest::fromJson(c.json, &error)) << c.json;
        EXPECT_EQ(error.kind, c.kind) << c.json;
        EXPECT_EQ(error.path.toStdString(), c.path) << c.json;
    }
}

} // namespace
} // namespace zenquil
