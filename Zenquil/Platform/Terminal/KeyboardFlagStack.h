#pragma once

#include "Platform/Terminal/TerminalParser.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace zenquil {

// The progressive keyboard-enhancement flags a program switches on with the CSI u
// sequences ("CSI > flags u" push, "CSI < n u" pop, "CSI = flags ; mode u" set, "CSI ? u"
// query). The entry at the bottom always exists, so a set on an empty stack has a place to
// go; popping past it clears everything. Non-empty flags tell the key handling that the
// program reads Shift-Return as "CSI 13;2u".
class KeyboardFlagStack {
public:
    // Pushes beyond this evict the oldest entry, so a program that never pops stays bounded.
    static constexpr int kCapacity = 16;
    static constexpr unsigned kFlagMask = 0x1f;

    unsigned flags() const { return entries_.back(); }
    // Pushed entries above the bottom one.
    int depth() const { return int(entries_.size()) - 1; }

    void push(unsigned flags);
    void pop(int count);
    // Mode 1 replaces the flags, 2 adds the given bits, 3 removes them; other modes do nothing.
    void set(unsigned flags, int mode);
    void reset();

    // Applies one CSI ... u sequence, given its leader ('>', '<', '=' or '?') and its
    // parameters. Returns the answer to send back for a query; nothing for the other leaders.
    std::optional<QByteArray> apply(char leader, const TerminalControlParameters& parameters);

private:
    std::vector<unsigned> entries_{0};
};

} // namespace zenquil
