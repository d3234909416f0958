#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// How the dashboards read the files they show: only regular files, opened without blocking, so
// a FIFO or device that carries a log's name cannot stall the GUI thread.
class DashboardFileReader {
public:
    DashboardFileReader() = delete;

    // Trace and invariant files are read up to this much, from their newest end (the size the
    // diagnostics readers keep too).
    static constexpr qint64 kMaxReadBytes = 8388608;

    struct Text {
        QString text;
        // The file was longer: only its newest whole lines are in text.
        bool truncated = false;
        qint64 bytesRead = 0;
    };

    // The file's first bytes, at most maxBytes; nothing when it cannot be read.
    static std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);
    // Strict UTF-8: invalid or cut-off sequences give nothing.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
    // The file as UTF-8 text when it holds at most maxBytes; else only its last maxBytes,
    // starting after the first line break within them so that no line is cut. Nothing when it
    // cannot be read or decoded.
    static std::optional<Text> readNewestUtf8Text(const QString& path, qint64 maxBytes = kMaxReadBytes);
};

} // namespace zenquil
