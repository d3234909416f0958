#pragma once

#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zenquil::testing {

// Writes an executable /bin/sh script and returns its path.
inline QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

inline bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(contents) == contents.size();
}

// Runs the event loop until pred holds or the time is up.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return zenquil::testing::waitForCondition(pred, int(timeout.count()));
}

// Runs the event loop for a while, for checks that something does not happen.
inline void spinEventLoop(std::chrono::milliseconds duration)
{
    QTest::qWait(int(duration.count()));
}

// Whether a process has ended: no such process, or a zombie nobody has reaped yet.
inline bool processEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The processes this test process has started and not reaped yet.
inline QSet<QByteArray> childProcesses()
{
    QSet<QByteArray> pids;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype close = text.lastIndexOf(')');
        // After the command's name: the state, then the parent's pid.
        const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            pids.insert(entry.toLatin1());
    }
    return pids;
}

// The signals a child must start with at their default disposition, whatever this process
// did with them: the ones a terminal, a shell and a runtime use, and glibc's internal two.
inline const std::vector<std::pair<const char*, int>>& signalsChildrenGetAtTheirDefault()
{
    static const std::vector<std::pair<const char*, int>> table{
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2}, {"SIGPIPE", SIGPIPE}, {"SIGTERM", SIGTERM}, {"SIGCHLD", SIGCHLD},
        {"SIGTSTP", SIGTSTP}, {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU}, {"SIGXFSZ", SIGXFSZ},
        {"SIGWINCH", SIGWINCH}, {"SIGPWR", SIGPWR}, {"signal 32", 32}, {"signal 33", 33},
        {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
    };
    return table;
}

// The signal set a /proc status text gives for `field` ("SigIgn", "SigBlk"); absent when
// the text has none.
inline std::optional<quint64> signalSetIn(const QString& status, const QString& field)
{
    const QRegularExpression line(field + QStringLiteral(R"(:\s*([0-9a-f]{16}))"));
    const QRegularExpressionMatch found = line.match(status);
    if (!found.hasMatch())
        return std::nullopt;
    return found.captured(1).toULongLong(nullptr, 16);
}

inline bool signalIsIn(quint64 set, int number)
{
    return (set >> (number - 1)) & 1U;
}

// A child's /proc status text shows every signal of the table neither ignored nor blocked.
inline void expectSignalsAtTheirDefault(const QString& status)
{
    const std::optional<quint64> ignoredSet = signalSetIn(status, "SigIgn");
    const std::optional<quint64> blockedSet = signalSetIn(status, "SigBlk");
    ASSERT_TRUE(ignoredSet && blockedSet) << status.toStdString();
    for (const auto& [name, number] : signalsChildrenGetAtTheirDefault()) {
        EXPECT_FALSE(signalIsIn(*ignoredSet, number)) << name << " is ignored";
        EXPECT_FALSE(signalIsIn(*blockedSet, number)) << name << " is blocked";
    }
}

// Ignores the given signals in this whole process for as long as it lives, as the
// application does with SIGPIPE.
class ScopedIgnoredSignals {
public:
    explicit ScopedIgnoredSignals(const std::vector<int>& numbers)
    {
        for (const int number : numbers) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction previous {};
            if (::sigaction(number, &ignore, &previous) == 0)
                saved_.emplace_back(number, previous);
        }
    }
    ~ScopedIgnoredSignals()
    {
        for (const auto& [number, previous] : saved_)
            ::sigaction(number, &previous, nullptr);
    }
    ScopedIgnoredSignals(const ScopedIgnoredSignals&) = delete;
    ScopedIgnoredSignals& operator=(const ScopedIgnoredSignals&) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> saved_;
};

// Sets (or, with nothing, unsets) one environment variable for as long as it lives.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, std::optional<QByteArray> value)
        : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            saved_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironmentVariable()
    {
        if (saved_)
            qputenv(name_.constData(), *saved_);
        else
            qunsetenv(name_.constData());
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> saved_;
};

} // namespace zenquil::testing
