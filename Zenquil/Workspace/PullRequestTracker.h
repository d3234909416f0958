#pragma once

#include "Models/PullRequest.h"
#include "Platform/Tracing/SpanHandle.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

namespace zenquil {

// The pull-request tracker as the workspace and the session restore reach it. Nothing here
// fails toward the caller. GUI thread.
class PullRequestTracker {
public:
    // One pane's branch with its repository.
    struct BranchInfo {
        QUuid paneID;
        QString owner;
        QString repo;
        QString branch;
        QString paneName;
        QUuid tabID;
        QString tabName;

        bool operator==(const BranchInfo&) const = default;
    };

    virtual ~PullRequestTracker() = default;

    // The checked-out branch of a folder; nothing for a detached HEAD, empty or non-UTF-8
    // output, or git that cannot be started.
    virtual QCoro::Task<std::optional<QString>> fetchBranch(QString workingDirectory) = 0;
    // One batched query for every usable branch: the pull request found for each pane, its
    // state in lower case. Any failure gives an empty answer.
    virtual QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(
        QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent) = 0;
};

} // namespace zenquil
