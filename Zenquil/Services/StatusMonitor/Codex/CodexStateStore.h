#pragma once

#include <QSet>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace zenquil {

// One row of Codex's "threads" table: a conversation with its model, version and rollout file.
struct CodexThreadState {
    QString id;
    std::optional<QString> rolloutPath;
    std::optional<QString> model;
    std::optional<QString> cliVersion;
    std::optional<qint64> tokensUsed;
    std::optional<QString> gitBranch;
    std::optional<qint64> createdAtMs;
    std::optional<qint64> updatedAtMs;
    bool isArchived = false;
    int candidateCount = 1;

    bool operator==(const CodexThreadState&) const = default;
};

struct CodexStateStoreError {
    enum class Kind { OpenFailed, QueryFailed, SchemaUnavailable, AmbiguousSession };
    Kind kind = Kind::OpenFailed;
    QString message; // SQLite's words, for OpenFailed and QueryFailed

    bool operator==(const CodexStateStoreError&) const = default;
};

// Reads Codex's state database, which Codex owns and writes while it runs. Every call opens
// it read-only (never creating it), asks which columns "threads" has, reads one row with a
// parameterised statement and closes it again. A busy or locked database reads as "no row".
class CodexStateStore {
public:
    struct Result {
        std::optional<CodexThreadState> thread;
        std::optional<CodexStateStoreError> error;
        bool ok() const { return !error; }
    };

    // "$HOME/.codex/state_5.sqlite".
    static QString defaultDatabasePath();

    explicit CodexStateStore(QString databasePath = defaultDatabasePath());
    const QString& databasePath() const { return databasePath_; }

    // The newest thread whose id is the session, or whose rollout file is the given one.
    Result selectThread(const QString& sessionID, const std::optional<QString>& rolloutPath) const;

private:
    // Nothing, with busy set, while another connection holds the database.
    static std::optional<QSet<QString>> availableColumns(sqlite3* db, bool* busy);
    static std::optional<QString> text(sqlite3_stmt* statement, int column);

    QString databasePath_;
};

} // namespace zenquil
