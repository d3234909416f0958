#pragma once

#include "Platform/Invariants/InvariantViolation.h"

#include <QString>

#include <memory>

namespace zenquil {

class SerialQueue;

// Owns "invariants.jsonl": creates it with its metadata line, appends one JSON line per
// violation and keeps the file under its size limit. Every file operation runs on the
// writer's own serial queue.
class InvariantLogWriter {
public:
    static constexpr char kFileName[] = "invariants.jsonl";
    static constexpr char kMetadataLine[] = R"({"_type":"metadata","schemaVersion":1})";

    // Touches no file. A limit below 1 is raised to 1.
    InvariantLogWriter(const QString& directory, qint64 maxBytes);
    ~InvariantLogWriter();
    InvariantLogWriter(const InvariantLogWriter&) = delete;
    InvariantLogWriter& operator=(const InvariantLogWriter&) = delete;

    const QString& filePath() const { return filePath_; }
    qint64 maxBytes() const { return maxBytes_; }

    // Runs the append on the writer's queue and waits for it. False, with the reason, when
    // the folder, the file, the write or the trim failed; a line written before a failing
    // trim stays in the file.
    bool append(const InvariantViolation& violation, QString* error = nullptr);

private:
    bool appendNow(const InvariantViolation& violation, QString* error);

    QString directory_;
    QString filePath_;
    qint64 maxBytes_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace zenquil
