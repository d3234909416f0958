#pragma once

#include <QByteArray>

namespace zenquil::bench {

// A stream shaped like a build log or an agent's transcript, of at least `size` bytes: lines
// of varying length, some coloured, some with wide characters, a bell now and then.
inline QByteArray terminalSampleOutput(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 256);
    int i = 0;
    while (out.size() < size) {
        switch (i % 5) {
        case 0: out += "\x1b[1;32m   Compiling\x1b[0m zenquil-core v1.0." + QByteArray::number(i) + "\n"; break;
        case 1: out += "src/Services/Terminal/TerminalEmulator.cpp:" + QByteArray::number(i) +
                       ": note: candidate function not viable: requires 2 arguments, but 3 were provided\n";
            break;
        case 2: out += "\x1b[38;5;244m" + QByteArray(60 + i % 40, '-') + "\x1b[0m\n"; break;
        case 3: out += "\xe2\x94\x82 \xe4\xb8\xad\xe6\x96\x87 output \xe2\x9c\x93 done in 12ms\n"; break;
        default: out += QByteArray::number(i) + "\t" + QByteArray(20, 'x') + (i % 97 == 0 ? "\x07" : "") + "\n";
        }
        ++i;
    }
    return out;
}

} // namespace zenquil::bench
