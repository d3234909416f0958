#pragma once

#include "ReferenceScreen.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>

namespace zenquil::testing {

// The xterm.js headless terminal of build/peers, run by tests/support/xterm-headless-screen.js
// in one Node process: each stream gets a fresh terminal of the given size.
class XtermHeadlessReference {
public:
    XtermHeadlessReference();
    ~XtermHeadlessReference();

    // Empty, with a test failure, when the peer is missing or answers nothing sound.
    std::optional<ReferenceScreen> screen(int rows, int columns, const QByteArray& bytes);

private:
    QProcess node_;
    bool started_ = false;
};

} // namespace zenquil::testing
