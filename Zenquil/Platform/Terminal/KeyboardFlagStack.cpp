#include "Platform/Terminal/KeyboardFlagStack.h"

#include <algorithm>

namespace zenquil {

void KeyboardFlagStack::push(unsigned flags)
{
    if (int(entries_.size()) > kCapacity)
        entries_.erase(entries_.begin());
    entries_.push_back(flags & kFlagMask);
}

void KeyboardFlagStack::pop(int count)
{
    const size_t removed = std::min(size_t(std::max(count, 1)), entries_.size());
    entries_.resize(entries_.size() - removed);
    if (entries_.empty())
        entries_.push_back(0);
}

void KeyboardFlagStack::set(unsigned flags, int mode)
{
    flags &= kFlagMask;
    unsigned& current = entries_.back();
    switch (mode) {
    case 1: current = flags; break;
    case 2: current |= flags; break;
    case 3: current &= ~flags; break;
    default: break;
    }
}

void KeyboardFlagStack::reset()
{
    entries_.assign(1, 0);
}

std::optional<QByteArray> KeyboardFlagStack::apply(char leader, const TerminalControlParameters& parameters)
{
    switch (leader) {
    case '>': push(unsigned(std::max(parameters.at(0, 0), 0))); break;
    case '<': pop(std::clamp(parameters.at(0, 1), 1, kCapacity + 1)); break;
    case '=': set(unsigned(std::max(parameters.at(0, 0), 0)), parameters.at(1, 1)); break;
    case '?': return QByteArray("\x1b[?") + QByteArray::number(flags()) + 'u';
    default: break;
    }
    return std::nullopt;
}

} // namespace zenquil
