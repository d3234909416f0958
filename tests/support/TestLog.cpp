#include "support/TestLog.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

namespace zenquil::testing {

namespace {

struct State {
    std::mutex mutex;
    // From install() to the end of the last test; lines logged between two tests (by work a
    // test left running) go with the next test.
    bool holding = false;
    bool passThrough = false;
    QByteArray held;
};

State& state()
{
    // Never destroyed: threads may still log while the process exits.
    static State* s = new State();
    return *s;
}

void writeToStderr(const QByteArray& text)
{
    const char* p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

// Lines the offscreen platform plugin prints for window calls it does not implement.
bool isPlatformNoise(const QString& message)
{
    return message.startsWith(QLatin1String("This plugin does not support"));
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isPlatformNoise(message))
        return;
    QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    line.append('\n');
    if (type == QtFatalMsg) {
        // The process ends here: what the test logged so far belongs beside the reason.
        QByteArray held;
        {
            std::lock_guard lock(state().mutex);
            held = std::exchange(state().held, {});
        }
        writeToStderr(held + line);
        return;
    }
    TestLog::append(line);
}

class HoldingListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        QByteArray held;
        {
            std::lock_guard lock(state().mutex);
            held = std::exchange(state().held, {});
        }
        if (info.result()->Failed() && !held.isEmpty()) {
            writeToStderr("---- log of " + QByteArray(info.test_suite_name()) + "." + info.name() + "\n" + held
                          + "---- end of log\n");
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override
    {
        QByteArray held;
        {
            std::lock_guard lock(state().mutex);
            state().holding = false;
            held = std::exchange(state().held, {});
        }
        if (unitTest.Failed() && !held.isEmpty())
            writeToStderr("---- log after the last test\n" + held + "---- end of log\n");
    }
};

} // namespace

void TestLog::install()
{
    {
        std::lock_guard lock(state().mutex);
        state().passThrough = qgetenv("ZENQUIL_TEST_LOG") == "all";
        state().holding = true;
    }
    qInstallMessageHandler(handleQtMessage);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HoldingListener());
}

void TestLog::append(const QByteArray& text)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.holding && !s.passThrough) {
            s.held.append(text);
            return;
        }
    }
    writeToStderr(text);
}

} // namespace zenquil::testing
