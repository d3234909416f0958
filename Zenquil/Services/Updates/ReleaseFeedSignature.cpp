/*
 * Decodes and verifies Ed25519 signatures with libsodium. The key and the signature go through the
 * same base64 routine and differ only in the length they must have. Each path first makes sure the
 * library is initialised; if that fails, decoding gives none and verification gives false.
 */
#include "Services/Updates/ReleaseFeedSignature.h"

#include <sodium.h>

namespace zenquil {

namespace {

bool sodiumReady()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeBase64(const QByteArray& base64, qsizetype expectedBytes)
{
    if (!sodiumReady())
        return std::nullopt;
    // One byte of room so that a longer value is caught rather than cut.
    QByteArray bytes(expectedBytes + 1, '\0');
    size_t length = 0;
    const char* end = nullptr;
    const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), size_t(bytes.size()),
                                     base64.constData(), size_t(base64.size()), " \t\r\n", &length, &end,
                                     sodium_base64_VARIANT_ORIGINAL);
    // Given an end pointer, the decoder stops at a character it cannot read without reporting an
    // error. Comparing that pointer with the end of the input catches trailing text.
    if (rc != 0 || end != base64.constData() + base64.size() || qsizetype(length) != expectedBytes)
        return std::nullopt;
    bytes.truncate(expectedBytes);
    return bytes;
}

} // namespace

std::optional<QByteArray> ReleaseFeedSignature::decodePublicKey(const QByteArray& base64)
{
    return decodeBase64(base64, kPublicKeyBytes);
}

std::optional<QByteArray> ReleaseFeedSignature::decodeSignature(const QByteArray& base64)
{
    return decodeBase64(base64, kSignatureBytes);
}

bool ReleaseFeedSignature::verify(const QByteArray& signedBytes, const QByteArray& signature,
                                  const QByteArray& publicKey)
{
    // libsodium reads 64 and 32 bytes from these pointers without being told a length, so a
    // shorter array would be read past its end.
    if (!sodiumReady() || signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(signedBytes.constData()),
                                       static_cast<unsigned long long>(signedBytes.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace zenquil
