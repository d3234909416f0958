#include "Platform/Git/RepoIdentity.h"
#include "Platform/Git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

TEST(RepoIdentityTest, RemoteURLsInEveryForm)
{
    struct Case {
        const char* url;
        std::optional<RepoIdentity> expected;
    };
    const std::vector<Case> cases{
        // URLs: the host, then the last two path components.
        {"https://github.com/acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"https://user:token@github.com/acme/widgets", RepoIdentity{"github.com", "acme", "widgets"}},
        {"http://git.example.org/group/sub/widgets", RepoIdentity{"git.example.org", "sub", "widgets"}},
        {"ssh://git@github.com/acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"ssh://git@github.com:2222/acme/widgets", RepoIdentity{"github.com", "acme", "widgets"}},
        {"ssh://github.com/acme/widgets/", RepoIdentity{"github.com", "acme", "widgets"}},
        {"https://github.com/widgets", std::nullopt},
        {"https:///acme/widgets", std::nullopt},
        {"ssh://git@/acme/widgets", std::nullopt},
        // ".git" goes once, and only at the end.
        {"https://github.com/acme/widgets.git.git", RepoIdentity{"github.com", "acme", "widgets.git"}},
        {"https://github.com/acme.git/widgets", RepoIdentity{"github.com", "acme.git", "widgets"}},
        // The scp form, split at its first ":".
        {"git@github.com:acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"alice@corp.example@gitlab.example:team/sub/tool", RepoIdentity{"gitlab.example", "sub", "tool"}},
        {"git@github.com:acme:x/widgets", RepoIdentity{"github.com", "acme:x", "widgets"}},
        {"git@github.com:widgets", std::nullopt},
        {"git@github.com:", std::nullopt},
        {":acme/widgets@x", std::nullopt},
        // Neither form.
        {"github.com:acme/widgets", std::nullopt},
        {"/srv/git/widgets.git", std::nullopt},
        {"file:///srv/git/acme/widgets", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(parseRepoIdentity(QString::fromLatin1(c.url)), c.expected);
    }
}

} // namespace
} // namespace zenquil
