/*
 * Each test writes a SQLite file with plain SQL through Fixture, then lets a CodexStateStore open
 * the same path by itself and judges what selectThread returns. A result is one of three things: a
 * thread, no thread without an error, or an error with a kind. The test class supplies the path
 * inside a scoped test home and creates its folder. Most tests put the Fixture in a block of its
 * own, because its destructor closes the writing connection before the store reads. Only the test
 * of a busy database keeps a writer open on purpose.
 */
#include "Services/StatusMonitor/Codex/CodexStateStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace zenquil {
namespace {

// A database file built by the test, as Codex would leave it.
class Fixture {
public:
    // SQLITE_OPEN_CREATE makes a Fixture on a removed path start a new database. The checks are
    // EXPECT rather than ASSERT because a fatal assertion returns from its function, which
    // GoogleTest does not support in a constructor.
    explicit Fixture(const QString& path)
        : path_(path)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
    }
    ~Fixture() { sqlite3_close(db_); }
    void exec(const char* sql)
    {
        // SQLite allocates this message itself, so it goes back through sqlite3_free, which
        // accepts the null left by a successful run. The failing statement is printed beside it.
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << " in " << sql;
        sqlite3_free(error);
    }

private:
    QString path_;
    sqlite3* db_ = nullptr;
};

class CodexStateStoreTest : public ::testing::Test {
protected:
    QString databasePath() const { return home.path(QStringLiteral("codex/state_5.sqlite")); }
    void writeFileBytes(const QByteArray& bytes) const
    {
        // A failed ASSERT leaves only this helper; the calling test would go on.
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // SQLite creates a missing database file but not a missing folder, so the folder must exist
    // before the first Fixture.
    void SetUp() override { QDir().mkpath(QFileInfo(databasePath()).path()); }

    testing::ScopedTestHome home;
};

// The order of the columns matters: several inserts give no column list and must supply all twelve
// values in exactly this order.
constexpr const char* kFullTable =
    "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at_ms INTEGER, updated_at_ms INTEGER,"
    " cwd TEXT NOT NULL, model TEXT, cli_version TEXT, tokens_used INTEGER, git_branch TEXT, is_archived INTEGER,"
    " archived_at_ms INTEGER, archived_at TEXT)";

TEST_F(CodexStateStoreTest, DefaultsToTheCodexFolderOfHome)
{
    EXPECT_EQ(CodexStateStore().databasePath(), QDir::homePath() + QStringLiteral("/.codex/state_5.sqlite"));
    EXPECT_TRUE(CodexStateStore::defaultDatabasePath().startsWith(home.home()));
}

TEST_F(CodexStateStoreTest, ReadsTheNewestThreadOfTheSessionOrItsRollout)
{
    Fixture db(databasePath());
    db.exec(kFullTable);
    // The version is stored with its "codex-cli " prefix and a trailing newline, and is expected
    // back as the bare 0.177.3.
    db.exec("INSERT INTO threads VALUES ('sess-1', '/r/one.jsonl', 100, 200, '/w', 'gpt-5', 'codex-cli 0.177.3\n',"
            " 4200, 'main', 0, NULL, NULL)");
    // This row and the next share the rollout path and the update time 300, so only the creation
    // times, 100 and 150, can decide between them.
    db.exec("INSERT INTO threads VALUES ('sess-2', '/r/two.jsonl', 100, 300, '/w', 'o3', '', NULL, '', NULL, NULL, NULL)");
    db.exec("INSERT INTO threads VALUES ('sess-3', '/r/two.jsonl', 150, 300, '/w', NULL, NULL, NULL, NULL, 0, NULL, NULL)");
    const CodexStateStore store(databasePath());

    CodexStateStore::Result result = store.selectThread(QStringLiteral("sess-1"), std::nullopt);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.thread);
    CodexThreadState expected;
    expected.id = QStringLiteral("sess-1");
    expected.rolloutPath = QStringLiteral("/r/one.jsonl");
    expected.model = QStringLiteral("gpt-5");
    expected.cliVersion = QStringLiteral("0.177.3");
    expected.tokensUsed = 4200;
    expected.gitBranch = QStringLiteral("main");
    expected.createdAtMs = 100;
    expected.updatedAtMs = 200;
    EXPECT_EQ(*result.thread, expected);

    // Matched by the rollout path too: the newer update wins, then the newer creation.
    result = store.selectThread(QStringLiteral("sess-1"), QStringLiteral("/r/two.jsonl"));
    ASSERT_TRUE(result.ok() && result.thread);
    // All three rows match: sess-1 by its id, the other two by the path. Update time 300 beats 200
    // and drops sess-1, then creation time 150 beats 100 and leaves sess-3.
    EXPECT_EQ(result.thread->id, QStringLiteral("sess-3"));
    EXPECT_FALSE(result.thread->model || result.thread->cliVersion);

    // Empty texts read as absent.
    result = store.selectThread(QStringLiteral("sess-2"), std::nullopt);
    ASSERT_TRUE(result.ok() && result.thread);
    EXPECT_FALSE(result.thread->cliVersion || result.thread->gitBranch);

    // Values are bound, never spliced into the statement.
    result = store.selectThread(QStringLiteral("x' OR '1'='1"), QStringLiteral("' OR 1=1 --"));
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.thread);
    result = store.selectThread(QStringLiteral("unknown"), std::nullopt);
    // No matching row is a normal answer: ok() holds and the thread is empty. Callers have to
    // check both.
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.thread);
}

TEST_F(CodexStateStoreTest, WorksWithAnyTableThatHasIdAndCwd)
{
    struct Case {
        const char* label;
        const char* table;
        const char* row;
        std::optional<QString> rolloutPath; // asked for besides the session
        bool found;
        // Compared only when a thread is found.
        bool archived;
    };
    // The second and the last case ask for the same path against a row with another id, so only
    // the table that has a rollout_path column can match. In the archive cases any one sign is
    // enough: the text 'no' with the time 5 counts as archived, with the time 0 it does not.
    const Case cases[] = {
        {"only id and cwd", "CREATE TABLE threads (id TEXT, cwd TEXT)", "INSERT INTO threads VALUES ('s', '/w')", {}, true,
         false},
        {"rollout ignored without its column", "CREATE TABLE threads (id TEXT, cwd TEXT)",
         "INSERT INTO threads VALUES ('other', '/w')", QStringLiteral(""), false, false},
        {"archived column", "CREATE TABLE threads (id TEXT, cwd TEXT, archived INTEGER)",
         "INSERT INTO threads VALUES ('s', '/w', 1)", {}, true, true},
        {"archived flag as text", "CREATE TABLE threads (id TEXT, cwd TEXT, is_archived TEXT)",
         "INSERT INTO threads VALUES ('s', '/w', 'YeS')", {}, true, true},
        {"text no, archived time", "CREATE TABLE threads (id TEXT, cwd TEXT, is_archived TEXT, archived_at_ms INTEGER)",
         "INSERT INTO threads VALUES ('s', '/w', 'no', 5)", {}, true, true},
        {"text no alone", "CREATE TABLE threads (id TEXT, cwd TEXT, is_archived TEXT, archived_at_ms INTEGER)",
         "INSERT INTO threads VALUES ('s', '/w', 'no', 0)", {}, true, false},
        {"archived date text", "CREATE TABLE threads (id TEXT, cwd TEXT, archived_at TEXT)",
         "INSERT INTO threads VALUES ('s', '/w', '2026-01-01')", {}, true, true},
        {"empty rollout path matches", "CREATE TABLE threads (id TEXT, cwd TEXT, rollout_path TEXT)",
         "INSERT INTO threads VALUES ('other', '/w', '')", QStringLiteral(""), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The tables of the cases differ but share one name, so CREATE TABLE would fail on the
        // file of the case before.
        QFile::remove(databasePath());
        {
            Fixture db(databasePath());
            db.exec(c.table);
            db.exec(c.row);
        }
        const CodexStateStore::Result result = CodexStateStore(databasePath()).selectThread(QStringLiteral("s"), c.rolloutPath);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.thread.has_value(), c.found);
        if (!result.thread)
            continue;
        EXPECT_EQ(result.thread->isArchived, c.archived);
        // The table holds a single row, so a match has exactly one candidate.
        EXPECT_EQ(result.thread->candidateCount, 1);
    }
}

TEST_F(CodexStateStoreTest, ColumnsOfUnexpectedTypesAreConverted)
{
    {
        Fixture db(databasePath());
        db.exec(kFullTable);
        // Column affinity changes some values on the way in: 42 becomes text in a TEXT column and
        // '7' a number in an INTEGER one. 'many' and 'true' cannot become integers and stay text,
        // and the blob stays a blob, so the store has to convert those when reading. 'true' is the
        // only sign of archiving here, as the time is NULL and the date text is empty.
        db.exec("INSERT INTO threads VALUES ('s', 42, '7', '9', '/w', 5, 0.5, 'many', x'6d61696e', 'true', NULL, '')");
    }
    const CodexStateStore::Result result = CodexStateStore(databasePath()).selectThread(QStringLiteral("s"), std::nullopt);
    ASSERT_TRUE(result.ok() && result.thread);
    EXPECT_EQ(result.thread->rolloutPath, QStringLiteral("42"));
    EXPECT_EQ(result.thread->createdAtMs, 7);
    EXPECT_EQ(result.thread->updatedAtMs, 9);
    EXPECT_EQ(result.thread->model, QStringLiteral("5"));
    EXPECT_EQ(result.thread->cliVersion, QStringLiteral("0.5"));
    EXPECT_EQ(result.thread->tokensUsed, 0); // SQLite's integer reading of a non-number
    EXPECT_EQ(result.thread->gitBranch, QStringLiteral("main"));
    EXPECT_TRUE(result.thread->isArchived);
}

TEST_F(CodexStateStoreTest, FailuresAndMissingData)
{
    // This one store serves the whole test while the file under it is removed and replaced, so
    // each call has to go by what is at the path at that moment.
    const CodexStateStore store(databasePath());
    CodexStateStore::Result result = store.selectThread(QStringLiteral("s"), std::nullopt);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, CodexStateStoreError::Kind::OpenFailed);
    EXPECT_FALSE(result.error->message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(databasePath())) << "a read-only open never creates the database";

    // A FIFO where the database or its write-ahead log should be is refused before SQLite opens
    // it: that open would wait for a writer, on the GUI thread.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        SCOPED_TRACE(suffix.toStdString());
        QFile::remove(databasePath());
        {
            Fixture db(databasePath());
            // The journal mode is kept in the database file, so SQLite would look for the "-wal"
            // file at the next open too.
            db.exec("PRAGMA journal_mode=WAL");
            db.exec(kFullTable);
        }
        const QString fifo = databasePath() + suffix;
        // With the empty suffix this removes the database just built and the FIFO takes its place.
        // With "-wal" the database stays intact and only its log is a FIFO. mkfifo fails on an
        // existing path, so the removal has to come first.
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        result = store.selectThread(QStringLiteral("s"), std::nullopt);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, CodexStateStoreError::Kind::OpenFailed);
        QFile::remove(fifo);
    }
    QFile::remove(databasePath());

    struct Case {
        const char* label;
        const char* schema;
        CodexStateStoreError::Kind kind;
    };
    // The other columns are optional, but without id or cwd the table cannot be used, and that is
    // told apart from a file that cannot be opened.
    const Case cases[] = {
        {"no threads table", "CREATE TABLE other (id TEXT, cwd TEXT)", CodexStateStoreError::Kind::SchemaUnavailable},
        {"no cwd", "CREATE TABLE threads (id TEXT, model TEXT)", CodexStateStoreError::Kind::SchemaUnavailable},
        {"no id", "CREATE TABLE threads (cwd TEXT)", CodexStateStoreError::Kind::SchemaUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(databasePath());
        {
            Fixture db(databasePath());
            db.exec(c.schema);
        }
        result = store.selectThread(QStringLiteral("s"), std::nullopt);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
    }

    QFile::remove(databasePath());
    writeFileBytes("this is not a database, just some bytes that fill a page of text .......");
    result = store.selectThread(QStringLiteral("s"), std::nullopt);
    // SQLite notices a wrong header at the first read, not in the open call, so any kind of error
    // is accepted here.
    ASSERT_TRUE(result.error);
}

TEST_F(CodexStateStoreTest, ALockedDatabaseIsNoDataAndALiveOneIsRead)
{
    {
        Fixture db(databasePath());
        db.exec(kFullTable);
        db.exec("INSERT INTO threads (id, cwd, model) VALUES ('s', '/w', 'gpt-5')");
    }
    const CodexStateStore store(databasePath());
    {
        // Codex in the middle of a write, in the rollback journal mode.
        Fixture writer(databasePath());
        // In this journal mode an exclusive transaction shuts out readers as well. The store must
        // report that as no thread, not as an error, just as when no row matches.
        writer.exec("BEGIN EXCLUSIVE");
        writer.exec("UPDATE threads SET model = 'o3'");
        const CodexStateStore::Result result = store.selectThread(QStringLiteral("s"), std::nullopt);
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(result.thread);
        // Takes the update back, so the next block starts from 'gpt-5' again.
        writer.exec("ROLLBACK");
    }
    {
        // In WAL mode a reader sees the last commit while a write is under way.
        Fixture writer(databasePath());
        // The switch to WAL needs the database to itself, so it relies on the earlier writer
        // having been closed at the end of its block.
        writer.exec("PRAGMA journal_mode=WAL");
        writer.exec("BEGIN IMMEDIATE");
        writer.exec("UPDATE threads SET model = 'o3'");
        const CodexStateStore::Result result = store.selectThread(QStringLiteral("s"), std::nullopt);
        ASSERT_TRUE(result.ok() && result.thread);
        EXPECT_EQ(result.thread->model, QStringLiteral("gpt-5"));
        writer.exec("COMMIT");
        // The same store sees the commit at its next call, so it holds no old snapshot between
        // calls. The writer is still open, so the new value is read by way of the write-ahead log.
        EXPECT_EQ(store.selectThread(QStringLiteral("s"), std::nullopt).thread->model, QStringLiteral("o3"));
    }
}

} // namespace
} // namespace zenquil
