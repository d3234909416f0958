#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace zenquil {

// Plain decimal integers in machine text (headers, query items, tool output).
class DecimalInteger {
public:
    // An optional "+" or "-", then one or more ASCII digits, inside 64 bits; nothing else
    // (no spaces, no other digits, no overflow).
    static std::optional<qint64> parse(QStringView text);
};

} // namespace zenquil
