/*
 * Checks the coroutine helpers built on Qt: a sleep that can be cancelled, a wait for a network
 * reply, the start of a task nobody awaits, and posting work to an object's thread. Sleeps,
 * sockets and timers on the test thread progress only while its event loop turns, which waitFor,
 * waitForCondition and qWait see to. Where a cancel has to arrive during a wait, a copy of the
 * token goes to a timer or worker thread before that wait begins. The reply tests talk to a small
 * local server driven by the same loop, so client and server take turns on one thread.
 */
#include "Support/Async.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

TEST(AsyncTest, SleepReturnsTrueOnceTheTimeHasPassed)
{
    for (auto duration : {0ms, 1ms, 30ms}) {
        // The clock starts before the sleep is created, so the lower bound below can fail only if
        // the sleep ends early.
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(QCoro::waitFor(sleepFor(duration))) << duration.count();
        EXPECT_GE(clock.elapsed(), duration.count()) << duration.count();
    }
    // A negative duration is no sleep at all.
    EXPECT_TRUE(QCoro::waitFor(sleepFor(-5ms)));
}

TEST(AsyncTest, CancelEndsASleepEarlyWithFalse)
{
    struct Case {
        const char* name;
        std::function<void(CancelToken)> cancelSoon;
    };
    // Kept outside the table so the loop can join the thread after its case: destroying a
    // std::thread that is still joinable ends the process. It is declared first because a lambda
    // in the table refers to it.
    std::unique_ptr<std::thread> worker;
    const std::vector<Case> cases = {
        {"timer on this thread", [](CancelToken t) { QTimer::singleShot(20, [t]() mutable { t.cancel(); }); }},
        {"another thread",
         [&worker](CancelToken t) {
             worker = std::make_unique<std::thread>([t]() mutable {
                 std::this_thread::sleep_for(20ms);
                 t.cancel();
             });
         }},
    };
    for (const auto& c : cases) {
        CancelToken token;
        QElapsedTimer clock;
        clock.start();
        c.cancelSoon(token);
        // The sleep asks for 60 s and the cancel comes after about 20 ms, so a quick return with
        // false can only come from the cancel.
        EXPECT_FALSE(QCoro::waitFor(sleepFor(60s, token))) << c.name;
        EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(4000)) << c.name;
        if (worker) {
            worker->join();
            worker.reset();
        }
    }
}

TEST(AsyncTest, AnAlreadyCancelledTokenEndsTheSleepAtOnce)
{
    CancelToken token;
    token.cancel();
    auto task = sleepFor(5s, token);
    EXPECT_TRUE(task.isReady()); // finished without a turn of the event loop
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));
}

TEST(AsyncTest, OneCancelEndsEverySleepOnTheToken)
{
    CancelToken token;
    int ended = 0;
    int cancelled = 0;
    // Captures live in the lambda object, not in the coroutine frame, so sleeper and the locals it
    // refers to must outlive the five detached tasks.
    auto sleeper = [&]() -> QCoro::Task<void> {
        const bool slept = co_await sleepFor(5s, token);
        ++ended;
        if (!slept)
            ++cancelled;
    };
    for (int i = 0; i < 5; ++i)
        startDetached(sleeper());
    QTimer::singleShot(10, [token]() mutable { token.cancel(); });
    // The two increments have no suspension between them and run on the thread that polls here, so
    // once ended is 5, cancelled is up to date too.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ended == 5; }, 4000));
    EXPECT_EQ(cancelled, 5);
}

TEST(AsyncTest, CancellingAfterTheSleepChangesNothing)
{
    CancelToken token;
    EXPECT_TRUE(QCoro::waitFor(sleepFor(1ms, token)));
    token.cancel(); // the sleep's abort hook is gone by now
    QTest::qWait(5);
}

// Cancels from another thread at random moments around the end of short sleeps: the abort
// hook must never touch a sleep that has already ended.
TEST(AsyncTest, CancelRacingTheEndOfASleepIsSafe)
{
    for (int i = 0; i < 200; ++i) {
        CancelToken token;
        std::thread worker([token]() mutable {
            // rand() % 300 gives 0 to 299, so the delay is 900 to 1199 µs and the cancels aim at
            // both sides of the sleep's nominal end at 1000 µs.
            std::this_thread::sleep_for(std::chrono::microseconds(900 + (std::rand() % 300)));
            token.cancel();
        });
        // Either side may win the race, so the result is not checked; the test is about surviving
        // both orders.
        QCoro::waitFor(sleepFor(1ms, token));
        worker.join();
    }
    QTest::qWait(5); // drain posted aborts
}

TEST(AsyncTest, DetachedTasksRunAndSwallowExceptions)
{
    struct Case {
        const char* name;
        // Each body brings steps to exactly 2, the value the loop below waits for, whichever way
        // the task then ends.
        std::function<QCoro::Task<void>(int&)> task;
    };
    const std::vector<Case> cases = {
        {"completes",
         [](int& steps) -> QCoro::Task<void> {
             ++steps;
             co_await sleepFor(1ms);
             ++steps;
         }},
        {"throws before suspending",
         [](int& steps) -> QCoro::Task<void> {
             ++steps;
             ++steps;
             throw std::runtime_error("boom");
             // Unreachable, but it makes the lambda a coroutine. Without it the exception would
             // leave the plain call c.task(steps) before startDetached() had a task to guard.
             co_return;
         }},
        {"throws after suspending",
         [](int& steps) -> QCoro::Task<void> {
             ++steps;
             co_await sleepFor(1ms);
             ++steps;
             throw std::runtime_error("boom");
         }},
        {"throws Cancelled",
         [](int& steps) -> QCoro::Task<void> {
             CancelToken token;
             token.cancel();
             // Both steps are counted up front: the token is already cancelled, so the sleep
             // returns false at once and throwIfCancelled() ends the task.
             steps += 2;
             co_await sleepFor(1ms, token);
             token.throwIfCancelled();
         }},
        {"throws a non-exception", [](int& steps) -> QCoro::Task<void> {
             co_await sleepFor(1ms);
             steps += 2;
             // An int does not derive from std::exception, so a handler for that type alone would
             // let it through.
             throw 42;
         }},
    };
    for (const auto& c : cases) {
        int steps = 0;
        startDetached(c.task(steps));
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return steps == 2; }, 4000)) << c.name;
        // Turns the loop a little longer, so that a body that ran on or ran twice would show up as
        // more than 2 steps.
        QTest::qWait(2);
        EXPECT_EQ(steps, 2) << c.name;
    }
}

TEST(AsyncTest, PostToRunsLaterOnTheContextThreadAndOnlyWhileItLives)
{
    QObject here;
    bool ran = false;
    postTo(&here, [&] { ran = true; });
    EXPECT_FALSE(ran); // never inline
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ran; }, 4000));

    // Dropped when the context is gone first.
    bool dropped = true;
    auto doomed = std::make_unique<QObject>();
    postTo(doomed.get(), [&] { dropped = false; });
    // The loop has not turned since the post, so the callable is still queued when its context
    // dies. The wait that follows gives it the chance to run wrongly.
    doomed.reset();
    QTest::qWait(10);
    EXPECT_TRUE(dropped);

    // Runs on the thread the context lives in.
    QThread thread;
    thread.start();
    QObject there;
    there.moveToThread(&thread);
    // Written on the other thread and polled on this one, hence atomic.
    std::atomic<QThread*> ranOn{nullptr};
    postTo(&there, [&] { ranOn = QThread::currentThread(); });
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ranOn.load() != nullptr; }, 4000));
    EXPECT_EQ(ranOn.load(), &thread);
    thread.quit();
    // quit() only asks the loop to end; wait() makes sure it has, because neither the QThread nor
    // the object living in it may be destroyed while the thread still runs.
    thread.wait();
}

// A local HTTP server that answers every request, or never answers.
class HttpServer {
public:
    explicit HttpServer(bool answer)
    {
        // Port 0 lets the system pick a free port, which url() reads back, so parallel runs do not
        // collide.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, answer] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    // The request is drained without being parsed. The reply's Content-Length of 2
                    // matches "ok", which tells the client where the body ends although the socket
                    // is not closed here.
                    socket->readAll();
                    if (answer)
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

class AwaitReplyTest : public ::testing::Test {
protected:
    // A proxy configured on the machine must not come between the client and the local server.
    AwaitReplyTest() { manager_.setProxy(QNetworkProxy::NoProxy); }
    QNetworkReply* get(const HttpServer& server) { return manager_.get(QNetworkRequest(server.url())); }

    // Parent of the replies made by get(). As a fixture member it outlives the test body, so a
    // unique_ptr there deletes its reply first and the manager does not delete it again.
    QNetworkAccessManager manager_;
};

TEST_F(AwaitReplyTest, ReturnsTrueWhenTheReplyFinishes)
{
    HttpServer server(true);
    std::unique_ptr<QNetworkReply> reply(get(server));
    EXPECT_TRUE(QCoro::waitFor(awaitReply(reply.get())));
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->readAll(), "ok");

    // Awaiting a reply that has already finished returns at once.
    EXPECT_TRUE(QCoro::waitFor(awaitReply(reply.get())));
}

TEST_F(AwaitReplyTest, CancelAbortsTheReply)
{
    HttpServer silent(false);
    struct Case {
        const char* name;
        bool cancelFirst;
    };
    for (const Case c : {Case{"cancel while waiting", false}, Case{"cancelled before", true}}) {
        CancelToken token;
        if (c.cancelFirst)
            token.cancel();
        else
            QTimer::singleShot(20, [token]() mutable { token.cancel(); });
        // The request is started even when the token is already cancelled, so that case shows that
        // awaitReply() aborts a live reply and does not merely return early.
        std::unique_ptr<QNetworkReply> reply(get(silent));
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(QCoro::waitFor(awaitReply(reply.get(), token))) << c.name;
        EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(4000)) << c.name;
        // The await may return before the reply reports its end, so this polls instead of checking
        // once.
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return reply->isFinished(); }, 4000)) << c.name;
        // This error is what abort() leaves behind, which tells a real abort from a wait that was
        // simply given up.
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError) << c.name;
    }
}

// A manager that goes away deletes its unfinished replies: the waiter goes on all the same.
TEST_F(AwaitReplyTest, AReplyDeletedUnfinishedEndsTheWait)
{
    HttpServer silent(false);
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setProxy(QNetworkProxy::NoProxy);
    // The manager owns this reply and will delete it, so a unique_ptr would delete it twice.
    // QPointer only watches and turns null.
    QPointer<QNetworkReply> reply = manager->get(QNetworkRequest(silent.url()));
    bool ended = false;
    // The lambda is a temporary that dies at the end of this statement while the coroutine lives
    // on. It therefore takes its data as parameters, which are kept in the coroutine frame, and
    // captures nothing.
    auto waiting = [](QNetworkReply* r, bool& done) -> QCoro::Task<void> {
        co_await awaitReply(r);
        done = true;
    }(reply.data(), ended);
    // Deferred to the event loop so that the task is already waiting on the reply when the manager
    // goes.
    QTimer::singleShot(0, [&manager] { manager.reset(); });
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ended; }, 5000));
    EXPECT_TRUE(reply.isNull());
}

} // namespace
} // namespace zenquil
