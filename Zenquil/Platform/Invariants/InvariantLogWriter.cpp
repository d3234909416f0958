#include "Platform/Invariants/InvariantLogWriter.h"

#include "Platform/Tracing/JSONLTrimmer.h"
#include "Support/PathEntry.h"
#include "Support/PrivateFile.h"
#include "Support/SerialQueue.h"

#include <QDir>
#include <QFile>

#include <mutex>

namespace zenquil {

namespace {

// Each configuration makes a new writer with a queue of its own, and an old writer may still
// be finishing a line: one lock keeps their appends and trims of the same file apart.
std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

InvariantLogWriter::InvariantLogWriter(const QString& directory, qint64 maxBytes)
    : directory_(QDir::cleanPath(directory))
    , filePath_(directory_ + QLatin1Char('/') + QLatin1String(kFileName))
    , maxBytes_(maxBytes < 1 ? 1 : maxBytes)
    , queue_(std::make_unique<SerialQueue>())
{
}

InvariantLogWriter::~InvariantLogWriter() = default;

bool InvariantLogWriter::append(const InvariantViolation& violation, QString* error)
{
    if (queue_->isCurrent())
        return appendNow(violation, error);
    bool ok = false;
    QString reason;
    queue_->async([&] { ok = appendNow(violation, &reason); });
    queue_->waitUntilDrained();
    if (!ok && error)
        *error = reason;
    return ok;
}

bool InvariantLogWriter::appendNow(const InvariantViolation& violation, QString* error)
{
    std::lock_guard lock(fileMutex());
    if (!PrivateFile::ensureDirectory(directory_, error))
        return false;
    // Only a file that does not exist gets the metadata line; one that lost it stays so.
    if (!PathEntry::exists(filePath_)
        && !PrivateFile::write(filePath_, QByteArray(kMetadataLine) + '\n', error))
        return false;
    const QByteArray json = violation.toJson();
    if (json.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot encode the invariant violation.");
        return false;
    }
    if (!PrivateFile::append(filePath_, json + '\n', error))
        return false;
    return JSONLTrimmer::trimIfNeeded(filePath_, maxBytes_, QString::fromLatin1(JSONLTrimmer::kInvariantMarker),
                                      true, error);
}

} // namespace zenquil
