#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zenquil {

// A call's arguments did not fit the tool's record. Not an MCP error: the router answers it
// as an internal error carrying the description.
class AgentControlArgumentError final : public std::exception {
public:
    explicit AgentControlArgumentError(QString description)
        : description_(std::move(description))
        , what_(description_.toUtf8())
    {
    }

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString description_;
    QByteArray what_;
};

} // namespace zenquil
