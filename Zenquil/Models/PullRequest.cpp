/*
 * Derives what the views show about a pull request from its raw fields, and converts the record to
 * and from JSON. The check list is reduced to one BuildStatus, with the combined commit status as
 * a fallback, and circleColor() builds on that result. The words of checks, state and mergeability
 * are compared without regard to letter case. The same conclusion test serves buildStatus() and
 * failingChecks(), so the two agree on what failing means.
 */
#include "Models/PullRequest.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <algorithm>

namespace zenquil {

namespace {

// Expects text already in upper case, as do the two tests below. "CANCELLED" is left out because
// buildStatus() gives it a result of its own.
bool isFailingConclusion(const QString& upper)
{
    return upper == u"FAILURE" || upper == u"TIMED_OUT" || upper == u"STARTUP_FAILURE"
        || upper == u"ACTION_REQUIRED";
}

bool isRunningStatus(const QString& upper)
{
    return upper == u"IN_PROGRESS" || upper == u"QUEUED" || upper == u"WAITING" || upper == u"REQUESTED"
        || upper == u"PENDING";
}

// Neutral and skipped checks count as passed, so one skipped job does not keep a pull request from
// Success.
bool isPassingConclusion(const QString& upper)
{
    return upper == u"SUCCESS" || upper == u"NEUTRAL" || upper == u"SKIPPED";
}

// A check without a conclusion counts as having the empty one.
QString conclusionOf(const StatusCheck& check)
{
    return check.conclusion.value_or(QString()).toUpper();
}

} // namespace

// The order of the tests is the order of precedence: failure, cancelled, running, then success.
// With one "FAILURE" and one "IN_PROGRESS" check the result is Failure, without waiting for the
// second.
BuildStatus PullRequest::buildStatus() const
{
    // The empty list has to be kept out here: std::all_of is true for an empty range, so no checks
    // at all would otherwise read as Success.
    if (statusCheckRollup && !statusCheckRollup->isEmpty()) {
        const QList<StatusCheck>& checks = *statusCheckRollup;
        const auto any = [&checks](auto pred) { return std::any_of(checks.begin(), checks.end(), pred); };
        if (any([](const StatusCheck& c) { return isFailingConclusion(conclusionOf(c)); }))
            return BuildStatus::Failure;
        if (any([](const StatusCheck& c) { return conclusionOf(c) == u"CANCELLED"; }))
            return BuildStatus::Cancelled;
        // This looks at the status, not the conclusion, since a check that is still running may
        // have no conclusion yet.
        if (any([](const StatusCheck& c) { return isRunningStatus(c.status.toUpper()); }))
            return BuildStatus::Pending;
        // A single check with a missing or unlisted conclusion makes this false. Control then
        // leaves the block, and the combined commit status below decides.
        if (std::all_of(checks.begin(), checks.end(),
                        [](const StatusCheck& c) { return isPassingConclusion(conclusionOf(c)); }))
            return BuildStatus::Success;
    }
    if (!commitStatusState)
        return BuildStatus::Unknown;
    const QString combined = commitStatusState->toUpper();
    if (combined == u"SUCCESS")
        return BuildStatus::Success;
    if (combined == u"FAILURE" || combined == u"ERROR")
        return BuildStatus::Failure;
    if (combined == u"PENDING")
        return BuildStatus::Pending;
    return BuildStatus::Unknown;
}

QList<StatusCheck> PullRequest::failingChecks() const
{
    QList<StatusCheck> failing;
    if (!statusCheckRollup)
        return failing;
    // Only the conclusion counts, so a check that is still running is not listed.
    for (const StatusCheck& c : *statusCheckRollup) {
        if (isFailingConclusion(conclusionOf(c)))
            failing.append(c);
    }
    return failing;
}

QString PullRequest::displayState() const
{
    if (isDraft.value_or(false))
        return QStringLiteral("draft");
    return state.toLower();
}

// The draft flag is tested before the state, so a draft gets the pencil whatever its state. A
// state other than merged or closed gets the pull icon.
QString PullRequest::stateIconName() const
{
    if (isDraft.value_or(false))
        return QStringLiteral("pencil.line");
    const QString lower = state.toLower();
    if (lower == u"merged")
        return QStringLiteral("arrow.triangle.merge");
    if (lower == u"closed")
        return QStringLiteral("xmark.circle");
    return QStringLiteral("arrow.triangle.pull");
}

// A draft hides the review decision. An absent or unlisted decision gives no label at all.
std::optional<QString> PullRequest::reviewStateLabel() const
{
    if (isDraft.value_or(false))
        return QStringLiteral("draft");
    if (!reviewDecision)
        return std::nullopt;
    // Compared exactly as stored: gh reports these words in upper case.
    if (*reviewDecision == u"APPROVED")
        return QStringLiteral("approved");
    if (*reviewDecision == u"CHANGES_REQUESTED")
        return QStringLiteral("changes requested");
    if (*reviewDecision == u"REVIEW_REQUIRED")
        return QStringLiteral("pending");
    return std::nullopt;
}

// State comes first, then conflicts, then checks: a merged pull request is purple even if its
// checks failed, and an open one with a conflict is red even if they all passed. The draft flag
// plays no part.
PullRequest::CircleColor PullRequest::circleColor() const
{
    const QString lower = state.toLower();
    if (lower == u"merged")
        return CircleColor::Purple;
    if (lower == u"closed")
        return CircleColor::Gray;
    if (mergeable && mergeable->toUpper() == u"CONFLICTING")
        return CircleColor::Red;
    switch (buildStatus()) {
    case BuildStatus::Success: return CircleColor::Green;
    case BuildStatus::Pending: return CircleColor::Yellow;
    case BuildStatus::Failure: return CircleColor::Red;
    case BuildStatus::Cancelled: return CircleColor::Gray;
    case BuildStatus::Unknown: return CircleColor::Secondary;
    }
    // Each enumerator returns above; this gives the function a result for a value outside the
    // enumeration.
    return CircleColor::Secondary;
}

std::optional<PullRequest> PullRequest::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    PullRequest pr;
    pr.number = d.requireInt(u"number");
    pr.title = d.requireString(u"title");
    pr.state = d.requireString(u"state");
    pr.url = d.requireString(u"url");
    pr.isDraft = d.optionalBool(u"isDraft");
    // A list that is present but empty stays present, so writeJson() writes the key again as an
    // empty array.
    if (auto elements = d.optionalElements(u"statusCheckRollup")) {
        QList<StatusCheck> checks;
        for (JsonDecoder& element : *elements) {
            if (auto check = StatusCheck::fromJson(element))
                checks.append(std::move(*check));
        }
        pr.statusCheckRollup = std::move(checks);
    }
    pr.mergeable = d.optionalString(u"mergeable");
    if (d.failed())
        return std::nullopt;
    return pr;
}

std::optional<PullRequest> PullRequest::fromJson(const QByteArray& text, DecodeError* error)
{
    // The template calls back into the JsonDecoder overload above and reports a failure through
    // error.
    return decodeRecordDocument<PullRequest>(text, error);
}

void PullRequest::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("number", number);
    w.field("title", title);
    w.field("state", state);
    w.field("url", url);
    w.optionalField("isDraft", isDraft);
    if (statusCheckRollup) {
        w.key("statusCheckRollup");
        w.beginArray();
        for (const StatusCheck& c : *statusCheckRollup)
            c.writeJson(w);
        w.endArray();
    }
    w.optionalField("mergeable", mergeable);
    w.endObject();
}

QByteArray PullRequest::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
