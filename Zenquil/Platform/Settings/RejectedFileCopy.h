#pragma once

#include <QString>

namespace zenquil {

// Keeps a file that this run could not read aside before the run first overwrites it, so a
// bad file is never silently replaced: the copy is "<path>.rejected" (mode 0600, replacing an
// older copy) and one warning is logged per file. Keyed by full path. Thread-safe.
class RejectedFileCopy {
public:
    RejectedFileCopy() = delete;

    // Remembers that the file at `path` must be copied before it is next written; warns once.
    static void markRejected(const QString& path, const QString& fileName, const QString& reason);
    // Makes the copy when the file was marked and is still there; once per marking.
    static void keepCopyBeforeWrite(const QString& path, const QString& fileName);
    // Whether a copy is still owed for `path`.
    static bool isPending(const QString& path);
    static void resetForTesting();
};

} // namespace zenquil
