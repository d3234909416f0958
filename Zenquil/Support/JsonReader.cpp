#include "Support/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace zenquil {

namespace {

// int64 bounds as doubles: [-2^63, 2^63).
constexpr double kInt64Min = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;

bool isIntegerLiteral(const QJsonValue& v)
{
    return v.toVariant().typeId() == QMetaType::LongLong;
}

} // namespace

std::optional<QJsonValue> JsonReader::parse(const QByteArray& text, QString* error)
{
    // Qt parses only an object or array at the top level: wrap the text in an array and
    // require exactly one element, so bare values ("true", "42") parse too.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[');
    wrapped.append(text);
    wrapped.append(']');
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error)
            *error = pe.errorString(); // never an excerpt of the input
        return std::nullopt;
    }
    const QJsonArray arr = doc.array();
    if (arr.size() != 1) {
        if (error)
            *error = arr.isEmpty() ? QStringLiteral("The document is empty.")
                                   : QStringLiteral("The document holds more than one value.");
        return std::nullopt;
    }
    return arr.at(0);
}

qsizetype JsonReader::countValues(QByteArrayView text, qsizetype limit)
{
    // A value starts the text, follows each '[', ',' and ':'; keys count as values too.
    // An empty container counts one value too many, which only errs on the safe side.
    qsizetype count = 0;
    bool inString = false;
    bool escaped = false;
    bool any = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
        case ',':
        case ':':
            if (++count > limit)
                return count;
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        default:
            break;
        }
        any = true;
    }
    return count + (any ? 1 : 0);
}

std::optional<QJsonValue> JsonReader::parseBounded(const QByteArray& text, qsizetype maxValues, QString* error)
{
    if (countValues(text, maxValues) > maxValues) {
        if (error)
            *error = QStringLiteral("The document holds too many values.");
        return std::nullopt;
    }
    return parse(text, error);
}

std::optional<QJsonObject> JsonReader::parseObject(const QByteArray& text, QString* error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = pe.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("The document is not a JSON object.");
        return std::nullopt;
    }
    return doc.object();
}

std::optional<QJsonArray> JsonReader::parseArray(const QByteArray& text, QString* error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = pe.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        if (error)
            *error = QStringLiteral("The document is not a JSON array.");
        return std::nullopt;
    }
    return doc.array();
}

std::optional<QString> JsonReader::asString(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> JsonReader::asBool(const QJsonValue& v)
{
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> JsonReader::asInt(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    if (isIntegerLiteral(v))
        return v.toInteger();
    const double d = v.toDouble();
    // Range check before the cast: converting an out-of-range double is undefined behaviour.
    if (!std::isfinite(d) || d != std::trunc(d) || d < kInt64Min || d >= kInt64End)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> JsonReader::asDouble(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> JsonReader::asTruncatedInt(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    if (isIntegerLiteral(v))
        return v.toInteger();
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < kInt64Min || d >= kInt64End)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

} // namespace zenquil
