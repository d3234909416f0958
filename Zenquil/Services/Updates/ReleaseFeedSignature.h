#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// Ed25519 signatures over the exact bytes of the release feed, checked against the public
// key compiled into the build (never one taken from the feed).
class ReleaseFeedSignature {
public:
    ReleaseFeedSignature() = delete;

    static constexpr qsizetype kPublicKeyBytes = 32;
    static constexpr qsizetype kSignatureBytes = 64;

    // Standard base64 (white space ignored) of exactly 32 bytes; none otherwise.
    static std::optional<QByteArray> decodePublicKey(const QByteArray& base64);
    // The base64 signature file's 64 bytes; none when it is not one signature.
    static std::optional<QByteArray> decodeSignature(const QByteArray& base64);
    // Whether the signature is the key's over exactly these bytes.
    static bool verify(const QByteArray& signedBytes, const QByteArray& signature, const QByteArray& publicKey);
};

} // namespace zenquil
