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

// A stream of wide text: lines of CJK, of Hangul and of emoji (joined families, flags, skin
// tones and a colour-only symbol among them), each under 200 columns, of at least `size` bytes.
inline QByteArray terminalWideSampleOutput(qsizetype size)
{
    static const QByteArray lines[] = {
        // Chinese and Japanese.
        "\xe7\xbb\x88\xe7\xab\xaf\xe8\xbe\x93\xe5\x87\xba\xe6\xb5\x8b\xe8\xaf\x95\xef\xbc\x9a"
        "\xe7\xbc\x96\xe8\xaf\x91\xe5\xae\x8c\xe6\x88\x90\xef\xbc\x8c\xe6\x89\x80\xe6\x9c\x89"
        "\xe6\xb5\x8b\xe8\xaf\x95\xe9\x80\x9a\xe8\xbf\x87\xe3\x80\x82\xe7\xab\xaf\xe6\x9c\xab"
        "\xe3\x81\xae\xe6\x8f\x8f\xe7\x94\xbb\xe3\x81\xaf\xe9\x80\x9f\xe3\x81\x84\xe3\x81\xa7"
        "\xe3\x81\x99\xe3\x80\x82",
        // Korean.
        "\xed\x84\xb0\xeb\xaf\xb8\xeb\x84\x90 \xec\xb6\x9c\xeb\xa0\xa5 \xed\x85\x8c\xec\x8a\xa4"
        "\xed\x8a\xb8: \xeb\xb9\x8c\xeb\x93\x9c\xea\xb0\x80 \xec\x99\x84\xeb\xa3\x8c\xeb\x90\x98"
        "\xec\x97\x88\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4. \xed\x95\x9c\xea\xb8\x80 \xea\xb8\x80"
        "\xec\x9e\x90\xeb\x8a\x94 \xeb\x91\x90 \xec\xb9\xb8\xec\x9d\x84 \xec\xb0\xa8\xec\xa7\x80"
        "\xed\x95\xa9\xeb\x8b\x88\xeb\x8b\xa4.",
        // Emoji: check, rocket, party, fire, bulb, package; a family joined by ZWJ; a flag; a
        // thumb with a skin tone; a heart made colour by its selector.
        "\xe2\x9c\x85 \xf0\x9f\x9a\x80 \xf0\x9f\x8e\x89 \xf0\x9f\x94\xa5 \xf0\x9f\x92\xa1 "
        "\xf0\x9f\x93\xa6 \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
        "\xef\xb8\x8f \xf0\x9f\x87\xb0\xf0\x9f\x87\xb7 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd "
        "\xe2\x9d\xa4\xef\xb8\x8f",
    };
    QByteArray out;
    out.reserve(size + 1024);
    int i = 0;
    while (out.size() < size) {
        // Two to four runs a line, so lines differ in length and in what they mix.
        for (int run = 0; run <= 1 + i % 3; ++run)
            out += lines[(i + run) % 3] + ' ';
        out += QByteArray::number(i) + '\n';
        ++i;
    }
    return out;
}

} // namespace zenquil::bench
