#include "Platform/Tracing/AppLog.h"
#include "support/TestLog.h"

namespace {

// The app log of programs over the core writes into the running test's held log; tests that
// read the lines themselves install their own sink for their scope and put this one back.
[[maybe_unused]] const bool appLogHeld = [] {
    zenquil::AppLog::setStderrSinkForTesting([](const QByteArray& line) { zenquil::testing::TestLog::append(line); });
    return true;
}();

} // namespace
