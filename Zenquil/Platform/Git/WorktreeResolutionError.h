#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace zenquil {

// Why a typed branch, ref or worktree name gave no checkout, or why a folder is not removed as
// a managed worktree. Each case has one sentence for the user.
class WorktreeResolutionError : public std::exception {
public:
    enum class Kind {
        InvalidWorktreeDirectory,     // path
        PathExistsButNotWorktree,     // path
        RefNotFound,                  // ref
        InvalidDerivedName,           // name
        EmptyRef,                     // none
        WorktreeBranchMismatch,       // path, existing branch (absent: detached), requested branch
        WorktreeOutsideManagedFolder, // path
    };

    static WorktreeResolutionError invalidWorktreeDirectory(const QString& path);
    static WorktreeResolutionError pathExistsButNotWorktree(const QString& path);
    static WorktreeResolutionError refNotFound(const QString& ref);
    static WorktreeResolutionError invalidDerivedName(const QString& name);
    static WorktreeResolutionError emptyRef();
    // The folder already holds another branch, or a detached checkout.
    static WorktreeResolutionError worktreeBranchMismatch(const QString& path,
                                                          const std::optional<QString>& existingBranch,
                                                          const QString& requestedBranch);
    // A removal was asked for a folder that is not one folder below ".zenquil/worktrees".
    static WorktreeResolutionError worktreeOutsideManagedFolder(const QString& path);

    Kind kind() const { return kind_; }
    // The path, ref or name the case carries; empty for emptyRef.
    const QString& value() const { return value_; }
    const std::optional<QString>& existingBranch() const { return existingBranch_; }
    const QString& requestedBranch() const { return requestedBranch_; }

    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const WorktreeResolutionError& other) const
    {
        return kind_ == other.kind_ && value_ == other.value_ && existingBranch_ == other.existingBranch_
            && requestedBranch_ == other.requestedBranch_;
    }

private:
    WorktreeResolutionError(Kind kind, QString value, std::optional<QString> existingBranch = std::nullopt,
                            QString requestedBranch = {});

    Kind kind_;
    QString value_;
    std::optional<QString> existingBranch_;
    QString requestedBranch_;
    std::string what_;
};

} // namespace zenquil
