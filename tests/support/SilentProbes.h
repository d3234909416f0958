#pragma once

#include "Support/Async.h"
#include "Support/CancelToken.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zenquil::testing {

// Probes that stay silent well past any limit, until the test releases them at its end (a
// probe that never ends would keep its frames to the end of the process).
class SilentProbes {
public:
    ~SilentProbes()
    {
        release_.cancel();
        EXPECT_TRUE(zenquil::testing::waitForCondition([this] { return *running_ == 0; })) << "a silent probe never ended";
    }
    QCoro::Task<bool> probe() const { return silent(release_, running_); }

private:
    static QCoro::Task<bool> silent(CancelToken release, std::shared_ptr<int> running)
    {
        ++*running;
        co_await sleepFor(std::chrono::hours(1), release);
        --*running;
        co_return true;
    }

    CancelToken release_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

} // namespace zenquil::testing
