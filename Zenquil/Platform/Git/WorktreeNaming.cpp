/*
 * Maps typed text and git refs to folder and branch names, and finds the listed worktree that a
 * typed text means. Deriving a name strips ref prefixes and filters characters by the same test
 * that validates names. The search tries folder names first and falls back to comparing branch
 * refs.
 */
#include "Platform/Git/WorktreeNaming.h"

#include "Support/TextTrim.h"

#include <QChar>


namespace zenquil {

namespace {

// Takes a full code point, not a UTF-16 unit, so letters outside the basic plane are classified
// correctly. Spaces, "/" and other punctuation or symbols are refused.
bool isAllowed(char32_t c)
{
    if (c == U'.' || c == U'_' || c == U'-')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Drops at most one prefix, the first in the list that fits. Longer prefixes must therefore stand
// before shorter ones: with "refs/remotes/" first, "refs/remotes/origin/main" would become
// "origin/main" instead of "main".
QString dropFirstPrefix(QString text, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return text;
}

} // namespace

bool WorktreeNaming::isValidWorktreeName(QStringView name)
{
    // "." and ".." would name the worktrees folder itself or ".zenquil".
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // Unpaired surrogates come back as U+FFFD, which is not allowed.
    for (char32_t c : name.toUcs4()) {
        if (!isAllowed(c))
            return false;
    }
    return true;
}

// "fix/log in!" becomes "fix-login": the slash is replaced before the test, and the space and "!"
// fail it.
QString WorktreeNaming::sanitizeBranchName(QStringView text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        if (c == U'/')
            c = U'-';
        if (isAllowed(c))
            out.append(QChar::fromUcs4(c));
    }
    return out;
}

// "refs/remotes/upstream/fix/login" loses its prefix, then everything up to the last "/", and
// gives "login". Branches that differ only before the last "/" thus get the same folder name. The
// result can still be "." or "..", which isValidWorktreeName rejects.
QString WorktreeNaming::derivedWorktreeName(QStringView ref)
{
    QString name = dropFirstPrefix(TextTrim::whitespaceAndNewlines(ref),
                                   {u"refs/heads/", u"refs/remotes/origin/", u"refs/remotes/"});
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name = sanitizeBranchName(name);
    return name.isEmpty() ? QStringLiteral("worktree") : name;
}

// Keeps the slashes inside the branch name, unlike the folder name: "origin/fix/login" gives
// "fix/login".
QString WorktreeNaming::canonicalBranchName(QStringView ref)
{
    return dropFirstPrefix(TextTrim::whitespaceAndNewlines(ref),
                           {u"refs/heads/", u"refs/remotes/origin/", u"refs/remotes/", u"origin/"});
}

// Compares from the strictest reading to the loosest. Just the typed text is trimmed; branchRef is
// expected as git prints it, such as "refs/heads/main".
bool WorktreeNaming::refMatches(QStringView userRef, QStringView branchRef)
{
    const QString typed = TextTrim::whitespaceAndNewlines(userRef);
    if (branchRef == typed)
        return true;
    if (!typed.startsWith(u"refs/")) {
        if (branchRef == QString(QStringLiteral("refs/heads/") + typed))
            return true;
        // Text with a slash is taken to name its remote already: "upstream/main" is tried as
        // "refs/remotes/upstream/main", while plain "main" is tried under origin.
        const QString remote = typed.contains(QLatin1Char('/')) ? QStringLiteral("refs/remotes/") + typed
                                                                 : QStringLiteral("refs/remotes/origin/") + typed;
        if (branchRef == remote)
            return true;
    }
    static constexpr QStringView heads = u"refs/heads/";
    static constexpr QStringView remotes = u"refs/remotes/";
    if (branchRef.startsWith(heads) && branchRef.mid(heads.size()) == typed)
        return true;
    if (branchRef.startsWith(remotes)) {
        const QStringView rest = branchRef.mid(remotes.size());
        // Lets a short name answer for any remote: "main" fits "upstream/main". The added "/"
        // keeps it from fitting a branch that merely ends in the same letters, such as
        // "upstream/domain".
        return rest == typed || rest.endsWith(QString(QLatin1Char('/') + typed));
    }
    return false;
}

// Two full passes, so a folder name anywhere in the list beats a branch match that comes earlier.
// With "/w/a" on main followed by "/w/main" on dev, typing "main" picks the second. Entries
// without a branch can be found by folder name alone.
std::optional<GitWorktreeListEntry> WorktreeNaming::preferWorktreeEntry(QStringView userRef,
                                                                        const QList<GitWorktreeListEntry>& entries)
{
    const QString typed = TextTrim::whitespaceAndNewlines(userRef);
    for (const GitWorktreeListEntry& entry : entries) {
        if (folderName(entry.path) == typed)
            return entry;
    }
    for (const GitWorktreeListEntry& entry : entries) {
        if (entry.branch && refMatches(typed, *entry.branch))
            return entry;
    }
    return std::nullopt;
}

// "/w/main//" gives "main", and a name without any "/" is returned as it is. The size check stops
// the trimming at one character, so the root stays "/".
QString WorktreeNaming::folderName(QStringView path)
{
    QStringView p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == u"/")
        return p.toString();
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 ? p : p.mid(slash + 1)).toString();
}

} // namespace zenquil
