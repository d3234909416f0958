#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// Keeps an append-only JSON-lines file under a size limit. Once the file is larger than
// maxBytes it is replaced, atomically, by its metadata line (when kept), the marker line and
// the newest whole lines that fit.
class JSONLTrimmer {
public:
    static constexpr char kTraceMarker[] = "--- [truncated older trace entries] ---";
    static constexpr char kInvariantMarker[] = "--- [truncated older invariant entries] ---";
    // How compact JSON writes the metadata pair; a line holding it is a metadata line.
    static constexpr char kMetadataText[] = "\"_type\":\"metadata\"";

    // False with the error text when the file cannot be inspected, read or replaced; the
    // file is then unchanged. True when it was within the limit or has been trimmed.
    static bool trimIfNeeded(const QString& path, qint64 maxBytes, const QString& marker, bool preserveMetadata,
                             QString* error = nullptr);

    // The new content for an over-long file (exposed for checks on large inputs).
    static QByteArray trimmedContent(const QByteArray& content, qint64 maxBytes, const QString& marker,
                                     bool preserveMetadata);
};

} // namespace zenquil
