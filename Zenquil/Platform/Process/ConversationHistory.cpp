/*
 * Tells whether an agent tool has a stored conversation for a working folder, by looking through
 * that tool's files on disk. The harness selects one of two searches, and both try the folder with
 * links resolved and as given. One search derives a project folder name and reads transcripts
 * until it meets a suitable message; the other hashes the folder and checks that a database file
 * exists. Locations come from the environment map passed in, which environmentWith can build from
 * the process and a set of overrides.
 */
#include "Platform/Process/ConversationHistory.h"

#include "Models/HarnessFacts.h"

#include "Support/AgentFileOpen.h"
#include "Support/JsonReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// Transcripts grow large; the first message sits near the top of a file, so each file is
// read only this far.
constexpr qint64 kTranscriptReadLimit = 4 * 1024 * 1024;

// An empty or relative path gives an empty string, which callers treat as not set. Cleaning works
// on the text alone: "/home/a/../b/" becomes "/home/b", and links stay unresolved.
QString absoluteFolder(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(path);
}

// The folder as given and with its links resolved: the tools key their stores by the
// working folder their process sees, which has no links.
QStringList spellingsOf(const QString& folder)
{
    QStringList spellings;
    const QString given = absoluteFolder(folder);
    if (given.isEmpty())
        return spellings;
    // Empty when the folder does not exist, which leaves just the given spelling. If "/w" links to
    // "/data/w", the result is "/data/w" then "/w"; a folder without links is listed once.
    const QString resolved = QFileInfo(given).canonicalFilePath();
    if (!resolved.isEmpty())
        spellings << resolved;
    if (!spellings.contains(given))
        spellings << given;
    return spellings;
}

QString homeOf(const ConversationHistory::Environment& environment)
{
    return absoluteFolder(environment.value(QStringLiteral("HOME")));
}

// One line of a transcript that is a message of a session "--continue" resumes.
bool isContinuableMessage(const QByteArray& line, const QString& requiredFolder)
{
    // A cheap text test that spares most unrelated lines the cost of JSON parsing.
    if (!line.contains("\"type\""))
        return false;
    const std::optional<QJsonObject> record = JsonReader::parseObject(line.trimmed());
    if (!record)
        return false;
    const std::optional<QString> type = JsonReader::asString(record->value(QStringLiteral("type")));
    if (!type || (*type != QStringLiteral("user") && *type != QStringLiteral("assistant")))
        return false;
    if (JsonReader::asBool(record->value(QStringLiteral("isSidechain"))).value_or(false))
        return false;
    // Sessions of "claude -p" and of the SDK are left out of what "--continue" offers.
    const QString entrypoint = JsonReader::asString(record->value(QStringLiteral("entrypoint"))).value_or(QString());
    // A record without an entrypoint passes, since the empty default does not start with "sdk".
    if (entrypoint.startsWith(QStringLiteral("sdk")))
        return false;
    // An empty requiredFolder turns this test off. Otherwise the match is exact, and a record
    // without a "cwd" is rejected.
    if (!requiredFolder.isEmpty()
        && JsonReader::asString(record->value(QStringLiteral("cwd"))).value_or(QString()) != requiredFolder)
        return false;
    return true;
}

bool transcriptHasMessage(const QString& path, const QString& requiredFolder)
{
    // Claude writes the transcripts: opened without effect, and read only when a regular file.
    const int fd = AgentFileOpen::open(QFile::encodeName(path), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st {};
    QFile file;
    // Checking the open descriptor rather than the path means the type belongs to the very file
    // that is read. Once open succeeds, AutoCloseHandle makes the QFile close the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    while (!file.atEnd() && file.pos() < kTranscriptReadLimit) {
        const QByteArray line = file.readLine(kTranscriptReadLimit);
        if (isContinuableMessage(line, requiredFolder))
            return true;
    }
    return false;
}

bool claudeHasConversation(const QString& folder, const ConversationHistory::Environment& environment)
{
    // When set to an absolute path this replaces "~/.claude" entirely, and HOME is then not
    // needed.
    QString configFolder = absoluteFolder(environment.value(QStringLiteral("CLAUDE_CONFIG_DIR")));
    if (configFolder.isEmpty()) {
        const QString home = homeOf(environment);
        if (home.isEmpty())
            return false;
        configFolder = home + QStringLiteral("/.claude");
    }
    const QDir projects(configFolder + QStringLiteral("/projects"));
    for (const QString& spelling : spellingsOf(folder)) {
        const QString name = ConversationHistory::claudeProjectName(spelling);
        QStringList candidates;
        // A cut name is shared by every folder with the same beginning: only a transcript
        // written in this very folder counts then.
        QString requiredFolder;
        if (name.size() <= ConversationHistory::kClaudeProjectNameLimit) {
            candidates << name;
        } else {
            requiredFolder = spelling;
            // With a limit of N, a name of N + 1 characters matches entries that begin with its
            // first N characters and a dash; what follows the dash is not compared.
            const QString prefix = name.left(ConversationHistory::kClaudeProjectNameLimit) + QLatin1Char('-');
            for (const QString& entry : projects.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (entry.startsWith(prefix))
                    candidates << entry;
            }
        }
        for (const QString& candidate : std::as_const(candidates)) {
            const QDir project(projects.filePath(candidate));
            // Sorted newest first. The order affects how soon a match is found, not the answer.
            const QStringList transcripts =
                project.entryList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::Readable, QDir::Time);
            for (const QString& transcript : transcripts) {
                if (transcriptHasMessage(project.filePath(transcript), requiredFolder))
                    return true;
            }
        }
    }
    return false;
}

// The agent CLI keeps each chat as "<chats>/<md5 of the folder>/<chat id>/store.db", under
// ~/.cursor or under Cursor's configuration folder.
bool cursorHasConversation(const QString& folder, const ConversationHistory::Environment& environment)
{
    const QString home = homeOf(environment);
    QStringList stores;
    if (!home.isEmpty())
        stores << home + QStringLiteral("/.cursor/chats");
    // Both stores are searched, whichever of them exists. Without HOME, an absolute
    // XDG_CONFIG_HOME still provides one.
    QString config = absoluteFolder(environment.value(QStringLiteral("XDG_CONFIG_HOME")));
    if (config.isEmpty() && !home.isEmpty())
        config = home + QStringLiteral("/.config");
    if (!config.isEmpty())
        stores << config + QStringLiteral("/Cursor/chats");
    for (const QString& spelling : spellingsOf(folder)) {
        // The hash depends on the exact text, so another spelling of the same folder leads to an
        // unrelated directory name; hence the loop over spellings.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(spelling.toUtf8(), QCryptographicHash::Md5).toHex());
        for (const QString& store : std::as_const(stores)) {
            const QDir chats(store + QLatin1Char('/') + hash);
            for (const QString& chat : chats.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // Presence of the file is enough; its content is not read.
                if (QFileInfo(chats.filePath(chat) + QStringLiteral("/store.db")).isFile())
                    return true;
            }
        }
    }
    return false;
}

} // namespace

// An empty optional means the harness has no store known here, while false means the search ran
// and found nothing. Callers need to keep the two apart.
std::optional<bool> ConversationHistory::hasConversation(Harness harness, const QString& folder,
                                                         const Environment& environment)
{
    switch (HarnessFacts::of(harness).conversationStore) {
    case HarnessFacts::ConversationStore::ClaudeProjects: return claudeHasConversation(folder, environment);
    case HarnessFacts::ConversationStore::CursorChats: return cursorHasConversation(folder, environment);
    case HarnessFacts::ConversationStore::None: break;
    }
    return std::nullopt;
}

ConversationHistory::Environment ConversationHistory::environmentWith(const QMap<QString, QString>& overrides)
{
    Environment environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString& key : {QStringLiteral("HOME"), QStringLiteral("CLAUDE_CONFIG_DIR"),
                               QStringLiteral("XDG_CONFIG_HOME")}) {
        if (process.contains(key))
            environment.insert(key, process.value(key));
    }
    // Applied last, so overrides win over the process. An override with an empty value hides the
    // inherited one and later reads as not set.
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// Replaces each UTF-16 unit other than an ASCII letter or digit with one dash, so the length stays
// the same: "/home/me/my_app" becomes "-home-me-my-app". The result is not shortened here; the
// caller compares its size with the limit.
QString ConversationHistory::claudeProjectName(const QString& folder)
{
    QString name = folder;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!kept)
            c = QLatin1Char('-');
    }
    return name;
}

} // namespace zenquil
