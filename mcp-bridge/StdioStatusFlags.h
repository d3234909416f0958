#pragma once

#include <array>

namespace zenquil {

// Remembers whether standard input and output were non-blocking when the bridge started, so
// that it can give a terminal it inherited back as it found it: the stdio transport makes
// both non-blocking, and the flag sits on the open file that the parent shares.
class StdioStatusFlags {
public:
    StdioStatusFlags();

    // Puts O_NONBLOCK on fd 0 and fd 1 back as captured; other flags are left alone.
    // Async-signal-safe calls only, so it may run right before _exit().
    void restore() const;

private:
    // -1: the descriptor was not open.
    std::array<int, 2> flags_{-1, -1};
};

} // namespace zenquil
