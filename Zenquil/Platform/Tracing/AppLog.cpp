/*
 * Turns each log call into a ring buffer entry with the whole line and an outgoing line with the
 * public text alone, sent to the journal when its socket path exists and to stderr otherwise.
 * AppLog::log() derives the category from the event name and passes the attributes as private text
 * to that category's Logger, whose write() does the storing and sending. The ring, the cached
 * journal lookup and the test sinks sit in one LogState behind one mutex, which is released before
 * anything is sent.
 */
#include "Platform/Tracing/AppLog.h"

#include "Platform/Build/BuildInfo.h"

#include <QFile>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// Syslog priorities, where a smaller number is more severe.
int journalPriority(AppLog::Level level)
{
    switch (level) {
    case AppLog::Level::Debug: return 7;
    case AppLog::Level::Info: return 6;
    case AppLog::Level::Default: return 5;
    case AppLog::Level::Error: return 3;
    case AppLog::Level::Fault: return 2;
    }
    return 7;
}

void sendToJournal(const AppLog::JournalRecord& record)
{
    // Built once and passed through "%s", so a percent sign in the identifier is not read as a
    // format. The nullptr ends the argument list.
    static const QByteArray subsystemField = "ZENQUIL_SUBSYSTEM=" + AppLog::subsystem().toUtf8();
    sd_journal_send("MESSAGE=%s", record.message.constData(), "PRIORITY=%d", record.priority,
                    "SYSLOG_IDENTIFIER=zenquil", "%s", subsystemField.constData(), "ZENQUIL_CATEGORY=%s",
                    record.category.constData(), nullptr);
}

void writeToStderr(const QByteArray& line)
{
    // One write per line, so lines of several threads do not interleave.
    const char* p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0)
            return;
        // After a short write the loop goes on with the remainder: if 60 of 100 bytes went out,
        // the next call gets the last 40.
        p += n;
        left -= n;
    }
}

// Where lines go, and what the ring buffer holds.
struct LogState {
    // Guards every field below; hold it for reads as well as writes.
    std::mutex mutex;
    std::deque<AppLog::Entry> ring;
    QString socketPath = QString::fromLatin1(kJournalSocket);
    // No value means the lookup is still due, unlike false, which means it found nothing.
    std::optional<bool> journalAvailable; // looked up once per socket path
    AppLog::JournalSink journalSink;
    AppLog::StderrSink stderrSink;
};

LogState& state()
{
    // Never destroyed: threads may still log while the process exits.
    static LogState* s = new LogState();
    return *s;
}

bool socketExists(const QString& path)
{
    struct stat st {};
    // Any existing path counts, socket or not, and a stat that fails for another reason reads as
    // absent.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString AppLog::subsystem()
{
    static const QString value = [] {
        const QString id = QString::fromUtf8(BuildInfo::kBundleIdentifier);
        return id.isEmpty() ? QStringLiteral("com.talmoro.zenquil") : id;
    }();
    return value;
}

// categoryForSpanName() compares against these texts, so changing one also changes which events
// reach that category.
QString AppLog::categoryRawValue(Category category)
{
    switch (category) {
    case Category::Terminal: return QStringLiteral("terminal");
    case Category::Pane: return QStringLiteral("pane");
    case Category::Tab: return QStringLiteral("tab");
    case Category::Pr: return QStringLiteral("pr");
    case Category::Statusline: return QStringLiteral("statusline");
    case Category::Notification: return QStringLiteral("notification");
    case Category::Session: return QStringLiteral("session");
    case Category::Invariant: return QStringLiteral("invariant");
    case Category::App: return QStringLiteral("app");
    }
    return QStringLiteral("app");
}

const std::vector<AppLog::Category>& AppLog::allCategories()
{
    static const std::vector<Category> all = {Category::Terminal,     Category::Pane,    Category::Tab,
                                              Category::Pr,           Category::Statusline,
                                              Category::Notification, Category::Session, Category::Invariant,
                                              Category::App};
    return all;
}

QString AppLog::levelText(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("debug");
    case Level::Info: return QStringLiteral("info");
    case Level::Default: return QStringLiteral("notice");
    case Level::Error: return QStringLiteral("error");
    case Level::Fault: return QStringLiteral("fault");
    }
    return QStringLiteral("debug");
}

AppLog::Category AppLog::categoryForSpanName(QStringView name)
{
    // "pane.split" yields "pane" and so Pane, while "panel.open" yields "panel" and falls back to
    // App. A name without a dot is compared whole.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QStringView first = dot < 0 ? name : name.left(dot);
    for (Category c : allCategories()) {
        if (first == categoryRawValue(c))
            return c;
    }
    return Category::App;
}

QString AppLog::attributesText(const SpanAttributes& attributes)
{
    // QMap iterates in key order already; the pieces are neither quoted nor escaped.
    QStringList pieces;
    pieces.reserve(attributes.size());
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        pieces.append(it.key() + QLatin1Char('=') + it.value());
    return pieces.join(QLatin1Char(' '));
}

void AppLog::log(const QString& message, Level level, const SpanAttributes& attributes)
{
    // The message doubles as the event name, so its first piece chooses the logger.
    const Logger& target = logger(categoryForSpanName(message));
    if (attributes.isEmpty())
        target.write(level, message);
    else
        target.write(level, message, attributesText(attributes));
}

const AppLog::Logger& AppLog::logger(Category category)
{
    static const Logger loggers[] = {Logger(Category::Terminal),     Logger(Category::Pane),
                                     Logger(Category::Tab),          Logger(Category::Pr),
                                     Logger(Category::Statusline),   Logger(Category::Notification),
                                     Logger(Category::Session),      Logger(Category::Invariant),
                                     Logger(Category::App)};
    // Indexed by the enum's value: the array above must list the categories in declaration order,
    // or lines get another category's name.
    return loggers[int(category)];
}

// Stores the entry first and sends second, so the line is in the ring even when sending fails.
void AppLog::Logger::write(Level level, const QString& publicText, const std::optional<QString>& privateText) const
{
    Entry entry;
    entry.category = category_;
    entry.level = level;
    entry.message = privateText ? publicText + QLatin1Char(' ') + *privateText : publicText;

    LogState& s = state();
    bool toJournal = false;
    JournalSink journalSink;
    StderrSink stderrSink;
    {
        std::lock_guard lock(s.mutex);
        // Stamped under the lock, so the ring is in time order for readers asking "since".
        entry.time = std::chrono::system_clock::now();
        s.ring.push_back(std::move(entry));
        // With 10000 entries held, the new one makes 10001 and the oldest is dropped.
        while (s.ring.size() > kRingBufferCapacity)
            s.ring.pop_front();
        // The first write pays for the lookup; later ones reuse its answer until the socket path
        // is set again.
        if (!s.journalAvailable)
            s.journalAvailable = socketExists(s.socketPath);
        toJournal = *s.journalAvailable;
        // Copied under the lock and called after it is released: a sink may then log or read
        // entries() itself without deadlocking on this non-recursive mutex.
        journalSink = s.journalSink;
        stderrSink = s.stderrSink;
    }

    // The journal is readable by other users and keeps its entries: the private text stays here.
    const QByteArray categoryName = categoryRawValue(category_).toUtf8();
    if (toJournal) {
        const JournalRecord record{publicText.toUtf8(), journalPriority(level), categoryName};
        if (journalSink)
            journalSink(record);
        else
            sendToJournal(record);
        // A line goes to one destination only, so stderr stays silent while the journal is in use.
        return;
    }
    // For example "zenquil[pane] notice: pane.split"; the private text is left out here too.
    const QByteArray line = "zenquil[" + categoryName + "] " + levelText(level).toUtf8() + ": " + publicText.toUtf8() + "\n";
    if (stderrSink)
        stderrSink(line);
    else
        writeToStderr(line);
}

std::vector<AppLog::Entry> AppLog::entries()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Copied while the lock is held, so the caller can walk the result while other threads log.
    return {s.ring.begin(), s.ring.end()};
}

std::vector<AppLog::Entry> AppLog::entries(std::chrono::system_clock::time_point since)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<Entry> out;
    for (const Entry& e : s.ring) {
        // An entry stamped exactly at since is included.
        if (e.time >= since)
            out.push_back(e);
    }
    return out;
}

void AppLog::setJournalSocketPathForTesting(const QString& path)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.socketPath = path.isEmpty() ? QString::fromLatin1(kJournalSocket) : path;
    // Makes the next write look up the new path instead of reusing the old answer.
    s.journalAvailable.reset();
}

void AppLog::setJournalSinkForTesting(JournalSink sink)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // An empty function restores the real call, since write() tests the sink before using it.
    s.journalSink = std::move(sink);
}

void AppLog::setStderrSinkForTesting(StderrSink sink)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.stderrSink = std::move(sink);
}

} // namespace zenquil
