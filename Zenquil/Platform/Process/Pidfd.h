#pragma once

#include <sys/types.h>

namespace zenquil {

// Process descriptors: a child's exit seen on a descriptor, and signals that can never reach
// a recycled pid. Both return -1 with errno set (ENOSYS on kernels before 5.3).
class Pidfd {
public:
    static int open(pid_t pid);
    static int sendSignal(int pidfd, int signalNumber);
};

} // namespace zenquil
