#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldExecutionError.h"

#include <variant>

namespace zenquil {

// How a command's output became a value: its first line, or a decoded JSON object.
enum class CustomFieldOutputKind { Text, Structured };

template <>
struct RawValueNames<CustomFieldOutputKind> {
    static constexpr RawValueCase<CustomFieldOutputKind> cases[] = {
        {CustomFieldOutputKind::Text, u"text"},
        {CustomFieldOutputKind::Structured, u"structured"},
    };
};
inline QString customFieldOutputKindRawValue(CustomFieldOutputKind value) { return rawValueOf(value); }

// The outcome of one run of a custom field's command: a value, or why there is none.
class CustomFieldExecutionResult {
public:
    struct Success {
        CustomFieldRenderValue value;
        CustomFieldOutputKind outputKind = CustomFieldOutputKind::Text;
        bool operator==(const Success&) const = default;
    };

    // A spawn error: a run that never got going.
    CustomFieldExecutionResult()
        : value_(CustomFieldExecutionError{})
    {
    }

    static CustomFieldExecutionResult success(CustomFieldRenderValue value, CustomFieldOutputKind kind)
    {
        return CustomFieldExecutionResult(Success{std::move(value), kind});
    }
    static CustomFieldExecutionResult failure(CustomFieldExecutionError error)
    {
        return CustomFieldExecutionResult(std::move(error));
    }
    static CustomFieldExecutionResult failure(CustomFieldExecutionFailure reason,
                                              std::optional<std::int32_t> exitCode = std::nullopt,
                                              std::optional<ChildProcessInputWriteFailure> inputFailure = std::nullopt)
    {
        return failure(CustomFieldExecutionError{reason, exitCode, inputFailure});
    }

    bool isSuccess() const { return std::holds_alternative<Success>(value_); }
    // Null when the result is of the other case.
    const Success* successValue() const { return std::get_if<Success>(&value_); }
    const CustomFieldExecutionError* error() const { return std::get_if<CustomFieldExecutionError>(&value_); }

    bool operator==(const CustomFieldExecutionResult&) const = default;

private:
    explicit CustomFieldExecutionResult(std::variant<Success, CustomFieldExecutionError> value)
        : value_(std::move(value))
    {
    }
    std::variant<Success, CustomFieldExecutionError> value_;
};

} // namespace zenquil
