#pragma once

#include <QByteArrayView>

namespace zenquil {

// Raw descriptor writes, for the places that cannot go through QIODevice.
class FileDescriptor {
public:
    // Writes every byte, going on after EINTR and short writes. False, with errno set, on an
    // error or on a write that took nothing (EIO). Async-signal-safe: a forked child may call it.
    static bool writeAll(int fd, QByteArrayView bytes);
};

} // namespace zenquil
