/*
 * Captures the status flags of descriptors 0 and 1 at construction, for restore() to merge the old
 * O_NONBLOCK bit back.
 */
#include "StdioStatusFlags.h"

#include <fcntl.h>

namespace zenquil {

StdioStatusFlags::StdioStatusFlags()
{
    for (int fd = 0; fd < 2; ++fd)
        flags_[size_t(fd)] = ::fcntl(fd, F_GETFL);
}

void StdioStatusFlags::restore() const
{
    for (int fd = 0; fd < 2; ++fd) {
        const int original = flags_[size_t(fd)];
        if (original < 0)
            continue;
        // Read afresh, so that other flags changed since the capture survive the write.
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || (now & O_NONBLOCK) == (original & O_NONBLOCK))
            continue;
        ::fcntl(fd, F_SETFL, (now & ~O_NONBLOCK) | (original & O_NONBLOCK));
    }
}

} // namespace zenquil
