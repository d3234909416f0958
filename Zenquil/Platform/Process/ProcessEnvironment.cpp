/*
 * Builds the environment list for a child process. The parts meet in sanitize(): it turns the
 * caller's entries into a name-to-value table, applies terminalDefaults() to it and stores PATH
 * last. That PATH comes from childPATH(), which gets the caller's PATH and the folders that
 * defaultPATHEntries() reads from disk through parsePATHLines(). A search-path file that cannot be
 * read or decoded adds no folders and raises no error, so callers have no failure to handle.
 */
#include "Platform/Process/ProcessEnvironment.h"

#include "Support/TextTrim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace zenquil {

namespace {

bool isPathSeparator(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
    case u' ':
    case u':':
        return true;
    default:
        return false;
    }
}

// A file's text when it is a readable UTF-8 file; folders and other encodings give nothing.
std::optional<QString> readUtf8File(const QString& path)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so the error state is what tells a
    // partial read from a whole file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Invalid bytes decode to replacement characters, which would end up inside folder names; the
    // whole file is dropped instead.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Splits at the first "=", so a value may hold more of them: "A=b=c" gives "A" and "b=c".
std::optional<std::pair<QString, QString>> splitEntry(const QString& entry)
{
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(entry.left(eq), entry.mid(eq + 1));
}

} // namespace

QStringList ProcessEnvironment::parsePATHLines(QStringView text)
{
    QStringList result;
    qsizetype start = 0;
    // Adds the piece from start up to end. Neighbouring separators make an empty range, which adds
    // nothing: in "/a: /b" the space right after the colon is skipped this way.
    auto take = [&](qsizetype end) {
        if (end > start) {
            QString piece = TextTrim::whitespaceAndNewlines(text.mid(start, end - start));
            if (!piece.isEmpty())
                result.append(piece);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isPathSeparator(text[i].unicode())) {
            take(i);
            start = i + 1;
        }
    }
    // The last piece has no separator after it, so the loop has not taken it yet.
    take(text.size());
    return result;
}

const QStringList& ProcessEnvironment::fallbackPATHEntries()
{
    static const QStringList folders{
        QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
        QStringLiteral("/usr/local/go/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    return folders;
}

QStringList ProcessEnvironment::defaultPATHEntries(const QString& etcDirectory)
{
    QStringList entries;
    const QDir etc(etcDirectory);
    if (auto text = readUtf8File(etc.filePath(QStringLiteral("paths"))))
        entries += parsePATHLines(*text);

    const QDir pathsD(etc.filePath(QStringLiteral("paths.d")));
    if (pathsD.exists()) {
        // Subfolders and dangling links are listed too; readUtf8File() gives nothing for them, so
        // they need no filter here.
        QStringList names = pathsD.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort);
        // Code-point order, so the result does not depend on the locale.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
        for (const QString& name : names) {
            if (auto text = readUtf8File(pathsD.filePath(name)))
                entries += parsePATHLines(*text);
        }
    }

    if (entries.isEmpty())
        return fallbackPATHEntries();
    return entries;
}

QString ProcessEnvironment::mergedPATH(QStringView currentPath, const QStringList& defaultEntries)
{
    QStringList result;
    QSet<QString> taken;
    // The set answers whether a folder is already named, while the list keeps the order of first
    // appearance.
    auto add = [&](const QString& folder) {
        if (!taken.contains(folder)) {
            taken.insert(folder);
            result.append(folder);
        }
    };
    for (const QString& folder : defaultEntries)
        add(folder);
    // An empty piece in PATH means the current directory to a shell, so dropping empty pieces also
    // keeps that meaning out of the result.
    for (QStringView piece : currentPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        add(piece.toString());
    return result.join(QLatin1Char(':'));
}

QString ProcessEnvironment::childPATH(QStringView inheritedPath, const QStringList& systemEntries)
{
    // The desktop session's PATH is the user's own, so it leads; the system folders only fill
    // in what it lacks. mergedPATH keeps its first argument's pieces after the given entries.
    QStringList existing;
    for (const QString& folder : systemEntries) {
        if (QFileInfo(folder).isDir())
            existing.append(folder);
    }
    // Never an empty PATH, even on a machine without any of the system folders.
    if (existing.isEmpty() && inheritedPath.split(QLatin1Char(':'), Qt::SkipEmptyParts).isEmpty())
        existing = systemEntries;
    QStringList inherited;
    for (QStringView piece : inheritedPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        inherited.append(piece.toString());
    // With "/home/u/bin:/usr/bin" inherited and the existing system folders /usr/bin and /bin, the
    // result is "/home/u/bin:/usr/bin:/bin".
    return mergedPATH(existing.join(QLatin1Char(':')), inherited);
}

QStringList ProcessEnvironment::terminalDefaults()
{
    QStringList defaults{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                         QStringLiteral("LANG=en_US.UTF-8")};
    // USER appears twice in the copied list; the second copy never adds anything.
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "USER", "HOME"}) {
        // A variable that is set but empty is still copied, as "NAME=".
        if (qEnvironmentVariableIsSet(name))
            defaults.append(QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name));
    }
    return defaults;
}

QStringList ProcessEnvironment::sanitize(const QStringList& entries, const QString& etcDirectory)
{
    // Insertion order is kept only to make the output stable to look at.
    QStringList names;
    QHash<QString, QString> values;
    // A repeated name keeps its first place but takes the newest value: A=1, B=2, A=3 comes out as
    // A=3, B=2.
    auto store = [&](const QString& name, const QString& value) {
        if (!values.contains(name))
            names.append(name);
        values.insert(name, value);
    };

    for (const QString& entry : entries) {
        if (auto kv = splitEntry(entry))
            store(kv->first, kv->second);
    }
    for (const QString& entry : terminalDefaults()) {
        auto kv = splitEntry(entry);
        if (!kv)
            continue;
        // The terminal type is our emulator's, whatever terminal started the application.
        const bool forced = kv->first == QLatin1String("TERM") || kv->first == QLatin1String("COLORTERM");
        // The test is for the name, not its value: a caller's "LANG=" counts as present and stays
        // empty.
        if (forced || !values.contains(kv->first))
            store(kv->first, kv->second);
    }
    const QString path = QStringLiteral("PATH");
    // Without a PATH among the entries the lookup gives an empty string, and the child gets the
    // system folders alone. The application's own PATH is not consulted here.
    store(path, childPATH(values.value(path), defaultPATHEntries(etcDirectory)));

    QStringList result;
    result.reserve(names.size());
    for (const QString& name : names)
        result.append(name + QLatin1Char('=') + values.value(name));
    return result;
}

} // namespace zenquil
