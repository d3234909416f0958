#pragma once

namespace zenquil {

// How the window's drawings reach an X server. Qt's shared-memory images make it ask the
// server for a round trip before it draws again over pixels it sent, which a key's echo does
// every time (the cursor's cell): through the socket a cell's drawing needs none. Qt reads
// its choice from the environment while the application object connects; elsewhere than
// X11 the variable means nothing.
class X11BackingStoreChoice {
public:
    static constexpr const char* kVariable = "QT_XCB_NO_MITSHM";

    // Before the QGuiApplication: images through the socket, unless the variable is set
    // already, either way, by whoever started us. True when it was set here.
    static bool chooseBeforeApplication();
    // Once the application object exists: the variable set here goes again, so no pane's
    // program inherits it.
    static void settleAfterApplication(bool setHere);
};

} // namespace zenquil
