#pragma once

#include <QString>

namespace zenquil {

// Keeps a file that this run could not read (an I/O or permission error, too large, or not
// decodable) from being overwritten: before the run first writes it, the file is moved aside
// to "<path>.rejected", replacing an older copy. One warning naming the file and the reason is
// logged per file per run. Serves the settings files and the session file alike. Keyed by
// full path. Thread-safe.
class RejectedFileCopy {
public:
    RejectedFileCopy() = delete;

    static constexpr const char* suffix = ".rejected";

    // Remembers that the file at `path` must be moved aside before it is next written; warns once.
    static void markRejected(const QString& path, const QString& fileName, const QString& reason);
    // Call before every write of `path`. Moves a marked file aside (once per marking) and says
    // whether the write may go ahead: false while a marked file is still in place because it
    // could not be moved, which is logged once per file per run.
    static bool moveAsideBeforeWrite(const QString& path, const QString& fileName);
    // Whether the file is still to be moved aside.
    static bool isPending(const QString& path);
    static void resetForTesting();
};

} // namespace zenquil
