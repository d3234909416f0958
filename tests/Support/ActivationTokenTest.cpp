/*
 * Checks the shape test for activation tokens: from one byte up to kMaxLength, inclusive, and only
 * printable ASCII without spaces.
 */
#include "Support/ActivationToken.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Tokens come from other processes and go into our environment: only a token's shape passes.
TEST(ActivationToken, OnlyPrintableTextWithoutSpacesAndWithinTheCapPasses)
{
    // The NUL case states its length because a QByteArray built from a bare literal stops at the
    // first NUL. It would then hold just "tok", which is well formed.
    const struct {
        const char* what;
        QByteArray token;
        bool wellFormed;
    } cases[] = {
        {"wlroots", "c5f5f1e4-52cf-4c2a-8a3b-d3e1a1d6f0b9", true},
        {"gnome", "gnome-shell/Zenquil/4242-2-host_TIME12345", true},
        {"kwin", "kwin-7", true},
        {"at the cap", QByteArray(ActivationToken::kMaxLength, 'a'), true},
        {"empty", "", false},
        {"over the cap", QByteArray(ActivationToken::kMaxLength + 1, 'a'), false},
        {"a space", "two words", false},
        {"a newline", "token\n", false},
        {"a NUL", QByteArray("tok\0en", 6), false},
        {"DEL", "token\x7f", false},
        {"not ASCII", "t\xc3\xb6ken", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivationToken::isWellFormed(c.token), c.wellFormed) << c.what;
}

} // namespace
} // namespace zenquil
