#pragma once

#include <QByteArray>
#include <QString>

class QScreen;

namespace zenquil::testing {

// The offscreen platform's screens for the geometry tests: Qt's own default first (the
// primary), then the screens they show windows on, far apart so no window strays onto another.
// The platform reads them once, when the application starts, and a screen at 200 % changes
// what every other test sees (the application's pixel ratio): so they exist only in a test
// process of their own, which a geometry test starts for itself.
class OffscreenScreens {
public:
    // 800 × 500 at scale 1: smaller than the 900 × 600 the main window asks for.
    static constexpr char kSmall[] = "small";
    // 1920 × 1080 at scale 1.
    static constexpr char kFullHD[] = "full-hd";
    // 1920 × 1080 at 200 %, 960 × 540 logical, as Qt scales it on X11 (a 192 dpi screen).
    static constexpr char kScale2[] = "scale-2";
    // A 1920 × 1080 output at scale 2 as Wayland reports it: 960 × 540 logical, buffer scale 2.
    static constexpr char kWaylandScale2[] = "wayland-scale-2";

    // In a process asked to have them (ZENQUIL_TEST_SCREENS=1): writes the configuration into
    // `folder` and gives the platform name that reads it. Empty otherwise, and on any other
    // platform than offscreen.
    static QByteArray platformFor(const QString& folder);
    // False where the screens exist: the calling test goes on here. Elsewhere it runs the
    // calling test again in a process with the screens, expects it to pass, and gives true.
    static bool ranInAProcessWithThem();
    // The configured screen of that name; null when it does not exist.
    static QScreen* screen(const char* name);
};

} // namespace zenquil::testing
