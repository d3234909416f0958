#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zenquil {

// Where and why handing bytes to a child's standard input failed.
struct ChildProcessInputWriteFailure {
    enum class Stage {
        Configure, // preparing the descriptor
        Write,     // writing, or waiting until writing is possible, failed or ran out of time
    };

    Stage stage = Stage::Write;
    std::int32_t errorCode = 0; // errno

    bool operator==(const ChildProcessInputWriteFailure&) const = default;

    // "configure", "write": the trace attribute "input_failure_stage".
    static QString stageRawValue(Stage stage);
    static std::optional<Stage> stageFromRawValue(QStringView raw);
};

} // namespace zenquil
