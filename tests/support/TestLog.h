#pragma once

#include <QByteArray>

namespace zenquil::testing {

// What the code under test logs while a test runs (the app log, Qt's messages) is held back
// and shown only under a failing test, so a passing run prints GoogleTest's lines alone.
// Sanitizer reports, crashes and child processes still write to stderr directly.
class TestLog {
public:
    // Adds the listener and the Qt message handler; called by the test mains after
    // InitGoogleTest. ZENQUIL_TEST_LOG=all prints every line as it comes instead.
    static void install();

    // One line (or several) for the running test (or the next one, between two tests);
    // straight to stderr before install() and after the last test. Callable from any thread.
    static void append(const QByteArray& text);
};

} // namespace zenquil::testing
