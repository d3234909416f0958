#pragma once

#include <QString>

namespace zenquil {

// Orders texts by Unicode scalar values after canonical composition (NFC). Plain QString
// comparison works on UTF-16 units and puts supplementary characters before U+E000..U+FFFF.
class UnicodeScalarOrder {
public:
    // Negative, zero or positive. Texts equal after normalisation compare by their raw
    // scalar values, so the order is total and deterministic.
    static int compare(const QString& a, const QString& b);
    static bool less(const QString& a, const QString& b) { return compare(a, b) < 0; }
};

} // namespace zenquil
