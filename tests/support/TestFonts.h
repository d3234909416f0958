#pragma once

namespace zenquil::testing {

// The fonts every test that draws or measures text gets, whatever else the machine has: the
// DejaVu faces of fonts-dejavu-core (scripts/install-deps.sh installs it), and nothing more,
// so neither a desktop's many fonts nor a fresh machine's few change a family, a fallback or a
// glyph's ink. The desktop's generic families ("monospace", "Sans Serif") name them.
class TestFonts {
public:
    TestFonts() = delete;

    static constexpr const char* kDirectory = "/usr/share/fonts/truetype/dejavu";
    static constexpr const char* kMonospaced = "DejaVu Sans Mono";
    static constexpr const char* kProportional = "DejaVu Sans";

    // Before the application object exists, after initializeTestProcess(): the process's font
    // configuration (inherited by the programs it starts) knows only these fonts. Exits the
    // process when a font file is missing.
    static void install();
    // Once the application object exists: exits the process unless the desktop's fonts resolve
    // to these, so no test runs on another font.
    static void verify();
};

} // namespace zenquil::testing
