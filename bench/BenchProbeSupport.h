#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace zenquil::bench {

// A positive whole number from the environment, or the fallback.
inline int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// What a stand-in agent wrote of the credential and endpoint the app handed it: the token on
// the first line, then the MCP configuration with its "url".
struct Endpoint {
    QString token;
    QUrl url;
};

inline std::optional<Endpoint> readEndpoint(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(in.readAll());
    const QString token = text.section('\n', 0, 0).trimmed();
    const auto url = QRegularExpression(R"re("url"\s*:\s*"([^"]+)")re").match(text);
    if (token.isEmpty() || !url.hasMatch())
        return std::nullopt;
    return Endpoint{token, QUrl(url.captured(1).replace("\\/", "/"))};
}

// A "kB" field of /proc/PID/status (VmRSS:, VmHWM:), or -1.
inline qint64 statusKiB(qint64 pid, const char* field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A field of /proc/PID/task/*/schedstat summed over the process's threads: 0 the nanoseconds
// run, 2 the times put on a CPU; -1 once the process is gone.
inline double schedstatSum(qint64 pid, int field)
{
    const QString tasks = QString("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double total = 0;
    for (const QString& thread : threads) {
        QFile schedstat(tasks + "/" + thread + "/schedstat");
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().trimmed().split(' ').value(field).toDouble();
    }
    return total;
}

// The CPU time of every thread of the process PID so far, in ms, from the scheduler's
// nanosecond counts (the clock ticks of /proc/PID/stat are too coarse for a key press); -1
// once it is gone.
inline double cpuMs(qint64 pid)
{
    const double nanoseconds = schedstatSum(pid, 0);
    return nanoseconds < 0 ? -1 : nanoseconds / 1e6;
}

// How many times the threads of the process PID were put on a CPU so far: each wake-up is
// one. -1 once it is gone.
inline double timesScheduled(qint64 pid) { return schedstatSum(pid, 2); }

// The value below which the fraction p of the values lie; -1 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[index];
}

} // namespace zenquil::bench
