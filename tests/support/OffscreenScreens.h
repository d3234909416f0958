#pragma once

#include <QByteArray>
#include <QString>

class QScreen;

namespace zenquil::testing {

// The offscreen platform's screens in the widget tests: Qt's own default first (the primary,
// which most tests use), then the screens the geometry tests show windows on, far apart so no
// window strays onto another. The platform reads them once, when the application starts.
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

    // Writes the configuration into `folder` and gives the platform name that reads it; empty
    // when the tests run on another platform than offscreen.
    static QByteArray platformFor(const QString& folder);
    // The configured screen of that name; null when it does not exist.
    static QScreen* screen(const char* name);
};

} // namespace zenquil::testing
