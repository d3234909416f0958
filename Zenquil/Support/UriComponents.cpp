/*
 * Splits a URI reference into scheme, host, path, query and fragment, and decodes path segments
 * and query items on demand. split() cuts the fragment and query off the end, then the scheme and
 * authority off the front; what remains is the path. The parts are stored still percent-encoded,
 * because pathSegments() and queryItems() must cut at the delimiters before they decode each
 * piece.
 */
#include "Support/UriComponents.h"

#include <QByteArray>

namespace zenquil {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The length of a leading "scheme:" without the colon, or -1 when the text has none.
qsizetype schemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text[0]))
        return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u':')
            return i;
        // A "/" ends the search, so the colon in "a/b:c" makes no scheme.
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return -1;
    }
    return -1;
}

// The host of an authority, user info and port removed; nothing when the port is malformed.
std::optional<QString> hostOf(QStringView authority)
{
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView hostPort = at >= 0 ? authority.mid(at + 1) : authority;
    QStringView host = hostPort;
    QStringView port;
    // A bracketed host contains colons itself, so the port is sought only after "]": "[::1]:80"
    // gives host "[::1]", brackets kept, and port "80".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = hostPort.left(close + 1);
        QStringView rest = hostPort.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            port = rest.mid(1);
        }
    } else if (const qsizetype colon = hostPort.indexOf(u':'); colon >= 0) {
        host = hostPort.left(colon);
        port = hostPort.mid(colon + 1);
    }
    // An empty port passes, as in "host:", and the number's range is not checked. A bare "::1"
    // fails here, since its port would be ":1".
    for (QChar c : port) {
        if (!isAsciiDigit(c))
            return std::nullopt;
    }
    return host.toString();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<UriComponents> UriComponents::split(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    UriComponents parts;
    QStringView rest = text;

    // The fragment goes first because it may hold a "?": "p#a?b" has the fragment "a?b" and no
    // query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        parts.fragment_ = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        parts.query_ = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    if (const qsizetype length = schemeLength(rest); length >= 0) {
        parts.scheme_ = rest.left(length).toString();
        rest = rest.mid(length + 1);
    }
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        const QStringView authority = slash >= 0 ? rest.left(slash) : rest;
        std::optional<QString> host = hostOf(authority);
        if (!host)
            return std::nullopt;
        parts.host_ = std::move(host);
        rest = slash >= 0 ? rest.mid(slash) : QStringView();
    }
    parts.path_ = rest.toString();
    return parts;
}

QStringList UriComponents::pathSegments() const
{
    // Empty pieces are dropped, so "/a//b/" gives "a" and "b"; "a%2Fb" stays one segment, "a/b".
    QStringList segments;
    for (QStringView piece : QStringView(path_).split(u'/', Qt::SkipEmptyParts))
        segments.append(percentDecoded(piece));
    return segments;
}

QList<UriQueryItem> UriComponents::queryItems() const
{
    QList<UriQueryItem> items;
    if (!query_ || query_->isEmpty())
        return items;
    for (QStringView piece : QStringView(*query_).split(u'&')) {
        // Only the first "=" separates: "a=b=c" is "a" with "b=c". "a" has no value, "a=" an empty
        // one.
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            items.append({percentDecoded(piece), std::nullopt});
        else
            items.append({percentDecoded(piece.left(equals)), percentDecoded(piece.mid(equals + 1))});
    }
    return items;
}

QString UriComponents::percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    // Only a "%" with two hexadecimal digits is an escape; any other "%" stays as it is.
    const QByteArray in = text.toUtf8();
    // Bytes are gathered first and read as UTF-8 at the end, since one character can span several
    // escapes, as "%C3%A9" does.
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the text. For "%41" the byte is 4 * 16 + 1 = 65, "A".
        if (in[i] == '%' && i + 2 < in.size()) {
            const int high = hexValue(in[i + 1]);
            const int low = hexValue(in[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace zenquil
