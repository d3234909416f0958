/*
 * Calls write() until the whole view is consumed, moving past whatever each call took; an empty
 * view succeeds without a call.
 */
#include "Support/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace zenquil {

bool FileDescriptor::writeAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero return sets no errno, and retrying it might never end.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace zenquil
