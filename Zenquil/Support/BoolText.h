#pragma once

#include <QString>

namespace zenquil {

// A flag as span attributes and logs write it: "true" or "false".
class BoolText {
public:
    static QString of(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
};

} // namespace zenquil
