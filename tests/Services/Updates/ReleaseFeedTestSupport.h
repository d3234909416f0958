#pragma once

#include <QByteArray>
#include <QString>

#include <sodium.h>

namespace zenquil::testing {

// A signing key pair made for one test, with helpers in the formats of the release feed.
struct FeedSigningKey {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    FeedSigningKey()
    {
        if (sodium_init() < 0)
            abort();
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    static QByteArray base64(const QByteArray& bytes)
    {
        QByteArray out(qsizetype(sodium_base64_ENCODED_LEN(size_t(bytes.size()), sodium_base64_VARIANT_ORIGINAL)), '\0');
        sodium_bin2base64(out.data(), size_t(out.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                          size_t(bytes.size()), sodium_base64_VARIANT_ORIGINAL);
        out.chop(1); // the terminating NUL
        return out;
    }

    QString publicKeyBase64() const { return QString::fromLatin1(base64(publicKey)); }

    // The base64 signature file for these bytes, as the release tooling writes it.
    QByteArray signatureFile(const QByteArray& bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return base64(signature) + "\n";
    }
};

} // namespace zenquil::testing
