#pragma once

#include "support/TestDeadline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zenquil::test {

// The built bridge program under QProcess. The test thread's event loop keeps running while
// it waits, so an in-process server answers meanwhile.
class BridgeProcess {
public:
    static QString executable() { return QStringLiteral(ZENQUIL_BRIDGE_EXECUTABLE); }

    // The test process's environment (its private HOME) without the bridge's two variables,
    // plus `variables`. Proxy variables point at a port nobody listens on: the bridge must
    // ignore them. With pipedInput the bridge reads a pipe of the test's own instead of
    // QProcess's, so that the test sees how much of its input the bridge has read.
    explicit BridgeProcess(const QMap<QString, QString>& variables, bool pipedInput = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("ZENQUIL_MCP_ENDPOINT"));
        environment.remove(QStringLiteral("ZENQUIL_MCP_TOKEN"));
        for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            environment.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
        for (auto it = variables.begin(); it != variables.end(); ++it)
            environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        if (pipedInput && ::pipe2(input_, O_CLOEXEC) == 0) {
            const int read = input_[0];
            process_.setChildProcessModifier([read] { ::dup2(read, STDIN_FILENO); });
        }
        process_.start(executable(), {});
        process_.waitForStarted(zenquil::testing::scaledDeadlineMs(10000));
        clock_.start();
    }

    ~BridgeProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(zenquil::testing::scaledDeadlineMs(5000));
        }
        for (const int fd : input_) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    static BridgeProcess forEndpoint(const QByteArray& endpoint, const QByteArray& token = "tok-1",
                                     bool pipedInput = false)
    {
        return BridgeProcess({{QStringLiteral("ZENQUIL_MCP_ENDPOINT"), QString::fromUtf8(endpoint)},
                              {QStringLiteral("ZENQUIL_MCP_TOKEN"), QString::fromUtf8(token)}},
                             pipedInput);
    }
    BridgeProcess(BridgeProcess&&) = delete;

    void writeLine(const QByteArray& line) { write(line + '\n'); }
    void write(const QByteArray& bytes)
    {
        if (input_[1] < 0) {
            process_.write(bytes);
            return;
        }
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(input_[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) {
                ADD_FAILURE() << "writing to the bridge failed";
                return;
            }
            done += n;
        }
    }
    // Piped input only: each byte once the bridge has read the one before, so that every
    // byte is a read of its own. The event loop runs meanwhile.
    bool writeByteByByte(const QByteArray& bytes, int milliseconds = 20000)
    {
        const QDeadlineTimer deadline(zenquil::testing::scaledDeadlineMs(milliseconds));
        for (const char byte : bytes) {
            write(QByteArray(1, byte));
            while (unreadInput() > 0) {
                if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                    return false;
                QCoreApplication::processEvents();
            }
        }
        return true;
    }
    void closeInput()
    {
        if (input_[1] < 0)
            process_.closeWriteChannel();
        else
            ::close(std::exchange(input_[1], -1));
    }

    // Waits until standard output holds `count` lines.
    bool waitForLines(int count, int milliseconds = 10000)
    {
        return zenquil::testing::waitForCondition([&] { return takeOutput(), lines_.size() >= count; }, milliseconds);
    }
    bool waitForExit(int milliseconds = 15000)
    {
        const bool ended =
            zenquil::testing::waitForCondition([&] { return process_.state() == QProcess::NotRunning; }, milliseconds);
        takeOutput();
        errors_ += process_.readAllStandardError();
        return ended;
    }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    qint64 elapsedMs() const { return clock_.elapsed(); }

    const QList<QByteArray>& lines() const { return lines_; }
    // Bytes after the last line feed; a well-behaved bridge leaves none.
    const QByteArray& unfinishedOutput() const { return partial_; }
    const QByteArray& errors() const { return errors_; }

private:
    int unreadInput() const
    {
        int count = 0;
        return ::ioctl(input_[0], FIONREAD, &count) == 0 ? count : -1;
    }

    void takeOutput()
    {
        partial_ += process_.readAllStandardOutput();
        for (qsizetype feed = partial_.indexOf('\n'); feed >= 0; feed = partial_.indexOf('\n')) {
            lines_.append(partial_.left(feed));
            partial_.remove(0, feed + 1);
        }
    }

    QProcess process_;
    QElapsedTimer clock_;
    QList<QByteArray> lines_;
    QByteArray partial_;
    QByteArray errors_;
    // Piped input: the read end stays open here too, to count what the bridge has not read.
    int input_[2] = {-1, -1};
};

} // namespace zenquil::test
