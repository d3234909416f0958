#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace zenquil {

// The failures an MCP transport reports: an internal error with a detail text, a closed
// connection, or a transport error wrapping another error's description.
class MCPTransportError : public std::exception {
public:
    enum class Kind { Internal, ConnectionClosed, Transport };

    static MCPTransportError internal(QString detail);
    static MCPTransportError connectionClosed();
    // Wraps a failed system call.
    static MCPTransportError transport(int errorNumber);
    // Wraps any other failure, by its description.
    static MCPTransportError transport(QString wrappedDescription);

    Kind kind() const { return kind_; }
    // The internal error's detail, or the wrapped error's description.
    const QString& detail() const { return detail_; }
    std::optional<int> errorNumber() const { return errorNumber_; }
    // "Internal error: <detail>", "Connection closed", "Transport error: <wrapped>".
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    MCPTransportError(Kind kind, QString detail, std::optional<int> errorNumber);

    Kind kind_;
    QString detail_;
    std::optional<int> errorNumber_;
    QByteArray what_;
};

} // namespace zenquil
