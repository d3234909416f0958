/*
 * Reduces a git remote address to host, owner and repository name. URL forms are parsed by QUrl
 * and the scp form is split by hand; both then hand their host and path components to the same
 * helper.
 */
#include "Platform/Git/RepoIdentity.h"

#include <QStringList>
#include <QUrl>

namespace zenquil {

namespace {

// Counts from the end, so in a nested path such as "group/team/app" the owner is "team" and the
// name "app".
std::optional<RepoIdentity> fromPathPieces(const QString& host, const QStringList& pieces)
{
    if (pieces.size() < 2)
        return std::nullopt;
    return RepoIdentity{host, pieces[pieces.size() - 2], pieces.last()};
}

} // namespace

std::optional<RepoIdentity> parseRepoIdentity(const QString& remoteURL)
{
    QString text = remoteURL;
    if (text.endsWith(QLatin1StringView(".git")))
        text.chop(4);

    if (text.startsWith(QLatin1StringView("https://")) || text.startsWith(QLatin1StringView("http://"))
        || text.startsWith(QLatin1StringView("ssh://"))) {
        const QUrl url(text);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        // host() leaves out user name, password and port, so credentials in the address do not
        // reach the result. Skipping empty parts removes the one before the leading "/".
        return fromPathPieces(url.host(), url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts));
    }

    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1Char(':')))
        return std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString first = text.left(colon);
    const QString second = text.mid(colon + 1);
    if (first.isEmpty() || second.isEmpty())
        return std::nullopt;
    const QStringList hostPieces = first.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString host = hostPieces.isEmpty() ? first : hostPieces.last();
    return fromPathPieces(host, second.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

} // namespace zenquil
