#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <exception>

namespace zenquil {

// Why the bridge's environment was refused. Compared by kind; the description is the one
// user-facing sentence.
class MCPBridgeConfigurationError final : public std::exception {
public:
    enum class Kind {
        MissingEndpoint, // "The Agent Control endpoint is missing."
        InvalidEndpoint, // "The Agent Control endpoint is invalid."
        MissingToken,    // "The Agent Control credential is missing."
        InvalidToken,    // "The Agent Control credential is invalid."
    };

    MCPBridgeConfigurationError(Kind kind); // NOLINT: an error is its kind

    Kind kind() const { return kind_; }
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

    bool operator==(const MCPBridgeConfigurationError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
    QByteArray what_;
};

inline size_t qHash(const MCPBridgeConfigurationError& error, size_t seed = 0) noexcept
{
    return ::qHash(int(error.kind()), seed);
}

} // namespace zenquil
