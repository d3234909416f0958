#include "Services/StatusMonitor/Claude/ClaudeMonitorTestSupport.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusPayload.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::writeFile;

class ClaudeStatusPayloadTest : public testing::ClaudeMonitorTestBase {
protected:
    // Writes a status document as Claude Code's command does and waits until a span of the
    // given name has been added for it.
    void writeStatus(StatusLineMonitor& m, const QByteArray& document, const QString& span)
    {
        const qsizetype before = spans(span).size();
        ASSERT_TRUE(writeFile(claude(m).files().statusFilePath(), document));
        ASSERT_TRUE(waitUntil([&] { return spans(span).size() > before; })) << document.toStdString();
    }
    SpanAttributes lastSpan(const QString& name) const
    {
        const QList<SpanAttributes> all = spans(name);
        return all.isEmpty() ? SpanAttributes() : all.last();
    }
    QStringList violationSummaries() const
    {
        QStringList out;
        for (const InvariantViolation& v : violations()) {
            QStringList parts{v.invariantID};
            for (const char* key : {"field", "computed", "reported", "computed_added", "reported_added",
                                    "computed_removed", "reported_removed"}) {
                if (v.context.contains(QLatin1String(key)))
                    parts << QLatin1String(key) + QLatin1Char('=') + v.context.value(QLatin1String(key));
            }
            out << parts.join(QLatin1Char(' '));
        }
        return out;
    }
};

// The application's own facts win over what Claude Code reports, and every mismatch is told.
TEST_F(ClaudeStatusPayloadTest, AppliedDocumentsCarryThePanesOwnWorktreeLinesPullRequestAndRepository)
{
    const QString repo = makeRepository(QStringLiteral("main"));
    writeFile(QDir(repo).filePath(QStringLiteral("notes.txt")), "one\n");
    StatusLineMonitor& m = claudeMonitor(repo);
    m.start();
    ASSERT_TRUE(waitUntil([&] { return claude(m).cachedGitStats() == ClaudeStatusProvider::GitLineCounts{0, 2}; }, 15s));

    const struct {
        const char* name;
        QByteArray document;
        StatusLineData::Worktree worktree;
        StatusLineData::Cost cost;
        QStringList violations;
        const char* costSpan;
        const char* usedSpan;
    } cases[] = {
        {"both reported facts differ",
         R"({"worktree":{"name":"feature-x","branch":"b"},"cost":{"total_lines_added":10,"total_lines_removed":2,"total_cost_usd":0.5}})",
         {QStringLiteral("main"), QStringLiteral("b")},
         {0.5, std::nullopt, 0, 2, std::nullopt},
         {"statusline.worktree.name field=worktree.name computed=main reported=feature-x",
          "statusline.lines.source computed_added=0 reported_added=10 computed_removed=2 reported_removed=2"},
         "0.5000", "nil"},
        {"another path with the same last component, and one line count",
         R"({"workspace":{"git_worktree":"/elsewhere/main"},"cost":{"total_lines_added":10}})",
         {QStringLiteral("main"), std::nullopt},
         {std::nullopt, std::nullopt, 0, 2, std::nullopt},
         {}, "nil", "nil"},
        {"the pane's own folder", (R"({"workspace":{"git_worktree":")" + repo + R"("}})").toUtf8(),
         {QStringLiteral("main"), std::nullopt},
         {std::nullopt, std::nullopt, 0, 2, std::nullopt},
         {}, "nil", "nil"},
        {"another worktree, no cost, a repository of its own",
         R"({"workspace":{"git_worktree":"/elsewhere/other"},"repo":{"host":"x","owner":"y","name":"z"},"context_window":{"used_percentage":42}})",
         {QStringLiteral("main"), std::nullopt},
         {std::nullopt, std::nullopt, 0, 2, std::nullopt},
         {"statusline.worktree.name field=workspace.git_worktree computed=main reported=/elsewhere/other"},
         "nil", "42"},
    };
    // A pull request that arrived first stays on every document.
    ASSERT_TRUE(tracker->deliver(m.paneID(), testing::pullRequest(7, QStringLiteral("OPEN"))));
    for (const auto& c : cases) {
        InvariantReporter::shared().clearViolationsForTesting();
        writeStatus(m, c.document, QStringLiteral("statusline.payload.applied"));
        ASSERT_TRUE(m.currentData()) << c.name;
        const StatusLineData& data = *m.currentData();
        EXPECT_EQ(data.worktree, c.worktree) << c.name;
        EXPECT_EQ(data.cost, c.cost) << c.name;
        EXPECT_EQ(violationSummaries(), c.violations) << c.name;
        ASSERT_TRUE(data.pr) << c.name;
        EXPECT_EQ(data.pr->number, 7) << c.name;
        // The repository is the pane's own (none: the repository has no origin).
        EXPECT_FALSE(data.repo) << c.name;
        EXPECT_EQ(data.customFields, (QMap<QString, CustomFieldRenderValue>{})) << c.name;
        const SpanAttributes applied = lastSpan(QStringLiteral("statusline.payload.applied"));
        EXPECT_EQ(applied.value(QStringLiteral("reason")), QStringLiteral("vnode_write")) << c.name;
        EXPECT_EQ(applied.value(QStringLiteral("cost_usd")), QLatin1String(c.costSpan)) << c.name;
        EXPECT_EQ(applied.value(QStringLiteral("used_pct")), QLatin1String(c.usedSpan)) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(claude(m).files().statusFilePath()).constData(), &st), 0);
        EXPECT_EQ(applied.value(QStringLiteral("inode")), QString::number(st.st_ino)) << c.name;
        EXPECT_EQ(applied.value(QStringLiteral("pane.id")), Uuid::format(m.paneID())) << c.name;
    }
}

TEST_F(ClaudeStatusPayloadTest, UndecodableDocumentsAreRecordedAndChangeNothing)
{
    StatusLineMonitor& m = claudeMonitor();
    m.start();
    writeStatus(m, R"({"model":{"id":"opus","display_name":"Opus"}})", QStringLiteral("statusline.payload.applied"));
    const std::optional<StatusLineData> shown = m.currentData();

    const struct {
        const char* name;
        QByteArray document;
        const char* kind;
        std::optional<QString> codingPath;
        std::optional<QString> missingKey;
        QString prefix;
    } cases[] = {
        {"an opening brace", "{", "data_corrupted", std::nullopt, std::nullopt, QStringLiteral("{")},
        {"cost as text", R"({"cost":"free"})", "type_mismatch", QStringLiteral("cost"), std::nullopt,
         QStringLiteral(R"({"cost":"free"})")},
        {"a repository without its owner", R"({"repo":{"host":"h","name":"n"}})", "key_not_found",
         QStringLiteral("repo.owner"), QStringLiteral("owner"), QStringLiteral(R"({"repo":{"host":"h","name":"n"}})")},
        {"a session's identifiers", R"({"session_id":"abc-123","transcript_path":"/home/u/secret.jsonl","cost":1})",
         "type_mismatch", QStringLiteral("cost"), std::nullopt,
         QStringLiteral(R"({"session_id":"***","transcript_path":"***","cost":1})")},
    };
    for (const auto& c : cases) {
        writeStatus(m, c.document, QStringLiteral("statusline.payload.decode_failed"));
        const SpanAttributes failed = lastSpan(QStringLiteral("statusline.payload.decode_failed"));
        EXPECT_EQ(failed.value(QStringLiteral("reason")), QStringLiteral("vnode_write")) << c.name;
        EXPECT_EQ(failed.value(QStringLiteral("decoding_error_kind")), QLatin1String(c.kind)) << c.name;
        EXPECT_EQ(failed.value(QStringLiteral("byte_count")), QString::number(c.document.size())) << c.name;
        EXPECT_EQ(failed.value(QStringLiteral("payload_prefix")), c.prefix) << c.name;
        EXPECT_FALSE(failed.value(QStringLiteral("error")).isEmpty()) << c.name;
        EXPECT_EQ(failed.contains(QStringLiteral("coding_path")), c.codingPath.has_value()) << c.name;
        EXPECT_EQ(failed.value(QStringLiteral("coding_path")), c.codingPath.value_or(QString())) << c.name;
        EXPECT_EQ(failed.contains(QStringLiteral("missing_key")), c.missingKey.has_value()) << c.name;
        EXPECT_EQ(failed.value(QStringLiteral("missing_key")), c.missingKey.value_or(QString())) << c.name;
        EXPECT_EQ(m.currentData(), shown) << c.name;
    }
}

TEST_F(ClaudeStatusPayloadTest, PrefixesMaskIdentifiersEvenWhenCutOff)
{
    const struct {
        QByteArray document;
        QString prefix;
    } cases[] = {
        {R"({"session_id" : "a\"b","x":1})", QStringLiteral(R"({"session_id" : "***","x":1})")},
        {"{\"transcript_path\":\"/" + QByteArray(200, 'p') + "\"}", QStringLiteral(R"({"transcript_path":"***)")},
        {"{\"cwd\":\"/" + QByteArray(200, 'c') + "\"}",
         QStringLiteral("{\"cwd\":\"/") + QString(ClaudeStatusPayload::kPrefixBytes - 9, QLatin1Char('c'))},
        // A character cut in half at the end becomes a replacement character.
        {QByteArray(119, 'a') + "\xc3\xa9", QString(119, QLatin1Char('a')) + QChar(0xfffd)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeStatusPayload::maskedPrefix(c.document), c.prefix) << c.document.toStdString();
    EXPECT_EQ(ClaudeStatusPayload::codingPath(QStringLiteral("rate_limits.items[2].x")),
              QStringLiteral("rate_limits.items.Index 2.x"));
}

// Missed file events are made up for by the periodic check of the file's modification time.
TEST_F(ClaudeStatusPayloadTest, TheFreshnessCheckRetriesAndRecoversMissedDocuments)
{
    StatusLineMonitor& m = claudeMonitor(QStringLiteral("/nonexistent/main"), 100ms);
    m.start();
    // An empty file is no document, however often it is looked at.
    testing::spinEventLoop(400ms);
    EXPECT_TRUE(spans(QStringLiteral("statusline.payload.applied")).isEmpty());
    EXPECT_TRUE(spans(QStringLiteral("statusline.payload.decode_failed")).isEmpty());

    // Until a document has been applied, each tick tries the file again.
    writeStatus(m, "{", QStringLiteral("statusline.payload.decode_failed"));
    ASSERT_TRUE(waitUntil([&] {
        return lastSpan(QStringLiteral("statusline.payload.decode_failed")).value(QStringLiteral("reason"))
            == QStringLiteral("freshness_initial");
    }));
    writeStatus(m, R"({"version":"2.1"})", QStringLiteral("statusline.payload.applied"));
    EXPECT_EQ(m.currentData()->version, QStringLiteral("2.1"));

    // A newer file whose event was missed (a time change makes none) is read again once.
    clearEvents();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(claude(m).files().statusFilePath()).constData(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(claude(m).files().statusFilePath()).constData(), times, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return !spans(QStringLiteral("statusline.payload.applied")).isEmpty(); }));
    EXPECT_EQ(lastSpan(QStringLiteral("statusline.payload.applied")).value(QStringLiteral("reason")),
              QStringLiteral("freshness_recovery"));
    const QList<SpanAttributes> stale = spans(QStringLiteral("statusline.payload.stale_recovered"));
    ASSERT_EQ(stale.size(), 1);
    const double mtime = double(times[1].tv_sec) + double(times[1].tv_nsec) / 1e9;
    EXPECT_EQ(stale[0].value(QStringLiteral("file_mtime")), QString::number(mtime, 'f', 3));
    bool numeric = false;
    stale[0].value(QStringLiteral("stale_age_seconds")).toDouble(&numeric);
    EXPECT_TRUE(numeric);
    testing::spinEventLoop(400ms);
    EXPECT_EQ(spans(QStringLiteral("statusline.payload.stale_recovered")).size(), 1);
}

} // namespace
} // namespace zenquil
