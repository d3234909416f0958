/*
 * Checks that generated server passwords are distinct, URL-safe and 43 characters long, and that a
 * pane's own password is taken only from the exactly named, non-blank variable.
 */
#include "Services/Launch/OpenCodeServerPassword.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(OpenCodeServerPasswordTest, GeneratedPasswordsAreFreshUrlSafeBase64Of32Bytes)
{
    // 32 bytes are 256 bits; at 6 bits per character that takes 43 characters, since 42 hold only
    // 252, and no padding sign is accepted.
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 16; ++i) {
        const QString password = OpenCodeServerPassword::generate();
        EXPECT_TRUE(urlSafe.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 16);
}

TEST(OpenCodeServerPasswordTest, OnlyANonBlankValueOfThePaneCounts)
{
    EXPECT_EQ(OpenCodeServerPassword::fromVariables({{"OPENCODE_SERVER_PASSWORD", "mine"}}), QStringLiteral("mine"));
    EXPECT_EQ(OpenCodeServerPassword::fromVariables({{"OPENCODE_SERVER_PASSWORD", " \t"}}), std::nullopt);
    EXPECT_EQ(OpenCodeServerPassword::fromVariables({{"opencode_server_password", "x"}}), std::nullopt);
    EXPECT_EQ(OpenCodeServerPassword::fromVariables({}), std::nullopt);
}

} // namespace
} // namespace zenquil
