/*
 * Makes the two pidfd system calls by number; where the build's headers lack a number, it fails
 * with ENOSYS, just as an old kernel would.
 */
#include "Platform/Process/Pidfd.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace zenquil {

int Pidfd::open(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int Pidfd::sendSignal(int pidfd, int signalNumber)
{
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
#else
    (void)pidfd;
    (void)signalNumber;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace zenquil
