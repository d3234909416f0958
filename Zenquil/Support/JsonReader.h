#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zenquil {

// Parsing JSON text and strict conversion of single values.
class JsonReader {
public:
    // Any JSON text, including a bare top-level value ("true", "\"develop\"", "42").
    // On failure returns nullopt and, when asked, a message that never quotes the input.
    static std::optional<QJsonValue> parse(const QByteArray& text, QString* error = nullptr);
    // As parse, but refused before anything is built when the text holds more than
    // maxValues values (each container, member and element counts): what the parse would
    // build grows with the values, not the bytes.
    static std::optional<QJsonValue> parseBounded(const QByteArray& text, qsizetype maxValues, QString* error = nullptr);
    // The values in the text, counted without parsing it, up to one past `limit`.
    static qsizetype countValues(QByteArrayView text, qsizetype limit);
    // Only an object (or only an array) at the top level: no bare values.
    static std::optional<QJsonObject> parseObject(const QByteArray& text, QString* error = nullptr);
    static std::optional<QJsonArray> parseArray(const QByteArray& text, QString* error = nullptr);

    // Strict conversions: a number is not a string, true is not 1, null is nothing.
    static std::optional<QString> asString(const QJsonValue& v);
    static std::optional<bool> asBool(const QJsonValue& v);
    // An integral number inside int64; fractions, out-of-range values and NaN give nullopt.
    static std::optional<qint64> asInt(const QJsonValue& v);
    static std::optional<double> asDouble(const QJsonValue& v);
    // Lenient reader for numbers that may carry a fraction: truncated toward zero,
    // nullopt when not a number or outside int64.
    static std::optional<qint64> asTruncatedInt(const QJsonValue& v);
};

} // namespace zenquil
