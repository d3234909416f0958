#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zenquil {

// git could not be started at all (no program at the path, the working folder is missing).
// The description is the system's own message.
class GitLaunchError : public std::exception {
public:
    explicit GitLaunchError(QString message)
        : message_(std::move(message))
        , what_(message_.toStdString())
    {
    }

    const QString& description() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }
    bool operator==(const GitLaunchError& other) const { return message_ == other.message_; }

private:
    QString message_;
    std::string what_;
};

} // namespace zenquil
