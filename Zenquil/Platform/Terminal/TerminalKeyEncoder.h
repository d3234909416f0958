#pragma once

#include "Platform/Terminal/TerminalInputModes.h"
#include "Platform/Terminal/TerminalKey.h"
#include "Platform/Terminal/TerminalModifiers.h"

#include <QByteArray>
#include <QStringView>

namespace zenquil {

// The bytes a program reads for a key, a typed character, a paste or a wheel step, given the
// input modes it asked for. Keys with modifiers follow xterm ("CSI 1 ; m A", "CSI n ; m ~");
// what xterm has no sequence for goes as "CSI code ; m u". The bytes are those the terminal
// has always sent, kept so through a golden table; where they part from xterm's description
// the table's notes say so. The keyboard-enhancement flags change only Alt with a character;
// a program that set them gets Shift-Return from the key handling.
class TerminalKeyEncoder {
public:
    static QByteArray key(TerminalKey key, TerminalModifiers modifiers, const TerminalInputModes& modes);
    // A character as typed: Ctrl turns letters and a few symbols into their control
    // character, Alt puts ESC before the character's UTF-8, Shift is already in the character
    // (but for space). Under the keyboard-enhancement flags that tell Alt apart (disambiguate
    // or all keys as escape codes), Alt with a character goes as "CSI code ; m u".
    static QByteArray character(char32_t character, TerminalModifiers modifiers, const TerminalInputModes& modes,
                                unsigned keyboardFlags = 0);
    // Text as one paste: bracketed when the program asked for it, line breaks sent as CR, and
    // every end-of-paste marker inside the text removed, also those that removing one makes,
    // so the text cannot end the bracket early. Linear in the text's length.
    static QByteArray paste(QStringView text, const TerminalInputModes& modes);

    // A wheel step (button 4 up, 5 down) at a screen cell, counted from 0, as a mouse report;
    // empty while the program asked for none. Under the any-event protocol a step away from
    // the cell of the last one is preceded by a motion report to its cell. Negative cells
    // count as 0; the caller keeps cells on the screen.
    QByteArray wheel(int row, int column, bool up, TerminalModifiers modifiers, const TerminalInputModes& modes);

private:
    // Where the program was last told the pointer is.
    int pointerRow_ = 0;
    int pointerColumn_ = 0;
};

} // namespace zenquil
