/*
 * Puts a time limit around a probe and checks that the caller gets an answer even if the probe
 * stalls. A prompt answer passes through, while silence, lateness or an exception turns into not
 * installed. Detection built on bounded probes therefore ends with the tools that did answer. A
 * probe that outlives its deadline keeps running on its own, so the wrapper has to keep the
 * callable alive until that run is over.
 */
#include "Platform/Process/BoundedHarnessProbe.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "Support/Async.h"
#include "support/SilentProbes.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>

using namespace zenquil;
using namespace std::chrono_literals;

TEST(BoundedHarnessProbe, AnAnswerWithinTheLimitCountsAndSilenceOrAFailureMeansNotInstalled)
{
    struct Case {
        const char* name;
        HarnessDetector::ProbeRunner probe;
        bool expected;
        bool waitsForLimit;
    };
    // Declared before the table because one of the probes captures it by reference.
    const zenquil::testing::SilentProbes silence;
    const std::vector<Case> cases{
        {"found at once", [](QString, QString) -> QCoro::Task<bool> { co_return true; }, true, false},
        {"missing at once", [](QString, QString) -> QCoro::Task<bool> { co_return false; }, false, false},
        {"found later",
         [](QString, QString) -> QCoro::Task<bool> {
             co_await sleepFor(20ms);
             co_return true;
         },
         true, false},
        {"never answers", [&silence](QString, QString) { return silence.probe(); }, false, true},
        {"answers too late",
         [](QString, QString) -> QCoro::Task<bool> {
             co_await sleepFor(2s);
             co_return true;
         },
         false, true},
        {"throws",
         [](QString, QString) -> QCoro::Task<bool> {
             co_await sleepFor(1ms);
             throw std::runtime_error("probe failed");
         },
         false, false},
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        const bool found = QCoro::waitFor(BoundedHarnessProbe::wrap(c.probe, 200ms)("/bin/sh", "claude"));
        EXPECT_EQ(found, c.expected) << c.name;
        if (c.waitsForLimit) {
            // The lower bound leaves 10 ms for a timer that fires early; it shows that the limit,
            // not the probe, ended the wait.
            EXPECT_GE(clock.elapsed(), 190) << c.name;
        }
        EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(1500)) << c.name;
    }
}

TEST(BoundedHarnessProbe, DetectionEndsWithTheToolsThatAnsweredInTime)
{
    const zenquil::testing::SilentProbes silence;
    auto probe = [&silence](QString, QString program) -> QCoro::Task<bool> {
        if (program == "claude")
            return silence.probe();
        // The flag is a parameter because parameters are copied into the coroutine frame. A
        // capture would live in this temporary lambda, which is gone once the statement ends.
        return [](bool found) -> QCoro::Task<bool> { co_return found; }(program == "codex");
    };
    const HarnessSet installed =
        QCoro::waitFor(HarnessDetector::detectInstalled("/bin/sh", BoundedHarnessProbe::wrap(probe, 100ms)));
    EXPECT_EQ(installed, HarnessSet{Harness::Codex});
    EXPECT_EQ(BoundedHarnessProbe::defaultLimit(), 10000ms);
}

TEST(BoundedHarnessProbe, AProbeThatAnswersAfterTheDeadlineStillHasWhatItWasGiven)
{
    // The probe reaches its captures after the caller has given up and dropped every copy
    // of the bounded function.
    CancelToken release;
    auto answered = std::make_shared<QString>();
    std::weak_ptr<int> captures;
    {
        const auto kept = std::make_shared<int>(7);
        captures = kept;
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so this probe breaks if the wrapper drops the closure while it sleeps.
        HarnessDetector::ProbeRunner probe = [release, answered, kept](QString, QString program) -> QCoro::Task<bool> {
            co_await sleepFor(std::chrono::hours(1), release);
            *answered = QString::number(*kept) + QLatin1Char(' ') + program;
            co_return true;
        };
        EXPECT_FALSE(QCoro::waitFor(BoundedHarnessProbe::wrap(std::move(probe), 50ms)("/bin/sh", "codex")));
    }
    // The local pointer is out of scope here, so what keeps the 7 alive is the closure held for
    // the suspended probe.
    EXPECT_FALSE(captures.expired()) << "the running probe's captures are gone";
    release.cancel();
    EXPECT_TRUE(zenquil::testing::waitUntil([&] { return !answered->isEmpty(); }));
    EXPECT_EQ(*answered, QStringLiteral("7 codex"));
    EXPECT_TRUE(zenquil::testing::waitUntil([&] { return captures.expired(); })) << "the probe is kept after its end";
}

TEST(BoundedHarnessProbe, WithoutAProbeItRunsTheShell)
{
    QTemporaryDir dir;
    // The script ignores its arguments and prints a path, so a hit shows that the given shell was
    // run in place of a probe.
    const QString shell = zenquil::testing::writeScript(dir.path(), "fake-shell", "echo /usr/bin/tool");
    EXPECT_TRUE(QCoro::waitFor(BoundedHarnessProbe::wrap({}, 5s)(shell, "tool")));
}
