#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace zenquil {

// The password of one OpenCode pane's HTTP server. Loopback ports are open to every local
// user, so each launch gets a fresh secret that only the pane's process and its status client
// know. It is held in memory only: never stored, recorded or shown.
class OpenCodeServerPassword {
public:
    OpenCodeServerPassword() = delete;

    static constexpr const char* kVariableName = "OPENCODE_SERVER_PASSWORD";

    // 32 random bytes as URL-safe base64 without padding (43 characters).
    static QString generate();

    // The pane's own password when its extra variables set a non-blank one; the launch then
    // adds none of its own.
    static std::optional<QString> fromVariables(const QMap<QString, QString>& variables);
};

} // namespace zenquil
