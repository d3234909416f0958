/*
 * Turns changes of the status file into decoded documents for onDocument_. File events and
 * checkFreshness() both lead to applyLatest(), which reads the whole file, decodes it, puts the
 * pane's own worktree name and line counts in and hands the result on. The modification time of
 * the last document handed on is remembered, and checkFreshness() compares the file with it to
 * find a missed write. New line counts cause no update by themselves; they go out with the next
 * document applied.
 */
#include "Services/StatusMonitor/Claude/ClaudeStatusFileFollower.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusPayload.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <sys/stat.h>

namespace zenquil {

namespace {

using namespace std::chrono;

// Joined without rounding, so it can be compared with the reader's modifiedNanoseconds: 5 s and 20
// ns give 5000000020.
nanoseconds statusFileModification(const struct stat& st)
{
    return seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
}

// The system clock, because file times are wall-clock times too; a steady clock's value could not
// be set against them.
nanoseconds statusNow()
{
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
}

// Text for spans: 1500000000 ns with three decimals gives "1.500".
QString statusSeconds(nanoseconds time, int decimals)
{
    return QString::number(duration<double>(time).count(), 'f', decimals);
}

// The last component of a folder path, ignoring a trailing "/".
QString lastPathComponent(const QString& path)
{
    // Cleaning drops a trailing slash: "/w/app/" gives "app", where the section after the last
    // slash would otherwise be empty.
    const QString clean = QDir::cleanPath(path);
    // The root has nothing after its slash, so it stands for itself.
    if (clean == QLatin1String("/"))
        return clean;
    return clean.section(QLatin1Char('/'), -1);
}

} // namespace

// file_ is built from path_ and paneAttributes_, which therefore have to stay declared before it.
// Nothing is watched until start().
ClaudeStatusFileFollower::ClaudeStatusFileFollower(QString path, QString workingDirectory,
                                                   SpanAttributes paneAttributes,
                                                   std::function<void(const StatusLineData&)> onDocument)
    : path_(std::move(path))
    , workingDirectory_(std::move(workingDirectory))
    , paneAttributes_(std::move(paneAttributes))
    , onDocument_(std::move(onDocument))
    , file_(path_, QStringLiteral("status_payload"), paneAttributes_, {}, [this](ClaudePaneFile::Event event) {
        // The event only picks the reason written to the span; either way the whole file is read
        // again.
        applyLatest(event == ClaudePaneFile::Event::FileReplaced ? QStringLiteral("vnode_reopen")
                                                                 : QStringLiteral("vnode_write"));
    })
{
}

ClaudeStatusFileFollower::~ClaudeStatusFileFollower() = default;

void ClaudeStatusFileFollower::start()
{
    // A stop is final: start() after it does nothing.
    if (!stopped_)
        file_.start();
}

void ClaudeStatusFileFollower::stop()
{
    // Set before the watch ends, so applyLatest() and checkFreshness() turn away calls from then
    // on.
    stopped_ = true;
    file_.stop();
}

void ClaudeStatusFileFollower::applyLatest(const QString& reason)
{
    if (stopped_)
        return;
    // A file refused (not a regular file, a link, too large for a document) counts as absent;
    // the reader warns about it once.
    const AgentFileReader::WholeRead read = file_.reader().readWhole();
    // Empty between Claude Code's truncate and write, and right after start().
    if (!read.ok() || read.bytes.isEmpty())
        return;

    DecodeError error;
    std::optional<StatusLineData> decoded = ClaudeStatusPayload::decode(read.bytes, &error);
    if (!decoded) {
        SpanAttributes attributes = paneAttributes_;
        attributes.insert(QStringLiteral("reason"), reason);
        attributes.insert(ClaudeStatusPayload::decodeFailureAttributes(read.bytes, error));
        TracingService::shared().record(QStringLiteral("statusline.payload.decode_failed"), attributes);
        // lastAppliedModification_ stays as it was, so the next freshness check tries this file
        // again.
        return;
    }

    StatusLineData data = std::move(*decoded);
    enforceWorktreeName(data);
    enforceLineCounts(data);
    // The callback may delete this follower. The guard is taken before the call, and no member is
    // touched afterwards once it is null.
    const QPointer<ClaudeStatusFileFollower> self(this);
    if (onDocument_)
        onDocument_(data);
    if (!self)
        return;
    // The time comes from the read, not from the file as it is now. A write that lands during the
    // callback is therefore still newer, and checkFreshness() can find it.
    lastAppliedModification_ = nanoseconds(read.identity.modifiedNanoseconds);

    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("reason"), reason);
    // A missing value is written as "nil", so the attribute is there in every span; a cost of 1.5
    // is written as "1.5000".
    attributes.insert(QStringLiteral("cost_usd"), data.cost && data.cost->totalCostUsd
                                                      ? QString::number(*data.cost->totalCostUsd, 'f', 4)
                                                      : QStringLiteral("nil"));
    attributes.insert(QStringLiteral("used_pct"), data.contextWindow && data.contextWindow->usedPercentage
                                                      ? QString::number(*data.contextWindow->usedPercentage)
                                                      : QStringLiteral("nil"));
    attributes.insert(QStringLiteral("inode"), QString::number(read.identity.inode));
    TracingService::shared().record(QStringLiteral("statusline.payload.applied"), attributes);
}

void ClaudeStatusFileFollower::checkFreshness()
{
    if (stopped_)
        return;
    // lstat() does not follow a link, so a link fails the regular-file test below instead of
    // showing its target's time.
    struct stat st {};
    // Only a regular file holds a document; the watcher's read tells about anything else.
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const nanoseconds modified = statusFileModification(st);
    // With no document applied yet there is no time to compare with, so the file is simply read.
    if (!lastAppliedModification_) {
        applyLatest(QStringLiteral("freshness_initial"));
        return;
    }
    // The same time means this document was already handed on: after one applied at 100, a file at
    // 100 ends here and one at 101 goes on.
    if (modified <= *lastAppliedModification_)
        return;
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("file_mtime"), statusSeconds(modified, 3));
    // Recorded before the read, so the span tells that a newer file was found, not that its
    // document was applied.
    attributes.insert(QStringLiteral("stale_age_seconds"), statusSeconds(statusNow() - modified, 1));
    TracingService::shared().record(QStringLiteral("statusline.payload.stale_recovered"), attributes);
    applyLatest(QStringLiteral("freshness_recovery"));
}

// A disagreement is reported but never holds the document back; the computed name replaces the
// reported one either way.
void ClaudeStatusFileFollower::enforceWorktreeName(StatusLineData& data) const
{
    const QString computed = lastPathComponent(workingDirectory_);
    const Invariant& rule = InvariantCatalog::get(InvariantCatalog::Rule::StatusLineWorktreeName);
    if (data.worktree && data.worktree->name && *data.worktree->name != computed) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("field"), QStringLiteral("worktree.name"));
        context.insert(QStringLiteral("computed"), computed);
        context.insert(QStringLiteral("reported"), *data.worktree->name);
        InvariantReporter::shared().violated(rule, context);
    }
    // The field may hold a path or a bare name. For the folder "/w/app", both "/w/app" and "app"
    // agree, while "/w/lib" is reported. The field itself is left as it came.
    if (data.workspace && data.workspace->gitWorktree && *data.workspace->gitWorktree != workingDirectory_
        && lastPathComponent(*data.workspace->gitWorktree) != computed) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("field"), QStringLiteral("workspace.git_worktree"));
        context.insert(QStringLiteral("computed"), computed);
        context.insert(QStringLiteral("reported"), *data.workspace->gitWorktree);
        InvariantReporter::shared().violated(rule, context);
    }
    // Only the branch is carried over from the reported worktree. A document without a worktree
    // gets one here, with no branch.
    StatusLineData::Worktree worktree;
    worktree.name = computed;
    worktree.branch = data.worktree ? data.worktree->branch : std::nullopt;
    data.worktree = worktree;
}

// lineCounts_ starts at zero, so documents applied before the first setLineCounts() carry 0 and 0.
void ClaudeStatusFileFollower::enforceLineCounts(StatusLineData& data) const
{
    const auto [added, removed] = lineCounts_;
    // Without a cost section there is nothing to compare, so one is made that holds just the
    // counts.
    if (!data.cost) {
        StatusLineData::Cost cost;
        cost.totalLinesAdded = added;
        cost.totalLinesRemoved = removed;
        data.cost = cost;
        return;
    }
    StatusLineData::Cost& cost = *data.cost;
    // Compared only when both counts were reported; a lone one is overwritten silently. Reported
    // 12 and 3 against computed 10 and 3 makes one violation that shows all four numbers.
    if (cost.totalLinesAdded && cost.totalLinesRemoved
        && (*cost.totalLinesAdded != added || *cost.totalLinesRemoved != removed)) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("computed_added"), QString::number(added));
        context.insert(QStringLiteral("reported_added"), QString::number(*cost.totalLinesAdded));
        context.insert(QStringLiteral("computed_removed"), QString::number(removed));
        context.insert(QStringLiteral("reported_removed"), QString::number(*cost.totalLinesRemoved));
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::StatusLineLinesSource),
                                             context);
    }
    cost.totalLinesAdded = added;
    cost.totalLinesRemoved = removed;
}

} // namespace zenquil
