#include "Platform/Terminal/ScrollbackBuffer.h"

#include <algorithm>

namespace zenquil {

ScrollbackBuffer::ScrollbackBuffer(qsizetype capacity)
    : capacity_(std::max<qsizetype>(capacity, 0))
{
}

void ScrollbackBuffer::setCapacity(qsizetype lines)
{
    capacity_ = std::max<qsizetype>(lines, 0);
    dropOverflow();
}

void ScrollbackBuffer::push(TerminalLine line)
{
    if (capacity_ == 0)
        return;
    line.trim();
    lines_.push_back(std::move(line));
    dropOverflow();
}

std::optional<TerminalLine> ScrollbackBuffer::popNewest()
{
    if (lines_.empty())
        return std::nullopt;
    TerminalLine line = std::move(lines_.back());
    lines_.pop_back();
    return line;
}

void ScrollbackBuffer::dropOverflow()
{
    const size_t limit = size_t(capacity_);
    if (lines_.size() > limit)
        lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(lines_.size() - limit));
}

} // namespace zenquil
