#include "Services/Launch/OpenCodeServerPassword.h"

#include "Support/TextTrim.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace zenquil {

QString OpenCodeServerPassword::generate()
{
    // Safe to repeat; without a working random source no password may be made at all.
    if (sodium_init() < 0)
        std::abort();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::array<char, sodium_base64_ENCODED_LEN(32, variant)> text{};
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    sodium_memzero(bytes.data(), bytes.size());
    QString password = QString::fromLatin1(text.data());
    sodium_memzero(text.data(), text.size());
    return password;
}

std::optional<QString> OpenCodeServerPassword::fromVariables(const QMap<QString, QString>& variables)
{
    const auto it = variables.constFind(QLatin1String(kVariableName));
    if (it == variables.cend() || TextTrim::whitespaceAndNewlines(*it).isEmpty())
        return std::nullopt;
    return *it;
}

} // namespace zenquil
