#include "Support/NextEmission.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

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
    QCoreApplication::processEvents();
    EXPECT_EQ(passed, 1);
    sender.setObjectName(QStringLiteral("d"));
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return passed == 2; }, 1000));
}

QCoro::Task<void> waitWithLimit(QObject* sender, std::chrono::milliseconds limit, std::vector<bool>& woken)
{
    woken.push_back(co_await NextEmission(sender, &QObject::objectNameChanged, limit));
}

TEST(NextEmissionTest, ATimeLimitWakesTheWaiterOnceAndTellsWhetherTheSignalCame)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds limit;
        bool emits;
        bool destroySender;
        bool emitted;
    };
    const std::vector<Case> cases{
        {"the signal before the limit", 60s, true, false, true},
        {"the limit without a signal", 1ms, false, false, false},
        {"the sender destroyed while waiting", 1ms, false, true, false},
    };
    for (const Case& c : cases) {
        auto sender = std::make_unique<QObject>();
        std::vector<bool> woken;
        QCoro::Task<void> task = waitWithLimit(sender.get(), c.limit, woken);
        if (c.emits)
            sender->setObjectName(QStringLiteral("x"));
        if (c.destroySender)
            sender.reset();
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return task.isReady(); }, 5000)) << c.name;
        ASSERT_EQ(woken.size(), 1u) << c.name;
        EXPECT_EQ(woken[0], c.emitted) << c.name;
    }
}

// The signal's wake-up is queued when the limit runs out on the same turn: the waiter wakes
// once, and the late wake-up, delivered after the waiter's frame has moved on, reaches nobody.
TEST(NextEmissionTest, AnEmissionRacingTheTimeLimitWakesTheWaiterOnce)
{
    QObject sender;
    std::vector<bool> woken;
    // Due on the same turn as the waiter's limit and started before it, so it fires first.
    QTimer::singleShot(0, Qt::PreciseTimer, &sender, [&] { sender.setObjectName(QStringLiteral("late")); });
    QCoro::Task<void> task = waitWithLimit(&sender, 0ms, woken);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return task.isReady(); }, 5000));
    EXPECT_EQ(sender.objectName(), QStringLiteral("late"));
    // Whatever was still queued for the finished wait is delivered now, to nobody.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(woken.size(), 1u);
}

} // namespace
} // namespace zenquil
