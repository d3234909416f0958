/*
 * Hashes a token's UTF-8 bytes with SHA-256 through libsodium and compares two digests in constant
 * time.
 */
#include "AgentControl/Tokens/AgentControlTokenHash.h"

#include <QByteArray>

#include <sodium.h>

namespace zenquil {

AgentControlTokenHash AgentControlTokenHash::of(QStringView token)
{
    QByteArray utf8 = token.toUtf8();
    AgentControlTokenHash hash;
    crypto_hash_sha256(hash.bytes_.data(), reinterpret_cast<const unsigned char*>(utf8.constData()),
                       static_cast<unsigned long long>(utf8.size()));
    // The UTF-8 copy holds the token in clear, so it is wiped before its buffer is freed.
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return hash;
}

bool AgentControlTokenHash::operator==(const AgentControlTokenHash& other) const
{
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

} // namespace zenquil
