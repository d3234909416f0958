#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// How trace and invariant files are read back: only regular files that are no links, opened
// without blocking, so a FIFO or device that carries a log's name cannot stall the caller; at
// most the newest kMaxReadBytes, from the first whole line within them.
class TraceFileReader {
public:
    TraceFileReader() = delete;

    static constexpr qint64 kMaxReadBytes = 8388608;
    // The first line is read from the file's start even when the rest is cut (the metadata line).
    static constexpr qint64 kFirstLineBytes = 4096;

    struct Contents {
        // The file's first line without its break, read from its start; empty when it is longer
    // than kFirstLineBytes.
        QByteArray firstLine;
        // The newest bytes, all of the file when it fits, else starting after the first line
        // break within the newest maxBytes.
        QByteArray newest;
        // The file was longer than maxBytes: older lines are not in newest.
        bool truncated = false;
        qint64 bytesRead = 0;
    };

    struct Lines {
        QStringList lines;
        // Lines that are not UTF-8, left out of lines.
        qint64 damaged = 0;
    };

    // Nothing when the file cannot be opened, is no regular file or a read fails.
    static std::optional<Contents> read(const QString& path, qint64 maxBytes = kMaxReadBytes);
    // The lines of bytes split at line feeds, a CR LF ending taken as one; empty lines are
    // dropped, nothing is trimmed.
    static Lines lines(QByteArrayView bytes);
    // Strict UTF-8: invalid or cut-off sequences give nothing.
    static std::optional<QString> decodeUtf8(QByteArrayView bytes);
};

} // namespace zenquil
