#pragma once

#include "Models/Harness.h"
#include "Support/JsonDecoder.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace zenquil {

// The value rules shared by the argument records, over a JsonDecoder: strict types, null the
// same as absent for optional members, unknown keys ignored. The first failure stays on the
// decoder; values read after it are defaults.
struct AgentControlArgumentReader {
    // Only a string equal to a raw value, in the same letter case.
    static Harness requireHarness(JsonDecoder& d, QStringView key);
    static std::optional<Harness> optionalHarness(JsonDecoder& d, QStringView key);
    // An array of strings; one element of another type fails the whole member.
    static std::optional<QStringList> optionalStrings(JsonDecoder& d, QStringView key);

    // Decodes the record from a call's arguments (an empty object when the call had none),
    // or throws AgentControlArgumentError with the decoder's description.
    template <class Record>
    static Record decode(const std::optional<QJsonObject>& arguments)
    {
        JsonDecoder d(arguments.value_or(QJsonObject()));
        Record record = Record::decode(d);
        throwIfFailed(d);
        return record;
    }

private:
    static void throwIfFailed(const JsonDecoder& d);
};

} // namespace zenquil
