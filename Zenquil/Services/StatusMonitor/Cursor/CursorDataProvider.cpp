/*
 * Turns what Cursor's hooks write into three files into a model name, a working state and
 * attention events. The files lie in a folder of this object's own, whose path reaches the agent
 * through prepareLaunch(); start() creates the folder and empties the files before it watches
 * them. A new model is kept in lastHookModel_ and goes out with a baseline refresh, lifecycle
 * events are checked against the active conversation and generation, and attention is debounced
 * and stripped of repeats. stop() gives back the hook share, drops the watchers and removes the
 * folder.
 */
#include "Services/StatusMonitor/Cursor/CursorDataProvider.h"

#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Cursor/CursorHookPayload.h"
#include "Services/StatusMonitor/Cursor/CursorHookSetup.h"
#include "Services/StatusMonitor/Cursor/CursorLifecyclePayload.h"
#include "Support/AgentFileOpen.h"
#include "Support/PrivateFile.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"

#include <QFile>
#include <QHashFunctions>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zenquil {

namespace {

using namespace std::chrono_literals;

// One payload each; anything larger is not one of Cursor's.
constexpr qint64 kMaxPayloadBytes = 8 * 1024 * 1024;

// Creates the file empty (or empties it), never through a link, mode 0600. The hooks write in
// this folder: whatever else stands at the path is opened without effect and left alone.
void createEmptyFile(const QString& path)
{
    // The path is empty when the constructor found no parent folder to build on.
    if (path.isEmpty())
        return;
    const int fd = AgentFileOpen::open(QFile::encodeName(path), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    // The mode given to open() counts only when the file is created, so one that already existed
    // gets 0600 here. Anything but a regular file keeps its mode.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, 0600);
    ::close(fd);
}

// Nothing for a missing, refused or empty file.
std::optional<QByteArray> readPayload(AgentFileReader& reader)
{
    AgentFileReader::WholeRead read = reader.readWhole();
    // The files are emptied at start, so an empty read is that reset and not a payload.
    if (!read.ok() || read.bytes.isEmpty())
        return std::nullopt;
    return std::move(read.bytes);
}

// Shortens an ID for the trace; "nil" shows that the payload carried none.
QString cursorPrefix(const std::optional<QString>& identifier)
{
    return identifier ? identifier->left(12) : QStringLiteral("nil");
}

// Only two known, unequal IDs conflict. If either is absent the answer is false, so a payload
// without an ID is accepted.
bool differ(const std::optional<QString>& active, const std::optional<QString>& incoming)
{
    return active && incoming && *active != *incoming;
}

} // namespace

CursorDataProvider::CursorDataProvider(const StatusProviderContext& context, QObject* parent)
    : CursorDataProvider(context, Options(), parent)
{
}

CursorDataProvider::CursorDataProvider(const StatusProviderContext& context, Options options, QObject* parent)
    : QObject(parent)
    , paneID_(context.paneID)
    , paneName_(context.paneName)
    , tabID_(context.tabID)
    , tabName_(context.tabName)
    , workingDirectory_(context.workingDirectory)
    , options_(std::move(options))
{
    QString parentFolder = options_.hookFolderParent.isEmpty() ? PrivateRuntimeFolder::path() : options_.hookFolderParent;
    // Without a parent folder all the paths stay empty; start() then reports the hooks as degraded
    // and the baseline still runs.
    if (!parentFolder.isEmpty()) {
        // "/tmp/a" and "/tmp/a/" both lead to "/tmp/a/zenquil-cursor-" plus a new UUID.
        if (!parentFolder.endsWith(QLatin1Char('/')))
            parentFolder += QLatin1Char('/');
        // A folder of its own per provider, never named after the pane.
        hookDirectoryPath_ = parentFolder + QStringLiteral("zenquil-cursor-") + Uuid::format(Uuid::create());
        hookOutputFilePath_ = hookDirectoryPath_ + QStringLiteral("/hook.json");
        attentionFilePath_ = hookDirectoryPath_ + QStringLiteral("/attention.json");
        lifecycleFilePath_ = hookDirectoryPath_ + QStringLiteral("/lifecycle.json");
    }
    hookReader_ = makeReader(hookOutputFilePath_, QStringLiteral("hook"));
    attentionReader_ = makeReader(attentionFilePath_, QStringLiteral("attention"));
    lifecycleReader_ = makeReader(lifecycleFilePath_, QStringLiteral("lifecycle"));
    // An unset function falls back to the stored settings, so attentionEnabledSetting() can call
    // it without a check.
    if (!options_.readNotificationConfig)
        options_.readNotificationConfig = [] { return SettingsPersistence::readNotificationConfig(); };

    baseline_ = new ToolAgnosticDataProvider(workingDirectory_, QStringLiteral("agent"), context.processStartTime,
                                             options_.baseline, this);
    // The baseline belongs to this object, so it never calls after this one is gone.
    baseline_->onUpdate = [this](const StatusLineData& facts) {
        StatusLineData data = facts;
        // The model comes from the hook alone: it is assigned on each snapshot, over whatever the
        // baseline put there.
        data.model = lastHookModel_;
        if (onUpdate)
            onUpdate(data);
    };

    attentionDebounce_ = new QTimer(this);
    // Starting a running single-shot timer begins its interval again, so readAttention() runs only
    // after the changes have paused for that long.
    attentionDebounce_->setSingleShot(true);
    attentionDebounce_->setTimerType(Qt::PreciseTimer);
    attentionDebounce_->setInterval(options_.attentionDebounce);
    connect(attentionDebounce_, &QTimer::timeout, this, &CursorDataProvider::readAttention);
}

CursorDataProvider::~CursorDataProvider()
{
    // Dropped without a stop: the share of the user-wide hooks must still be given back.
    if (isRunning_)
        stop();
}

PaneAttentionEvent CursorDataProvider::attentionEvent()
{
    return PaneAttentionEvent(PaneAttentionEvent::Source::CursorStop, QStringLiteral("Agent turn completed"));
}

// The order matters: the folder must exist before its files, and the files are emptied before the
// watchers start, so that old content is not taken for news. A second call while running does
// nothing.
void CursorDataProvider::start()
{
    if (isRunning_)
        return;
    isRunning_ = true;
    isStopping_ = false;
    // With no active IDs differ() finds no conflict, so a lifecycle event that comes before the
    // first prompt is let through.
    activeConversationID_.reset();
    activeGenerationID_.reset();

    QString error;
    if (hookDirectoryPath_.isEmpty()) {
        error = QStringLiteral("No private temporary folder for the Cursor hook files");
    } else if (PrivateFile::ensurePrivateDirectory(hookDirectoryPath_, &error)) {
        const QPointer<CursorDataProvider> weak(this);
        // The outcome arrives later, perhaps after this object is gone, hence the weak pointer. A
        // failure is only recorded; the watchers and the baseline run regardless.
        CursorHookSetup::acquireInBackground(paneID_, [weak](const CursorHookSetup::Error& failure) {
            if (weak)
                weak->record(QStringLiteral("statusline.cursor.hook_setup_failed"),
                             {{QStringLiteral("error"), failure.message}, {QStringLiteral("result"), QStringLiteral("degraded")}});
        });
        // Cleared after success, so the report below covers only a folder that is missing or could
        // not be made.
        error.clear();
    }
    if (!error.isEmpty()) {
        // Hooks another pane installed still serve this one.
        record(QStringLiteral("statusline.cursor.hook_setup_failed"),
               {{QStringLiteral("error"), error}, {QStringLiteral("result"), QStringLiteral("degraded")}});
    }

    for (const QString* path : {&hookOutputFilePath_, &attentionFilePath_, &lifecycleFilePath_})
        createEmptyFile(*path);

    // The pointers are overwritten next; a watcher left from before would otherwise go on
    // reporting the same file.
    dropWatcher(hookWatcher_);
    dropWatcher(lifecycleWatcher_);
    hookWatcher_ = makeWatcher(hookOutputFilePath_, QStringLiteral("hook"), &CursorDataProvider::handleHookChanged);
    hookWatcher_->start();
    lifecycleWatcher_ =
        makeWatcher(lifecycleFilePath_, QStringLiteral("lifecycle"), &CursorDataProvider::handleLifecycleChanged);
    lifecycleWatcher_->start();

    // The setting is read once here; a later change takes effect through another call of
    // configureAttentionWatcher().
    configureAttentionWatcher(attentionEnabledSetting());

    // The version probe, the first refresh and one every interval.
    baseline_->start();
}

// The path is fixed in the constructor, so this works before start(), but the folder itself is
// created only there.
PaneLaunchFiles CursorDataProvider::prepareLaunch()
{
    PaneLaunchFiles files;
    if (!hookDirectoryPath_.isEmpty())
        files.environment << QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=") + hookDirectoryPath_;
    return files;
}

void CursorDataProvider::stop()
{
    // Set ahead of the early return, so after any stop() configureAttentionWatcher() makes no new
    // watcher, even if the provider never ran.
    isStopping_ = true;
    if (!std::exchange(isRunning_, false))
        return;
    baseline_->stop();
    dropWatcher(hookWatcher_);
    dropWatcher(lifecycleWatcher_);
    // Given back under the same pane ID that start() acquired it with.
    CursorHookSetup::releaseInBackground(paneID_);
    // A pending debounce would otherwise fire after the files are gone.
    attentionDebounce_->stop();
    dropWatcher(attentionWatcher_);
    lastAttentionPayloadFingerprint_.reset();
    // Comes after the three watchers are dropped, so deleting the files is not reported as a
    // change.
    removeHookFolder();
    activeConversationID_.reset();
    activeGenerationID_.reset();
}

// Tears down and rebuilds whichever way the setting goes, so it can be called repeatedly.
// Forgetting the fingerprint lets a payload with the same bytes raise attention again after the
// watcher is turned back on.
void CursorDataProvider::configureAttentionWatcher(bool enabled)
{
    attentionDebounce_->stop();
    dropWatcher(attentionWatcher_);
    lastAttentionPayloadFingerprint_.reset();
    if (!enabled || isStopping_)
        return;
    // A stop that happened while nobody listened raises nothing now.
    createEmptyFile(attentionFilePath_);
    attentionWatcher_ =
        makeWatcher(attentionFilePath_, QStringLiteral("attention"), &CursorDataProvider::handleAttentionChanged);
    attentionWatcher_->start();
}

bool CursorDataProvider::attentionEnabledSetting() const
{
    // A missing or unreadable settings file counts as on.
    const std::optional<NotificationConfig> config = options_.readNotificationConfig();
    return !config || config->isCursorHookAttentionEnabled;
}

// `role` names the file in warning spans, since the three readers share one span name.
AgentFileReader CursorDataProvider::makeReader(const QString& filePath, const QString& role)
{
    AgentFileReader::Options options;
    options.privateFolder = true;
    options.maxWholeBytes = kMaxPayloadBytes;
    AgentFileReader reader(filePath, options);
    // The readers are this object's own, so they never call after it is gone.
    reader.onWarning = [this, role](const AgentFileReader::Warning& warning) {
        record(QStringLiteral("statusline.cursor.file_warning"), AgentFileReader::warningAttributes(role, warning));
    };
    return reader;
}

// The watcher comes back unstarted, so the caller can store the pointer before events arrive. It
// is a child of this object, and the member function to run on a change is passed in, which lets
// the three files share one set of state spans.
FileSystemEventWatcher* CursorDataProvider::makeWatcher(const QString& filePath, const QString& role,
                                                        void (CursorDataProvider::*onEvent)())
{
    const QPointer<CursorDataProvider> weak(this);
    // The role "hook" gives names such as "statusline.cursor.hook_watcher.started".
    const QString spanPrefix = QStringLiteral("statusline.cursor.") + role + QStringLiteral("_watcher.");
    auto handleEvent = [weak, onEvent](FileSystemEventWatcher::Event) {
        // The scripts replace the files by renaming: every kind of event means "read again".
        if (weak)
            (weak.data()->*onEvent)();
    };
    auto handleState = [weak, spanPrefix](FileSystemEventWatcher::StateChange change) {
        if (!weak)
            return;
        using Kind = FileSystemEventWatcher::StateChange::Kind;
        switch (change.kind) {
        case Kind::Started:
            weak->record(spanPrefix + QStringLiteral("started"));
            break;
        case Kind::Recovered:
            weak->record(spanPrefix + QStringLiteral("recovered"));
            break;
        case Kind::Stopped:
            weak->record(spanPrefix + QStringLiteral("stopped"));
            break;
        // A file that could not be opened is traced as "failed" with its errno; the watcher is
        // kept.
        case Kind::WaitingForFile:
            weak->record(spanPrefix + QStringLiteral("failed"),
                         {{QStringLiteral("reason"), QStringLiteral("open_failed")},
                          {QStringLiteral("errno"), QString::number(change.errorNumber)}});
            break;
        }
    };
    using Content = FileSystemEventWatcher::ContentEvent;
    auto* watcher = new FileSystemEventWatcher(filePath, Content::Write | Content::Extend, true, 100ms,
                                               std::move(handleEvent), std::move(handleState), this);
    // The pane's own folder: a link there is never read, so what it points at is not watched.
    watcher->setFollowsLinks(false);
    return watcher;
}

// Takes the pointer by reference and sets it to null before cancel(), so code reached from
// cancel() no longer finds the old watcher. A null pointer is accepted.
void CursorDataProvider::dropWatcher(FileSystemEventWatcher*& watcher)
{
    if (!watcher)
        return;
    FileSystemEventWatcher* old = std::exchange(watcher, nullptr);
    old->cancel();
    // Possibly inside one of its own callbacks.
    old->deleteLater();
}

// An empty or unparsable payload leaves the last model standing.
void CursorDataProvider::handleHookChanged()
{
    const std::optional<QByteArray> bytes = readPayload(hookReader_);
    if (!bytes)
        return;
    const std::optional<CursorHookPayload> payload = CursorHookPayload::parse(*bytes);
    if (!payload)
        return;
    StatusLineData::Model model;
    model.id = payload->model;
    model.displayName = payload->model;
    lastHookModel_ = model;
    // The handler emits nothing itself; the refresh brings the new model out through the
    // baseline's onUpdate, together with current facts.
    baseline_->refreshNow();
}

void CursorDataProvider::handleLifecycleChanged()
{
    const AgentFileReader::WholeRead read = lifecycleReader_.readWhole();
    if (!read.ok())
        return;
    if (const std::optional<CursorLifecyclePayload> payload = CursorLifecyclePayload::parse(read.bytes))
        applyLifecyclePayload(*payload);
}

// A prompt makes its conversation and generation the active ones; any other event counts as a stop
// and must not contradict them. After prompts c1/g1 and c1/g2, a late stop of c1/g1 is ignored as
// a generation mismatch, while the stop of c1/g2 reports the agent as no longer working.
void CursorDataProvider::applyLifecyclePayload(const CursorLifecyclePayload& payload)
{
    bool working = false;
    if (payload.hookEventName == QLatin1String("beforeSubmitPrompt")) {
        // Adopted even when absent, in which case the next stop cannot mismatch on that ID.
        activeConversationID_ = payload.conversationID;
        activeGenerationID_ = payload.generationID;
        working = true;
    } else if (differ(activeConversationID_, payload.conversationID)) {
        // A stop of some other conversation of the same agent says nothing about this turn.
        recordIgnoredLifecycle(payload, QStringLiteral("conversation_mismatch"));
        return;
    } else if (differ(activeGenerationID_, payload.generationID)) {
        recordIgnoredLifecycle(payload, QStringLiteral("generation_mismatch"));
        return;
    }
    record(QStringLiteral("statusline.cursor.lifecycle.received"),
           {{QStringLiteral("hook_event"), payload.hookEventName},
            {QStringLiteral("state"), working ? QStringLiteral("working") : QStringLiteral("stopped")},
            {QStringLiteral("conversation_id_prefix"), cursorPrefix(payload.conversationID)},
            {QStringLiteral("generation_id_prefix"), cursorPrefix(payload.generationID)}});
    if (onActivityChanged)
        onActivityChanged(working);
}

void CursorDataProvider::recordIgnoredLifecycle(const CursorLifecyclePayload& payload, const QString& reason)
{
    record(QStringLiteral("statusline.cursor.lifecycle.ignored"),
           {{QStringLiteral("hook_event"), payload.hookEventName},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("conversation_id_prefix"), cursorPrefix(payload.conversationID)},
            {QStringLiteral("generation_id_prefix"), cursorPrefix(payload.generationID)}});
}

void CursorDataProvider::handleAttentionChanged()
{
    // A burst of changes leads to one read.
    attentionDebounce_->start();
}

void CursorDataProvider::readAttention()
{
    // Covers a timeout that is delivered once stopping has begun.
    if (isStopping_)
        return;
    const std::optional<QByteArray> bytes = readPayload(attentionReader_);
    if (!bytes)
        return;
    // The seed is fixed at 0, so equal bytes give equal fingerprints from one read to the next.
    const quint64 fingerprint = quint64(qHashBits(bytes->constData(), size_t(bytes->size()), 0));
    // An unset fingerprint equals no value, so the first payload passes. Only the latest is
    // remembered: reading A, A, B, A raises attention three times.
    if (lastAttentionPayloadFingerprint_ == fingerprint)
        return;
    lastAttentionPayloadFingerprint_ = fingerprint;
    record(QStringLiteral("statusline.cursor.attention.received"));
    if (onAttention)
        onAttention(attentionEvent());
}

// Puts the pane and tab identity on every span recorded through record().
SpanAttributes CursorDataProvider::cursorTraceAttributes(const SpanAttributes& attributes) const
{
    SpanAttributes merged{{QStringLiteral("pane.id"), Uuid::format(paneID_)},
                          {QStringLiteral("pane.name"), paneName_},
                          {QStringLiteral("tab.id"), Uuid::format(tabID_)},
                          {QStringLiteral("tab.name"), tabName_}};
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

void CursorDataProvider::record(const QString& name, const SpanAttributes& attributes) const
{
    TracingService::shared().record(name, cursorTraceAttributes(attributes));
}

void CursorDataProvider::removeHookFolder() const
{
    if (hookDirectoryPath_.isEmpty())
        return;
    const QByteArray folder = QFile::encodeName(hookDirectoryPath_);
    struct stat st {};
    // Nothing to remove if the folder was never made or is already gone; lstat() looks at a link
    // itself, not at its target.
    if (::lstat(folder.constData(), &st) != 0)
        return;
    // Never into a folder a link points at.
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(folder.constData());
        return;
    }
    // O_NOFOLLOW repeats the link check at the moment of opening, in case the path changed after
    // lstat(). The deletions then go through this descriptor, so they stay within the folder that
    // was opened.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd >= 0) {
        // On success the stream owns dirFd and closedir() closes it; only when fdopendir() fails
        // is the descriptor closed directly.
        if (DIR* dir = ::fdopendir(dirFd)) {
            // The three files and whatever temporary files a killed script left.
            while (const struct dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                // With flags 0 unlinkat() removes no directories, so a subfolder would remain and
                // the closing rmdir() would leave the folder in place.
                if (name != "." && name != "..")
                    ::unlinkat(::dirfd(dir), entry->d_name, 0);
            }
            ::closedir(dir);
        } else {
            ::close(dirFd);
        }
    }
    ::rmdir(folder.constData());
}

} // namespace zenquil
