#pragma once

#include "Support/DecodeError.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

#include <QByteArray>

#include <optional>

namespace zenquil {

// Decodes a whole JSON text as one record through decode(JsonDecoder&).
// Text that is not JSON is corrupted data; the record's own errors keep their kind and path.
template <class T, class Decode>
std::optional<T> decodeRecordDocument(const QByteArray& text, DecodeError* error, Decode&& decode)
{
    QString parseError;
    const auto value = JsonReader::parse(text, &parseError);
    if (!value) {
        if (error)
            *error = DecodeError::dataCorrupted({}, QStringLiteral("The data is not valid JSON: %1").arg(parseError));
        return std::nullopt;
    }
    JsonDecoder decoder(*value);
    std::optional<T> record = decode(decoder);
    if (decoder.failed() || !record) {
        if (error && decoder.error())
            *error = *decoder.error();
        return std::nullopt;
    }
    return record;
}

// The same through T::fromJson(JsonDecoder&).
template <class T>
std::optional<T> decodeRecordDocument(const QByteArray& text, DecodeError* error = nullptr)
{
    return decodeRecordDocument<T>(text, error, [](JsonDecoder& d) { return T::fromJson(d); });
}

} // namespace zenquil
