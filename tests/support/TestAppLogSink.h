#pragma once

#include "Platform/Tracing/AppLog.h"

namespace zenquil::testing {

// The app log's sink in test programs: lines go to the running test's held log. Tests that
// install a sink of their own put this one back afterwards.
AppLog::StderrSink heldAppLogSink();

} // namespace zenquil::testing
