#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace zenquil::test {

// The built bridge program under QProcess. The test thread's event loop keeps running while
// it waits, so an in-process server answers meanwhile.
class BridgeProcess {
public:
    static QString executable() { return QStringLiteral(ZENQUIL_BRIDGE_EXECUTABLE); }

    // The test process's environment (its private HOME) without the bridge's two variables,
    // plus `variables`. Proxy variables point at a port nobody listens on: the bridge must
    // ignore them.
    explicit BridgeProcess(const QMap<QString, QString>& variables)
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
        process_.start(executable(), {});
        process_.waitForStarted(10000);
        clock_.start();
    }

    ~BridgeProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    static BridgeProcess forEndpoint(const QByteArray& endpoint, const QByteArray& token = "tok-1")
    {
        return BridgeProcess({{QStringLiteral("ZENQUIL_MCP_ENDPOINT"), QString::fromUtf8(endpoint)},
                              {QStringLiteral("ZENQUIL_MCP_TOKEN"), QString::fromUtf8(token)}});
    }
    BridgeProcess(BridgeProcess&&) = delete;

    void writeLine(const QByteArray& line) { process_.write(line + '\n'); }
    void closeInput() { process_.closeWriteChannel(); }

    // Waits until standard output holds `count` lines.
    bool waitForLines(int count, int milliseconds = 10000)
    {
        return QTest::qWaitFor([&] { return takeOutput(), lines_.size() >= count; }, milliseconds);
    }
    bool waitForExit(int milliseconds = 15000)
    {
        const bool ended =
            QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, milliseconds);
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
};

} // namespace zenquil::test
