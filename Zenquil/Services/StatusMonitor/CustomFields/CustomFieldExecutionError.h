#pragma once

#include "Platform/Process/ChildProcessInputWriteFailure.h"
#include "Support/RawValueEnum.h"

#include <cstdint>
#include <optional>

namespace zenquil {

// Why one run of a custom field's command gave no value. The raw value is the "reason" of the
// failure span.
enum class CustomFieldExecutionFailure { NonzeroExit, Timeout, SpawnError, EmptyOutput, StdinWrite };

template <>
struct RawValueNames<CustomFieldExecutionFailure> {
    static constexpr RawValueCase<CustomFieldExecutionFailure> cases[] = {
        {CustomFieldExecutionFailure::NonzeroExit, u"nonzero_exit"},
        {CustomFieldExecutionFailure::Timeout, u"timeout"},
        {CustomFieldExecutionFailure::SpawnError, u"spawn_error"},
        {CustomFieldExecutionFailure::EmptyOutput, u"empty_output"},
        {CustomFieldExecutionFailure::StdinWrite, u"stdin_write"},
    };
};
inline QString customFieldExecutionFailureRawValue(CustomFieldExecutionFailure value) { return rawValueOf(value); }

struct CustomFieldExecutionError {
    CustomFieldExecutionFailure reason = CustomFieldExecutionFailure::SpawnError;
    // The termination status where one was observed (0 for empty output).
    std::optional<std::int32_t> exitCode;
    // Only when handing the context to standard input failed.
    std::optional<ChildProcessInputWriteFailure> inputFailure;

    bool operator==(const CustomFieldExecutionError&) const = default;
};

} // namespace zenquil
