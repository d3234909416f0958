#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace zenquil {

// Deletes trace files that have not changed for longer than the retention, at once and then
// every six hours, and removes tab folders left empty. Create and use on the GUI thread.
class TraceCleanupService final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr double kDefaultRetentionSeconds = 86400;
    static constexpr int kIntervalSeconds = 21600;

    struct Result {
        int filesDeleted = 0;
        int dirsRemoved = 0;
        bool operator==(const Result&) const = default;
    };

    TraceCleanupService(QString tracesDirectory, double retentionInterval, Clock clock = {},
                        QObject* parent = nullptr);
    ~TraceCleanupService() override;

    const QString& tracesDirectory() const { return tracesDirectory_; }
    double retentionInterval() const { return retentionInterval_; }

    // Looks only inside the folders directly under tracesDirectory: deletes their ".jsonl"
    // files modified more than olderThan seconds before now, then each folder left empty.
    static Result cleanup(const QString& tracesDirectory, double olderThan, std::chrono::system_clock::time_point now);

private:
    void runCleanup();

    const QString tracesDirectory_;
    const double retentionInterval_;
    const Clock clock_;
    QTimer* timer_ = nullptr;
};

} // namespace zenquil
