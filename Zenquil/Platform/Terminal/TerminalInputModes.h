#pragma once

namespace zenquil {

// What the program asked for that changes the bytes its keys, pastes and wheel steps arrive
// as. The screen state owns it and keeps it up to date; TerminalKeyEncoder reads it.
struct TerminalInputModes {
    // Which mouse events the program wants reported ("CSI ? n h"). The wheel is reported in
    // all but None.
    enum class MouseProtocol {
        None,
        X10,   // 9: presses only, without modifiers
        Click, // 1000: presses and releases
        Drag,  // 1002: and motion with a button held
        Move,  // 1003: and all motion
    };
    // How a report is written ("CSI ? n h"). One is in force: setting one replaces the
    // other, resetting any of them goes back to Default.
    enum class MouseEncoding {
        Default, // CSI M and three bytes, each value plus 32
        Utf8,    // 1005: the same values as UTF-8 characters
        Sgr,     // 1006: CSI < button ; column ; row M, in decimal
        Urxvt,   // 1015: CSI button ; column ; row M, in decimal
    };

    bool cursorKeysApplication = false; // DECCKM, "CSI ? 1 h": cursor keys as SS3 A
    bool keypadApplication = false;     // DECKPAM "ESC =" (DECKPNM "ESC >" resets it)
    bool newLine = false;               // LNM, "CSI 20 h": Return sends CR LF
    bool eightBitControls = false;      // S8C1T "ESC SP G" (S7C1T "ESC SP F" resets it)
    bool bracketedPaste = false;        // "CSI ? 2004 h"
    MouseProtocol mouseProtocol = MouseProtocol::None;
    MouseEncoding mouseEncoding = MouseEncoding::Default;

    bool operator==(const TerminalInputModes&) const = default;
};

} // namespace zenquil
