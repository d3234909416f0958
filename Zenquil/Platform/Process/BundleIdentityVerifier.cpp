/*
 * Compares the program that the installed desktop entry starts with the executable now running.
 * preferredURL() locates the entry, has programOfDesktopEntry() pick the program from its text,
 * and resolves that name to a path; runningURL() resolves the process's own executable in the same
 * way. checkPreferredURL() compares the two and hands a mismatch to the sink. When no preferred
 * program can be determined the check passes, and a mismatch leads only to a report and a false
 * result.
 */
#include "Platform/Process/BundleIdentityVerifier.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace zenquil {

namespace {

// The escapes of a desktop-entry string value.
QString unescapeValue(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        default:
            // Left for the Exec quoting rules.
            out.append(QLatin1Char('\\'));
            // For example \" stays as it is, and firstExecWord() then reads it as a quote
            // character within a quoted word.
            out.append(next);
            break;
        }
    }
    return out;
}

bool isFieldCode(QChar c)
{
    // Case matters. A code not listed, such as "%z", stays in the word unchanged.
    return QStringView(u"fFuUdDnNickvm").contains(c);
}

// The first argument of an Exec value: double quotes group, a backslash inside them escapes
// the next character, "%%" is a percent sign and field codes disappear.
QString firstExecWord(const QString& exec)
{
    // Quotes group without ending the word: "/opt/my app/run" %U with its quotes gives /opt/my
    // app/run, and /opt/"my app"/run gives the same.
    QString word;
    bool inQuotes = false;
    // Tells an empty quoted word from no word yet: with "" first, the result is empty rather than
    // the next argument.
    bool hadQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
                continue;
            }
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word.append(exec[++i]);
                continue;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            hadQuotes = true;
            continue;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (!word.isEmpty() || hadQuotes)
                return word;
            continue;
        }
        // Applies inside quotes too. A leading field code leaves the word empty, so "%U app" goes
        // on to give "app".
        if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            const QChar code = exec[i + 1];
            if (code == QLatin1Char('%')) {
                word.append(QLatin1Char('%'));
                ++i;
                continue;
            }
            if (isFieldCode(code)) {
                ++i;
                continue;
            }
        }
        word.append(c);
    }
    return word;
}

QString canonicalOrClean(const QString& path)
{
    // canonicalFilePath() follows symbolic links but is empty for a path that does not exist; the
    // fallback only tidies the text, so there is still something to compare.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

bool BundleIdentityVerifier::checkPreferredURL(const QString& runningURL, const std::optional<QString>& preferredURL,
                                               const QString& bundleIdentifier, const InvariantSink& report)
{
    if (!preferredURL)
        return true;
    // A comparison of text that follows no links, so both paths should already be canonical, as
    // verify() passes them.
    const QString running = QDir::cleanPath(runningURL);
    const QString preferred = QDir::cleanPath(*preferredURL);
    if (running == preferred)
        return true;
    // Without a sink the mismatch still returns false.
    if (report) {
        report(invariantId(), {{QStringLiteral("bundle.identifier"), bundleIdentifier},
                               {QStringLiteral("running.url"), running},
                               {QStringLiteral("preferred.url"), preferred}});
    }
    return false;
}

std::optional<QString> BundleIdentityVerifier::programOfDesktopEntry(const QByteArray& contents)
{
    const QString text = QString::fromUtf8(contents);
    bool inMainGroup = false;
    std::optional<QString> tryExec;
    std::optional<QString> exec;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches this off, so the Exec of a "[Desktop Action ...]"
            // group is not mistaken for the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a space written as \s at either end of the value survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // The first occurrence of each key wins. The choice between the two waits until all lines
        // are read, since TryExec may come after Exec.
        if (key == QLatin1String("TryExec") && !tryExec)
            tryExec = value;
        else if (key == QLatin1String("Exec") && !exec)
            exec = value;
    }
    // Taken whole, without quoting rules or field codes, so spaces in it belong to the path. An
    // empty TryExec falls through to Exec.
    if (tryExec && !tryExec->isEmpty())
        return tryExec;
    if (exec) {
        QString word = firstExecWord(*exec);
        if (!word.isEmpty())
            return word;
    }
    return std::nullopt;
}

std::optional<QString> BundleIdentityVerifier::preferredURL(const QString& entryName)
{
    const QString entryPath = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryName);
    if (entryPath.isEmpty())
        return std::nullopt;
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto program = programOfDesktopEntry(file.readAll());
    if (!program)
        return std::nullopt;
    // A program the entry names but that cannot be found still differs from us: report it
    // as named rather than passing the check.
    QString resolved = *program;
    // Only a bare name is searched for in this process's PATH; a name with a slash is used as a
    // path.
    if (!program->contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(*program);
        if (!found.isEmpty())
            resolved = found;
    }
    return canonicalOrClean(resolved);
}

QString BundleIdentityVerifier::runningURL()
{
    // This link leads to the running executable, and canonicalising follows it to the real file,
    // which makes it comparable with preferredURL().
    return canonicalOrClean(QStringLiteral("/proc/self/exe"));
}

bool BundleIdentityVerifier::verify(const QString& bundleIdentifier, const InvariantSink& report)
{
    return checkPreferredURL(runningURL(), preferredURL(), bundleIdentifier, report);
}

bool BundleIdentityVerifier::verify(const QString& bundleIdentifier)
{
    return verify(bundleIdentifier, reporterSink());
}

BundleIdentityVerifier::InvariantSink BundleIdentityVerifier::reporterSink()
{
    // The id argument is not needed, as the catalog rule already identifies the invariant. Nothing
    // is captured, so the sink may outlive the caller.
    return [](const QString&, const QMap<QString, QString>& context) {
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::AppBundleIdentityPreferredUrl),
                                             context);
    };
}

} // namespace zenquil
