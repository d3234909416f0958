#pragma once

#include "Models/PullRequest.h"
#include "Platform/Tracing/SpanHandle.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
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

    // One pane's standing request for the pull request of its folder's current branch.
    struct Subscription {
        QUuid paneID;
        QString workingDirectory;
        bool isActive = true;
        QString paneName;
        QUuid tabID;
        QString tabName;
    };
    // Called on the GUI thread with what a poll found for the branch, or with nothing.
    using PRDataHandler = std::function<void(const std::optional<PullRequest>&)>;

    virtual ~PullRequestTracker() = default;

    // Registers the pane (a second registration of the same pane replaces the first) and
    // keeps polling while any registration is left.
    virtual void subscribe(const Subscription& subscription, PRDataHandler onPRData) = 0;
    // After this the pane's handler is never called again; an unknown pane is ignored.
    virtual void unsubscribe(const QUuid& paneID) = 0;

    // The checked-out branch of a folder; nothing for a detached HEAD, empty or non-UTF-8
    // output, or git that cannot be started.
    virtual QCoro::Task<std::optional<QString>> fetchBranch(QString workingDirectory) = 0;
    // One batched query for every usable branch: the pull request found for each pane, its
    // state in lower case. Any failure gives an empty answer.
    virtual QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(
        QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent) = 0;
};

} // namespace zenquil
