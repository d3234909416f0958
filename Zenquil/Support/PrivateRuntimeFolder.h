#pragma once

#include <QString>

namespace zenquil {

// The private folder for per-pane scripts and settings that agents execute or read:
// "$XDG_RUNTIME_DIR/zenquil/" when that folder is usable, else a checked mkdtemp folder.
// Never a guessable path in a shared /tmp. The folder is ours, a real directory, mode 0700.
class PrivateRuntimeFolder {
public:
    // The folder with a trailing "/", or empty when none could be made. Cached per process.
    static QString path();
    // Forgets the cached folder (tests change XDG_RUNTIME_DIR between cases).
    static void resetForTesting();
};

} // namespace zenquil
