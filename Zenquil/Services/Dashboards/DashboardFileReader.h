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

    // The file's bytes, at most maxBytes when given; nothing when it cannot be read.
    static std::optional<QByteArray> readRegularFile(const QString& path, std::optional<qint64> maxBytes = std::nullopt);
    // Strict UTF-8: invalid or cut-off sequences give nothing.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
    // The whole file as UTF-8 text; nothing when it cannot be read or decoded.
    static std::optional<QString> readUtf8Text(const QString& path);
};

} // namespace zenquil
