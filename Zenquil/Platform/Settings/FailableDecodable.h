#pragma once

#include "Support/DecodeError.h"
#include "Support/JsonDecoder.h"

#include <optional>

namespace zenquil {

// One element of a stored list, decoded on its own: its failure is kept here instead of
// spoiling the decoder of the list, so one damaged entry never loses the others.
template <class T>
struct FailableDecodable {
    std::optional<T> value;          // the element, or nothing when it did not decode
    std::optional<DecodeError> error; // why it did not decode

    // Never fails. `decode` reads one T from a decoder (T::fromJson or a wrapper around it).
    template <class Decode>
    static FailableDecodable decode(const JsonDecoder& position, Decode&& decodeElement)
    {
        // A decoder of its own, so the error stays with this element.
        JsonDecoder element(position.value(), position.path());
        FailableDecodable result;
        std::optional<T> decoded = decodeElement(element);
        if (element.failed() || !decoded) {
            result.error = element.error().value_or(DecodeError::dataCorrupted(position.path(), QStringLiteral("The element could not be read.")));
            return result;
        }
        result.value = std::move(decoded);
        return result;
    }
};

} // namespace zenquil
