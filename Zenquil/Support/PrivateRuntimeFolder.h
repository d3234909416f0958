#pragma once

#include <QString>

namespace zenquil {

// The private folder for the single-instance socket and for per-pane scripts, settings and
// plugin folders that agents execute or read: "$XDG_RUNTIME_DIR/zenquil/" when that folder is
// usable, else a checked mkdtemp folder made once per run and removed at exit. Never a
// guessable path in a shared /tmp. Everything that needs the folder asks here, so one rule
// decides for all: the folder must be a real directory (no link) that we own, whose path holds
// no single quote, and is set to mode 0700 when it has another mode; anything else is refused.
// The fallback is made in $TMPDIR when that is usable, else in /tmp.
class PrivateRuntimeFolder {
public:
    // The folder with a trailing "/", created when missing; empty when none could be made.
    // Cached per process.
    static QString path();
    // The usual folder with a trailing "/" when it exists and passes the same checks, without
    // creating or changing anything (a launch that only hands over to a running instance).
    // Empty when there is none; never the per-run fallback of another process.
    static QString lookUp();
    // Whether path() had to make the per-run fallback folder.
    static bool isFallback();
    // Removes the fallback folder this run made, with everything in it and without following
    // a link; the usual folder is left alone. Afterwards path() is empty. Called at exit.
    static void removeFallback();
    // Forgets the cached folder (tests change XDG_RUNTIME_DIR between cases).
    static void resetForTesting();
};

} // namespace zenquil
