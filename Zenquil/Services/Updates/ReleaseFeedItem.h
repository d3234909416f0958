#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace zenquil {

// The release a verified "feed.json" offers: {"version","url","length","sha256"}.
struct ReleaseFeedItem {
    // Dotted numbers, the release's display version.
    QString version;
    // The release file; always https.
    QUrl url;
    // The file's exact size in bytes.
    qint64 length = 0;
    // The file's SHA-256 digest, 32 bytes.
    QByteArray sha256;

    bool operator==(const ReleaseFeedItem&) const = default;

    // Decodes the feed's bytes; none, with a reason, when anything is missing or malformed.
    static std::optional<ReleaseFeedItem> fromJson(const QByteArray& bytes, QString* error = nullptr);
};

} // namespace zenquil
