#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <string>

namespace zenquil {

// git ran past its time-out and was stopped.
class GitTimeoutError : public std::exception {
public:
    GitTimeoutError(QStringList arguments, std::chrono::milliseconds timeout);

    const QStringList& arguments() const { return arguments_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // "git did not finish within <seconds> s: git <arguments>".
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }
    bool operator==(const GitTimeoutError& other) const
    {
        return arguments_ == other.arguments_ && timeout_ == other.timeout_;
    }

private:
    QStringList arguments_;
    std::chrono::milliseconds timeout_;
    std::string what_;
};

} // namespace zenquil
