/*
 * Looks up one thread row in a SQLite database that another program may be writing. selectThread
 * checks the file types, opens the database read-only, learns the table's columns and builds a
 * query that fits them, so differing schemas can be read by the same code. Missing columns are
 * replaced by constants, which keeps the positions of the result fixed. The connection lives for
 * one call, and each way out after the open has to finalize its statement and close it.
 */
#include "Services/StatusMonitor/Codex/CodexStateStore.h"

#include "Services/StatusMonitor/Codex/CodexVersionAdapter.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>
#include <sys/stat.h>

namespace zenquil {

namespace {

// Codex may hold a write lock for a moment; we read on the GUI thread, so wait only briefly.
constexpr int kBusyTimeoutMs = 50;

// SQLite opens the database and its journal files itself, without O_NONBLOCK or O_NOCTTY: a
// FIFO or a terminal Codex's folder holds in their place would stall the GUI thread or become
// the application's terminal. Only regular files, or none, are let through to it.
std::optional<QString> notRegularFile(const QString& databasePath)
{
    // The write-ahead log and shared-memory files are checked along with the database, as SQLite
    // derives their names by adding these suffixes.
    for (const QString& path : {databasePath, databasePath + QStringLiteral("-wal"), databasePath + QStringLiteral("-shm")}) {
        struct stat st {};
        // stat follows links, so a link to a regular file passes. A path that cannot be examined,
        // such as a missing one, passes too; for the database itself the open then reports the
        // failure.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return path;
    }
    return std::nullopt;
}

std::optional<qint64> integerColumn(sqlite3_stmt* statement, int column)
{
    // Keeps NULL apart from a stored 0, since sqlite3_column_int64 returns 0 for both.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

} // namespace

QString CodexStateStore::defaultDatabasePath()
{
    return QDir::homePath() + QStringLiteral("/.codex/state_5.sqlite");
}

CodexStateStore::CodexStateStore(QString databasePath)
    : databasePath_(std::move(databasePath))
{
}

std::optional<QString> CodexStateStore::text(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // The order matters: fetching the text may convert the value, and the byte count must describe
    // the converted form. The pointer belongs to SQLite and lasts only until the statement moves
    // on, so fromUtf8 copies the bytes. Empty text is returned as nothing, like NULL.
    const unsigned char* bytes = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    if (!bytes || length <= 0)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), length);
}

std::optional<QSet<QString>> CodexStateStore::availableColumns(sqlite3* db, bool* busy)
{
    *busy = false;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA table_info(threads)", -1, &statement, nullptr);
    QSet<QString> columns;
    if (code == SQLITE_OK) {
        // Column 1 of table_info is the column's name. The loop leaves the final result code in
        // code, for the busy check below. A table that does not exist yields no rows rather than
        // an error, and so ends as an empty set.
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            if (const std::optional<QString> name = text(statement, 1))
                columns.insert(*name);
        }
    }
    sqlite3_finalize(statement);
    // Codex holding the database is a moment without data, not a broken schema.
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        *busy = true;
        return std::nullopt;
    }
    if (columns.isEmpty())
        return std::nullopt;
    return columns;
}

CodexStateStore::Result CodexStateStore::selectThread(const QString& sessionID,
                                                      const std::optional<QString>& rolloutPath) const
{
    if (const std::optional<QString> refused = notRegularFile(databasePath_))
        return {std::nullopt, CodexStateStoreError{CodexStateStoreError::Kind::OpenFailed,
                                                   QStringLiteral("Not a regular file: ") + *refused}};
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(databasePath_).constData(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually hands back a handle even when opening fails. It carries the message, which
    // must be copied before the close, and it has to be closed; closing a null handle does
    // nothing.
    if (opened != SQLITE_OK || !db) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("nil db");
        sqlite3_close(db);
        return {std::nullopt, CodexStateStoreError{CodexStateStoreError::Kind::OpenFailed, message}};
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    bool busy = false;
    const std::optional<QSet<QString>> columns = availableColumns(db, &busy);
    if (busy) {
        sqlite3_close(db);
        // No thread and no error, so ok() is true and callers see the same result as for an
        // unknown session.
        return {};
    }
    // These two columns are the minimum; every other column has a replacement in the select list.
    if (!columns || !columns->contains(QStringLiteral("id")) || !columns->contains(QStringLiteral("cwd"))) {
        sqlite3_close(db);
        return {std::nullopt, CodexStateStoreError{CodexStateStoreError::Kind::SchemaUnavailable, {}}};
    }

    // Only names from this fixed list ever reach the statement; the values are bound.
    const auto column = [&](const char* name, const char* replacement) {
        return columns->contains(QLatin1String(name)) ? QString::fromLatin1(name) : QString::fromLatin1(replacement);
    };
    // The order here is the contract with the numeric indexes used below, from 0 for id to 10 for
    // archived_at. The "AS" aliases also keep ORDER BY valid when a timestamp column is missing.
    // Index 8 takes is_archived, else archived, else a constant 0.
    QStringList select{QStringLiteral("id"),
                       column("rollout_path", "NULL AS rollout_path"),
                       column("model", "NULL AS model"),
                       column("cli_version", "NULL AS cli_version"),
                       column("tokens_used", "NULL AS tokens_used"),
                       column("git_branch", "NULL AS git_branch"),
                       column("created_at_ms", "NULL AS created_at_ms"),
                       column("updated_at_ms", "NULL AS updated_at_ms"),
                       columns->contains(QStringLiteral("is_archived")) ? QStringLiteral("is_archived")
                                                                        : column("archived", "0 AS archived"),
                       column("archived_at_ms", "NULL AS archived_at_ms"),
                       column("archived_at", "NULL AS archived_at")};
    // The same flag decides whether ?2 appears in the statement and whether it is bound; the two
    // must agree.
    const bool matchRollout = rolloutPath.has_value() && columns->contains(QStringLiteral("rollout_path"));

    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", "))
                  + QStringLiteral("\nFROM threads\nWHERE id = ?1 ");
    if (matchRollout)
        sql += QStringLiteral("OR rollout_path = ?2");
    // A match by id has no priority over a match by rollout path: the most recently updated row
    // wins, with creation time breaking ties. SQLite sorts NULL lowest, so rows without a time
    // come last in this descending order.
    sql += QStringLiteral("\nORDER BY updated_at_ms DESC, created_at_ms DESC\nLIMIT 1");

    sqlite3_stmt* statement = nullptr;
    const QByteArray sqlText = sql.toUtf8();
    if (sqlite3_prepare_v2(db, sqlText.constData(), int(sqlText.size()), &statement, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return {std::nullopt, CodexStateStoreError{CodexStateStoreError::Kind::QueryFailed, message}};
    }
    const QByteArray session = sessionID.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_text(statement, 1, session.constData(), int(session.size()), SQLITE_TRANSIENT);
    const QByteArray rollout = rolloutPath.value_or(QString()).toUtf8();
    if (matchRollout)
        sqlite3_bind_text(statement, 2, rollout.constData(), int(rollout.size()), SQLITE_TRANSIENT);

    Result result;
    // Any step result other than a row leaves the result empty with no error set.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        CodexThreadState thread;
        thread.id = text(statement, 0).value_or(QString());
        thread.rolloutPath = text(statement, 1);
        thread.model = text(statement, 2);
        thread.cliVersion = CodexVersionAdapter::normalize(text(statement, 3));
        thread.tokensUsed = integerColumn(statement, 4);
        thread.gitBranch = text(statement, 5);
        thread.createdAtMs = integerColumn(statement, 6);
        thread.updatedAtMs = integerColumn(statement, 7);
        const std::optional<qint64> archivedFlag = integerColumn(statement, 8);
        const QString archivedText = text(statement, 8).value_or(QString()).toLower();
        const std::optional<qint64> archivedAtMs = integerColumn(statement, 9);
        // One sign is enough: a non-zero flag, the words "true" or "yes" in any case (which read
        // as 0 as integers), a positive archived_at_ms, or any non-empty text in archived_at.
        thread.isArchived = (archivedFlag && *archivedFlag != 0) || archivedText == QLatin1String("true")
                            || archivedText == QLatin1String("yes") || (archivedAtMs && *archivedAtMs > 0)
                            || text(statement, 10).has_value();
        thread.candidateCount = 1;
        result.thread = std::move(thread);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

} // namespace zenquil
