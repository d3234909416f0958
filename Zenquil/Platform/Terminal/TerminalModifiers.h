#pragma once

#include <QFlags>

namespace zenquil {

// The modifiers held with a key, a character or a wheel step. The values are the bits of
// xterm's modifier parameter less one ("CSI 1 ; 1 + bits X").
enum class TerminalModifier : unsigned {
    None = 0,
    Shift = 1,
    Alt = 2,
    Ctrl = 4,
};
Q_DECLARE_FLAGS(TerminalModifiers, TerminalModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(TerminalModifiers)

} // namespace zenquil
