#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace zenquil {

// One item of a URI's query: "name=value", or a bare "name" with no value at all.
struct UriQueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const UriQueryItem&) const = default;
};

// A URI split into its parts without changing the letter case of anything: QUrl lower-cases
// the scheme and the host, which would let "ZENQUIL://workspace" through. The form is
// scheme ":" ["//" authority] path ["?" query] ["#" fragment]; a text without a scheme is a
// relative reference ("//host/path" still has a host). User info and port are dropped from
// the authority. Only structure is checked: stray characters are kept as they stand.
class UriComponents {
public:
    // Nothing for an empty text, a port that is not all digits or an unclosed "[" host.
    static std::optional<UriComponents> split(QStringView text);

    // As written, without the ":".
    const std::optional<QString>& scheme() const { return scheme_; }
    // Present when the text has an authority ("//"); may then be empty. Not percent-decoded.
    const std::optional<QString>& host() const { return host_; }
    // The path as written, still percent-encoded.
    const QString& path() const { return path_; }
    // The query without its "?", still percent-encoded; absent when there is no "?".
    const std::optional<QString>& query() const { return query_; }
    const std::optional<QString>& fragment() const { return fragment_; }

    // The path split at every "/", empty pieces dropped, each piece percent-decoded.
    QStringList pathSegments() const;
    // The query split at "&", each item at its first "="; names and values percent-decoded,
    // "+" kept as "+". No query, or an empty one, has no items.
    QList<UriQueryItem> queryItems() const;

    static QString percentDecoded(QStringView text);

private:
    std::optional<QString> scheme_;
    std::optional<QString> host_;
    QString path_;
    std::optional<QString> query_;
    std::optional<QString> fragment_;
};

} // namespace zenquil
