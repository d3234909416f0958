#include "Support/NextEmission.h"

#include <QCoroTask>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

QCoro::Task<void> waitTwice(QObject& sender, int& passed)
{
    co_await NextEmission(&sender, &QObject::objectNameChanged);
    ++passed;
    co_await NextEmission(&sender, &QObject::objectNameChanged);
    ++passed;
}

// Emissions that pile up before the waiter's wake-up is delivered: the first wakes it, the
// rest reach nobody, so the second wait still needs an emission of its own.
TEST(NextEmissionTest, EmissionsQueuedBeforeTheWakeUpWakeTheWaiterOnce)
{
    QObject sender;
    int passed = 0;
    QCoro::Task<void> task = waitTwice(sender, passed);
    sender.setObjectName(QStringLiteral("a"));
    sender.setObjectName(QStringLiteral("b"));
    sender.setObjectName(QStringLiteral("c"));
    EXPECT_EQ(passed, 0); // never inside the emission
    QTest::qWait(30);
    EXPECT_EQ(passed, 1);
    sender.setObjectName(QStringLiteral("d"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return passed == 2; }, 1000));
}

} // namespace
} // namespace zenquil
