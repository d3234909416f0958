#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

namespace zenquil {

// git ended with a non-zero status (a signal-killed git reports the signal number). Its
// description is what the user sees when a worktree cannot be made or removed.
class GitCommandError : public std::exception {
public:
    GitCommandError(QStringList arguments, qint32 exitCode, QString standardError);

    // The arguments given to git, without the program.
    const QStringList& arguments() const { return arguments_; }
    qint32 exitCode() const { return exitCode_; }
    // Everything git wrote to standard error; empty when it was not valid UTF-8.
    const QString& standardError() const { return standardError_; }

    // The trimmed standard error, else "git exited with status <n>: git <arguments>".
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const GitCommandError& other) const
    {
        return arguments_ == other.arguments_ && exitCode_ == other.exitCode_ && standardError_ == other.standardError_;
    }

private:
    QStringList arguments_;
    qint32 exitCode_;
    QString standardError_;
    std::string what_;
};

} // namespace zenquil
