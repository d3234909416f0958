#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <sys/types.h>

namespace zenquil {

// Writes files that the application owns: whole and atomic (a temporary file in the same
// folder, fsync, rename), mode 0600 whatever the umask, missing folders created 0700.
// Secrets in settings, profiles and sessions are never readable by other local users.
class PrivateFile {
public:
    struct Options {
        mode_t mode = 0600;
        // For files we only edit (another tool's config): keep the mode the file has.
        bool keepExistingMode = false;
    };

    static bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
    static bool write(const QString& path, const QByteArray& data, const Options& options, QString* error = nullptr);

    // Appends bytes in one write (O_APPEND, never following a link), creating the file 0600
    // and its folders 0700 when missing. For JSON-lines logs: pass one whole line.
    static bool append(const QString& path, const QByteArray& bytes, QString* error = nullptr);

    // Creates the folder and any missing parents with mode 0700. Existing folders keep their mode.
    static bool ensureDirectory(const QString& path, QString* error = nullptr);
    // As ensureDirectory, and also narrows the folder itself to 0700 when it is ours.
    static bool ensurePrivateDirectory(const QString& path, QString* error = nullptr);

    // A whole file read with a size bound. Missing means nothing is there (ENOENT); Failed
    // means something is there that could not be read: a permission or I/O error, not a
    // regular file, or more than the bound.
    struct ReadResult {
        enum class Status { Read, Missing, Failed };
        Status status = Status::Missing;
        QByteArray bytes;
        QString error;
    };
    // Never reads more than maxBytes + 1 bytes, and checks the size of the opened file before
    // reading, so a huge file costs neither time nor memory. Opened as AgentFileOpen opens:
    // a FIFO or a device at the path is refused without effect.
    static ReadResult readBounded(const QString& path, qint64 maxBytes);

    // Whether a name is one of write()'s temporary files: ".<name>.XXXXXX".
    static bool isTemporaryFileName(const QByteArray& name);
    // Removes write()'s temporary files left in `folder` (and its subfolders, `depth` levels
    // down) by writes that were killed: regular files of ours, last changed before `olderThan`.
    // Never follows a link. Returns how many were removed.
    static int removeStaleTemporaryFiles(const QString& folder, std::chrono::system_clock::time_point olderThan,
                                         int depth = 0);

    // English text for an errno value, independent of the user's locale.
    static QString errorText(int errnoValue);
};

} // namespace zenquil
