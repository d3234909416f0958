/*
 * Lets the kernel pick a port by binding a loopback socket to port 0, reads the number back and
 * closes the socket, so the port is open to others again on return.
 */
#include "Platform/Process/FreePortAllocator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zenquil {

std::optional<int> FreePortAllocator::allocate(double /*timeoutSeconds*/)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // Stays empty when bind or getsockname fails; the socket is closed either way.
    std::optional<int> port;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && ntohs(bound.sin_port) > 0)
            port = ntohs(bound.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace zenquil
