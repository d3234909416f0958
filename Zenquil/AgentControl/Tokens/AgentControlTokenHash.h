#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <cstring>

namespace zenquil {

// The SHA-256 of a bearer token's UTF-8 bytes: the only form in which a token is kept.
// Equality is constant-time, so a lookup never tells how much of a hash matched.
class AgentControlTokenHash {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<unsigned char, kSize>;

    // All zero bytes: the hash of no token.
    AgentControlTokenHash() = default;
    static AgentControlTokenHash of(QStringView token);

    const Bytes& bytes() const { return bytes_; }

    bool operator==(const AgentControlTokenHash& other) const;

private:
    Bytes bytes_{};
};

// The bytes are already uniformly distributed: any eight of them make a good bucket key.
inline size_t qHash(const AgentControlTokenHash& hash, size_t seed = 0) noexcept
{
    size_t key = 0;
    std::memcpy(&key, hash.bytes().data(), sizeof key);
    return key ^ seed;
}

} // namespace zenquil
