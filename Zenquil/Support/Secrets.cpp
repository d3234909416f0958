/*
 * Judges by name alone whether a value counts as secret, and masks the values of two flags in a
 * copy of an argument list. The two functions share no state and do not call each other.
 */
#include "Support/Secrets.h"

namespace zenquil {

bool isSecretName(QStringView name)
{
    static const QLatin1StringView words[] = {
        QLatin1StringView("KEY"),      QLatin1StringView("TOKEN"),      QLatin1StringView("SECRET"),
        QLatin1StringView("PASSWORD"), QLatin1StringView("PASSWD"),     QLatin1StringView("PASSPHRASE"),
        QLatin1StringView("AUTH"),     QLatin1StringView("CREDENTIAL"), QLatin1StringView("COOKIE"),
    };
    // A substring is enough, so "GITHUB_TOKEN" matches, and so does "AUTHOR" through AUTH.
    for (const auto& w : words) {
        if (name.contains(w, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList redactArguments(const QStringList& arguments)
{
    static const QLatin1StringView flags[] = {QLatin1StringView("--api-key"), QLatin1StringView("--header")};
    QStringList out;
    out.reserve(arguments.size());
    bool redactNext = false;
    for (const QString& arg : arguments) {
        // Tested before the flags, so a value that itself looks like a flag is masked and does not
        // arm another round.
        if (redactNext) {
            out.append(kRedacted);
            redactNext = false;
            continue;
        }
        QString shown = arg;
        for (const auto& flag : flags) {
            if (arg == flag) {
                redactNext = true;
                break;
            }
            // The "=" must follow directly: "--header=X" becomes "--header=<redacted>", while
            // "--header-file" passes unchanged.
            if (arg.startsWith(flag) && arg.size() > flag.size() && arg[flag.size()] == u'=') {
                shown = arg.left(flag.size() + 1) + kRedacted;
                break;
            }
        }
        out.append(shown);
    }
    return out;
}

} // namespace zenquil
