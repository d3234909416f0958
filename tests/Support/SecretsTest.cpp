/*
 * Checks which names count as secret and how command-line arguments are redacted before they are
 * shown or stored elsewhere. Both tests walk a table, so a new rule is best added as a new row.
 */
#include "Support/Secrets.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(SecretsTest, SecretNamesContainAKeyWordInAnyCase)
{
    struct Case {
        const char* name;
        bool secret;
    };
    // Matching is by substring: "MONKEY" counts as secret because it contains "KEY". Near misses
    // such as "TOKE", "PASS" and "K_E_Y" do not count.
    const std::vector<Case> cases = {
        {"ANTHROPIC_API_KEY", true}, {"github_token", true},   {"Authorization", true},
        {"OPENAI_SECRET", true},     {"DB_PASSWORD", true},    {"mysql_passwd", true},
        {"GPG_PASSPHRASE", true},    {"AWS_CREDENTIALS", true}, {"cookie", true},
        {"x-Auth-header", true},     {"MONKEY", true},         {"keychain", true},
        {"PATH", false},             {"HOME", false},          {"", false},
        {"EDITOR", false},           {"K_E_Y", false},         {"TOKE", false},
        {"PASS", false},             {"AUT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSecretName(QString::fromLatin1(c.name)), c.secret) << c.name;
}

TEST(SecretsTest, RedactsTheValuesOfSecretFlags)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    const QString r = kRedacted;
    // A flag must match as a whole, so "--api-keys" is left alone. A secret flag takes the next
    // argument whatever it looks like: "--header", "--api-key=x" gives one replaced value, not a
    // second flag. Empty values are replaced too, and the number of arguments stays the same.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--model", "opus"}, {"--model", "opus"}},
        {{"--api-key", "sk-1"}, {"--api-key", r}},
        {{"--header", "Authorization: Bearer x"}, {"--header", r}},
        {{"--api-key=sk-1"}, {"--api-key=" + r}},
        {{"--header=X-Token: y"}, {"--header=" + r}},
        {{"--api-key="}, {"--api-key=" + r}},
        {{"--api-key"}, {"--api-key"}}, // trailing flag with no value
        {{"--api-keys", "v", "--headerx", "w"}, {"--api-keys", "v", "--headerx", "w"}},
        {{"--api-keys=v", "--headerx=w"}, {"--api-keys=v", "--headerx=w"}},
        {{"--api-key", "a", "--header", "b", "tail"}, {"--api-key", r, "--header", r, "tail"}},
        {{"--header", "--api-key=x"}, {"--header", r}},
        {{"--api-key", "a", "--api-key=b", "c"}, {"--api-key", r, "--api-key=" + r, "c"}},
        {{"x", "--header", "", "y"}, {"x", "--header", r, "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactArguments(c.in), c.out) << c.in.join(' ').toStdString();
}

} // namespace
} // namespace zenquil
