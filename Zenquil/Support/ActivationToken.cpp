/*
 * Judges a token by length and bytes alone; bytes from 0x80 up fail whether char is signed or not.
 */
#include "Support/ActivationToken.h"

#include <algorithm>

namespace zenquil {

bool ActivationToken::isWellFormed(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > kMaxLength)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

} // namespace zenquil
