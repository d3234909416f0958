/*
 * Routes the app log into the test log, registering the sink during static initialization, with no
 * call needed from a test.
 */
#include "support/TestAppLogSink.h"

#include "support/TestLog.h"

namespace zenquil::testing {

AppLog::StderrSink heldAppLogSink()
{
    return [](const QByteArray& line) { TestLog::append(line); };
}

namespace {

[[maybe_unused]] const bool appLogHeld = [] {
    AppLog::setStderrSinkForTesting(heldAppLogSink());
    return true;
}();

} // namespace

} // namespace zenquil::testing
