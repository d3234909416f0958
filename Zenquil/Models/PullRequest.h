#pragma once

#include "Models/StatusCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// The one-word summary of a pull request's checks.
enum class BuildStatus { Success, Pending, Failure, Cancelled, Unknown };

// The open, merged or closed pull request of a pane's branch, as gh reports it.
struct PullRequest {
    // The colour of the state circle; the views turn it into a palette colour.
    enum class CircleColor { Purple, Gray, Red, Green, Yellow, Secondary };

    qint64 number = 0; // also its identity
    QString title;
    QString state; // "OPEN", "MERGED", "CLOSED" in any letter case
    QString url;
    std::optional<bool> isDraft;
    std::optional<QList<StatusCheck>> statusCheckRollup;
    // unresolvedCommentCount, commitStatusState and reviewDecision are the application's
    // own: never written, and absent after decoding.
    std::optional<qint64> unresolvedCommentCount;
    std::optional<QString> commitStatusState; // "SUCCESS", "FAILURE", "ERROR", "PENDING"
    std::optional<QString> mergeable;         // "CONFLICTING" marks a merge conflict
    std::optional<QString> reviewDecision;    // "APPROVED", "CHANGES_REQUESTED", "REVIEW_REQUIRED"

    bool operator==(const PullRequest&) const = default;

    BuildStatus buildStatus() const;
    // Checks with a failing conclusion, in their order; cancelled ones are not failing.
    QList<StatusCheck> failingChecks() const;
    // "draft", or the state in lower case.
    QString displayState() const;
    // An icon name of the registry.
    QString stateIconName() const;
    std::optional<QString> reviewStateLabel() const;
    CircleColor circleColor() const;

    static std::optional<PullRequest> fromJson(JsonDecoder& d);
    static std::optional<PullRequest> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    // "number", "title", "state", "url", then the present ones of "isDraft",
    // "statusCheckRollup", "mergeable".
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
