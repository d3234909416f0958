#pragma once

#include "Support/DecodeError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zenquil {

// Strict, path-tracking access to one JSON value while decoding a record.
//
// Accessors never throw: a failure records the first DecodeError (shared by every child
// decoder made from this one) and returns a default. Decode a whole record, then check ok().
//
// Required accessors: absent key -> KeyNotFound, null -> ValueNotFound, wrong type ->
// TypeMismatch. Optional accessors: absent or null -> nullopt, wrong type -> TypeMismatch.
class JsonDecoder {
public:
    explicit JsonDecoder(const QJsonValue& value, const QString& path = {});

    const QJsonValue& value() const { return value_; }
    const QString& path() const { return path_; }
    QString childPath(QStringView key) const;
    QString elementPath(qsizetype index) const;

    // The value as an object; records a TypeMismatch (once) when it is not one.
    bool requireObject();
    bool isObject() const { return value_.isObject(); }
    QJsonObject object() const { return value_.toObject(); }

    // Presence: true when the key is there, even with a null value.
    bool contains(QStringView key) const;
    // True when the key is there with a non-null value.
    bool hasValue(QStringView key) const;
    QStringList keys() const;

    QString requireString(QStringView key);
    bool requireBool(QStringView key);
    qint64 requireInt(QStringView key);
    double requireDouble(QStringView key);
    QJsonArray requireArray(QStringView key);

    std::optional<QString> optionalString(QStringView key);
    std::optional<bool> optionalBool(QStringView key);
    std::optional<qint64> optionalInt(QStringView key);
    std::optional<double> optionalDouble(QStringView key);
    std::optional<QJsonArray> optionalArray(QStringView key);

    // A decoder for a member object (required / optional), sharing this one's error.
    JsonDecoder child(QStringView key);
    std::optional<JsonDecoder> optionalChild(QStringView key);
    // Decoders for each element of a member array (required / optional).
    std::vector<JsonDecoder> elements(QStringView key);
    std::optional<std::vector<JsonDecoder>> optionalElements(QStringView key);
    // Decoders for each element of this value, which must be an array.
    std::vector<JsonDecoder> elements();

    // This value itself as a scalar (for array elements and bare documents).
    QString toString();
    bool toBool();
    qint64 toInt();
    double toDouble();

    // Records an error (the first one wins).
    void fail(const DecodeError& error);
    void failCorrupted(const QString& detail);                  // at this value's path
    void failCorrupted(QStringView key, const QString& detail); // at a member's path

    bool ok() const { return !state_->error.has_value(); }
    bool failed() const { return state_->error.has_value(); }
    const std::optional<DecodeError>& error() const { return state_->error; }

private:
    struct State {
        std::optional<DecodeError> error;
    };
    JsonDecoder(const QJsonValue& value, const QString& path, std::shared_ptr<State> state);
    // Looks a member up: nullopt when absent or null (recording the error when required).
    std::optional<QJsonValue> member(QStringView key, bool required, const char* expected);

    QJsonValue value_;
    QString path_;
    std::shared_ptr<State> state_;
};

} // namespace zenquil
