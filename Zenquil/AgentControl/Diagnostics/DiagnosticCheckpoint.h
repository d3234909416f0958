#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>

namespace zenquil {

// Where a long diagnostics read lets the GUI thread breathe: a look at the request's cancel
// token, then the rest of the read continues from a later turn of the event loop (a posted
// continuation; the loop is never spun from inside).
class DiagnosticCheckpoint {
public:
    DiagnosticCheckpoint() = delete;

    // Throws Cancelled when the token was cancelled before or during the pause.
    static QCoro::Task<void> pass(CancelToken cancel);
};

} // namespace zenquil
