#pragma once

#include <QString>

namespace zenquil {

// The form of an OpenCode session id: "ses_" and ASCII letters and digits, at most
// `maxLength` characters in all. OpenCode makes "ses_" + 12 hex digits + 14 base62 ones; a
// stored or reported id in any other form could reach its command line as an option.
class OpenCodeSessionID {
public:
    OpenCodeSessionID() = delete;

    static constexpr qsizetype maxLength = 64;

    static bool isValid(const QString& id);
};

} // namespace zenquil
