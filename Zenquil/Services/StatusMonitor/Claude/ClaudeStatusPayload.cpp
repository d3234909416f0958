/*
 * Decodes status documents and describes the ones that fail. decode() leaves the parsing to
 * StatusLineData; after a failure the caller passes the same bytes and the filled error to
 * decodeFailureAttributes(), which uses maskedPrefix() and codingPath() to make them fit for a
 * span.
 */
#include "Services/StatusMonitor/Claude/ClaudeStatusPayload.h"

#include <QRegularExpression>

namespace zenquil {

namespace {

QString kindName(DecodeError::Kind kind)
{
    switch (kind) {
    case DecodeError::Kind::TypeMismatch:
        return QStringLiteral("type_mismatch");
    case DecodeError::Kind::ValueNotFound:
        return QStringLiteral("value_not_found");
    case DecodeError::Kind::KeyNotFound:
        return QStringLiteral("key_not_found");
    case DecodeError::Kind::DataCorrupted:
        return QStringLiteral("data_corrupted");
    }
    // Reached by a kind that has no case above.
    return QStringLiteral("decoding_error");
}

} // namespace

std::optional<StatusLineData> ClaudeStatusPayload::decode(const QByteArray& bytes, DecodeError* error)
{
    return StatusLineData::fromJson(bytes, error);
}

QString ClaudeStatusPayload::codingPath(const QString& decoderPath)
{
    static const QRegularExpression index(QStringLiteral("\\[(\\d+)\\]"));
    QString path = decoderPath;
    path.replace(index, QStringLiteral(".Index \\1"));
    // A path that begins with an index, such as "[0].a", has become ".Index 0.a" and loses its
    // leading dot here.
    if (path.startsWith(QLatin1Char('.')))
        path.remove(0, 1);
    return path;
}

QString ClaudeStatusPayload::maskedPrefix(const QByteArray& bytes)
{
    // The cut counts bytes and may split a character; the positions below count the converted
    // text's characters instead.
    const QString text = QString::fromUtf8(bytes.left(kPrefixBytes));
    static const QRegularExpression key(QStringLiteral("\"(session_id|transcript_path)\"\\s*:\\s*\""));
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = key.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A match that begins inside a value already masked is passed over, since copying has
        // moved beyond its start.
        if (match.capturedStart() < from)
            continue;
        out += QStringView(text).mid(from, match.capturedEnd() - from);
        // The value runs to its closing quote, or to the end of a cut-off prefix.
        qsizetype end = match.capturedEnd();
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value: "session_id":"a\"b" becomes "session_id":"***".
        while (end < text.size() && text.at(end) != QLatin1Char('"'))
            end += text.at(end) == QLatin1Char('\\') ? 2 : 1;
        out += QStringLiteral("***");
        // The step of two can overshoot when the prefix ends in a backslash, hence the cap.
        // Copying resumes at the closing quote.
        from = qMin(end, text.size());
    }
    out += QStringView(text).mid(from);
    return out;
}

SpanAttributes ClaudeStatusPayload::decodeFailureAttributes(const QByteArray& bytes, const DecodeError& error)
{
    SpanAttributes attributes;
    attributes.insert(QStringLiteral("error"), error.message());
    attributes.insert(QStringLiteral("byte_count"), QString::number(bytes.size()));
    attributes.insert(QStringLiteral("payload_prefix"), maskedPrefix(bytes));
    attributes.insert(QStringLiteral("decoding_error_kind"), kindName(error.kind));
    const QString path = codingPath(error.path);
    if (!path.isEmpty())
        attributes.insert(QStringLiteral("coding_path"), path);
    if (error.kind == DecodeError::Kind::KeyNotFound) {
        // The part after the last dot, or the whole path when it has none: "cost.total" gives
        // "total".
        const QString missing = path.section(QLatin1Char('.'), -1);
        if (!missing.isEmpty())
            attributes.insert(QStringLiteral("missing_key"), missing);
    }
    return attributes;
}

} // namespace zenquil
