/*
 * Both functions end in one openat loop, which repeats a call interrupted by a signal and returns
 * any other failure at once.
 */
#include "Support/AgentFileOpen.h"

#include <cerrno>

namespace zenquil {

int AgentFileOpen::open(const QByteArray& path, int flags, mode_t mode)
{
    return openAt(AT_FDCWD, path.constData(), flags, mode);
}

int AgentFileOpen::openAt(int folder, const char* name, int flags, mode_t mode)
{
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags | kAddedFlags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace zenquil
