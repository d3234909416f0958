/*
 * Removes old trace files by walking two levels: the folders directly under the traces folder,
 * then the files in each. The constructor and the timer both go through runCleanup(), which hands
 * the work to the span-file queue and records the two counts as an event there. cleanup() does no
 * queueing itself, so a direct caller must keep it apart from appends.
 */
#include "Platform/Tracing/TraceCleanupService.h"

#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/SerialQueue.h"

#include <QFile>
#include <QTimer>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

struct DirCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openDir(const QString& path)
{
    return DirHandle(::opendir(QFile::encodeName(path).constData()));
}

// The entry names of a folder, without "." and "..", hidden ones only when asked.
bool listNames(const QString& path, bool includeHidden, QStringList* names)
{
    DirHandle dir = openDir(path);
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!includeHidden && name.startsWith(QLatin1Char('.')))
            continue;
        names->append(name);
    }
    return true;
}

bool hasJsonlExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot counts: "a.jsonl" passes, "a.jsonl.1" does not, and dot > 0
    // rejects a bare ".jsonl".
    return dot > 0 && QStringView(name).mid(dot + 1) == QLatin1String("jsonl");
}

} // namespace

TraceCleanupService::TraceCleanupService(QString tracesDirectory, double retentionInterval, Clock clock,
                                         QObject* parent)
    : QObject(parent)
    , tracesDirectory_(std::move(tracesDirectory))
    , retentionInterval_(retentionInterval)
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
{
    // The timer first fires after a full interval, so this call covers start-up.
    runCleanup();
    // Owned by the service: once the service is gone no firing is left.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::VeryCoarseTimer);
    timer_->setInterval(kIntervalSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, &TraceCleanupService::runCleanup);
    timer_->start();
}

TraceCleanupService::~TraceCleanupService() = default;

void TraceCleanupService::runCleanup()
{
    // On the span-file queue, so a deletion never races an append to the same file.
    PerPaneSpanExporter::fileQueue().async([dir = tracesDirectory_, retention = retentionInterval_, clock = clock_] {
        const Result result = cleanup(dir, retention, clock());
        TracingService::shared().record(QStringLiteral("trace.cleanup.ran"),
                                        {{QStringLiteral("files_deleted"), QString::number(result.filesDeleted)},
                                         {QStringLiteral("dirs_removed"), QString::number(result.dirsRemoved)}});
    });
}

TraceCleanupService::Result TraceCleanupService::cleanup(const QString& tracesDirectory, double olderThan,
                                                         std::chrono::system_clock::time_point now)
{
    Result result;
    QStringList tabFolders;
    if (tracesDirectory.isEmpty() || !listNames(tracesDirectory, false, &tabFolders))
        return result;
    // Whole nanoseconds: a file exactly at the retention must compare equal, not a rounding above.
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();

    for (const QString& tabName : tabFolders) {
        const QString tabPath = tracesDirectory + QLatin1Char('/') + tabName;
        struct stat st {};
        // lstat: a link to a folder elsewhere is not ours to clean.
        if (::lstat(QFile::encodeName(tabPath).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        QStringList files;
        if (!listNames(tabPath, false, &files))
            continue;
        for (const QString& fileName : files) {
            if (!hasJsonlExtension(fileName))
                continue;
            const QByteArray filePath = QFile::encodeName(tabPath + QLatin1Char('/') + fileName);
            struct stat fileStat {};
            // Links and other non-regular entries are left in place, and they then keep their
            // folder from being removed.
            if (::lstat(filePath.constData(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode))
                continue;
            const qint64 modifiedNs = qint64(fileStat.st_mtim.tv_sec) * 1000000000 + fileStat.st_mtim.tv_nsec;
            const double ageSeconds = double(nowNs - modifiedNs) / 1e9;
            // With a retention of 86400, a file aged 86400 seconds stays and one aged 86401 goes.
            // A modification time ahead of now gives a negative age, which a retention of zero or
            // more keeps. A failed unlink is not counted, and the loop goes on.
            if (ageSeconds > olderThan && ::unlink(filePath.constData()) == 0)
                ++result.filesDeleted;
        }
        QStringList remaining;
        // Hidden names count here although the deletion pass skipped them, so a folder holding
        // just ".x" stays. If listing fails, rmdir is tried anyway, because it refuses a folder
        // that is not empty.
        const bool listed = listNames(tabPath, true, &remaining);
        if ((!listed || remaining.isEmpty()) && ::rmdir(QFile::encodeName(tabPath).constData()) == 0)
            ++result.dirsRemoved;
    }
    return result;
}

} // namespace zenquil
