#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zenquil {

// A failure of the Agent Control service itself, with its domain, code and message.
class AgentControlServiceError final : public std::exception {
public:
    static constexpr const char* kDomain = "AgentControlService";

    // Code 1: a credential was asked for while the server is not ready.
    static AgentControlServiceError unavailable()
    {
        return AgentControlServiceError(1, QStringLiteral("Zenquil control server is unavailable."));
    }

    AgentControlServiceError(int code, QString message)
        : code_(code)
        , message_(std::move(message))
        , what_(message_.toUtf8())
    {
    }

    QString domain() const { return QString::fromLatin1(kDomain); }
    int code() const { return code_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    int code_;
    QString message_;
    QByteArray what_;
};

} // namespace zenquil
