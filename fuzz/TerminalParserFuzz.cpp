// Drives the terminal parser alone: the input after its first byte is program output, written
// whole, then in pieces whose lengths the first byte seeds, then a byte a write. Checks after
// every write that the parser holds no more than its fixed bound, that each way of cutting
// the output gives the same calls, and that the work they stand for is no more than the
// output's length: one call per byte at most, and no byte handed on twice.
#include "Platform/Terminal/TerminalParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace zenquil;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The calls as one text; runs of printable ASCII are joined, as their cuts follow the writes.
class Log : public TerminalParserHandler {
public:
    std::string text;
    std::size_t calls = 0;
    std::size_t bytes = 0; // handed on in runs, strings and intermediates
    // Set: pauses asked for and runs taken in part at the random points it gives.
    std::uint32_t* pauses = nullptr;

    std::size_t printASCII(std::string_view run) override
    {
        check(!run.empty());
        for (char c : run)
            check(c >= 0x20 && c <= 0x7e);
        if (!inText_) {
            text += 'T';
            ++calls;
        }
        inText_ = true;
        const std::size_t taken = pauses ? 1 + next() % run.size() : run.size();
        text += run.substr(0, taken);
        bytes += taken;
        return taken;
    }
    bool pauseRequested() const override { return pauses && (const_cast<Log*>(this)->next() & 3) == 0; }
    void print(char32_t codePoint) override
    {
        check(codePoint >= 0xa0 && codePoint <= 0x10ffff && !(codePoint >= 0xd800 && codePoint <= 0xdfff));
        add('U', std::to_string(std::uint32_t(codePoint)));
    }
    void execute(std::uint8_t control) override
    {
        check(control < 0x20);
        add('X', std::string(1, char(control)));
    }
    void escDispatch(std::string_view intermediates, std::uint8_t final) override
    {
        check(intermediates.size() <= std::size_t(TerminalParser::kMaxIntermediates));
        check(final >= 0x30 && final <= 0x7e);
        bytes += intermediates.size();
        add('E', std::string(intermediates) + char(final));
    }
    void csiDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final) override
    {
        check(final >= 0x40 && final <= 0x7e);
        add('C', header(parameters, privateMarker, intermediates) + char(final));
    }
    void oscDispatch(std::string_view payload, bool belTerminated) override
    {
        check(payload.size() <= std::size_t(TerminalParser::kMaxStringBytes));
        bytes += payload.size();
        add('O', std::string(payload) + (belTerminated ? "\a" : "\\"));
    }
    void dcsDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final, std::string_view payload) override
    {
        check(payload.size() <= std::size_t(TerminalParser::kMaxStringBytes));
        bytes += payload.size();
        add('D', header(parameters, privateMarker, intermediates) + char(final) + std::string(payload));
    }

private:
    std::uint32_t next()
    {
        *pauses = *pauses * 1664525u + 1013904223u;
        return *pauses >> 8;
    }
    void add(char kind, const std::string& what)
    {
        inText_ = false;
        ++calls;
        text += kind;
        text += std::to_string(what.size());
        text += ':';
        text += what;
    }
    std::string header(const TerminalControlParameters& p, std::uint8_t privateMarker, std::string_view intermediates)
    {
        check(p.count >= 0 && p.count <= TerminalControlParameters::kMaxFields);
        check(privateMarker == 0 || (privateMarker >= '<' && privateMarker <= '?'));
        check(intermediates.size() <= std::size_t(TerminalParser::kMaxIntermediates));
        bytes += intermediates.size();
        std::string out(1, char(privateMarker));
        for (int i = 0; i < p.count; ++i) {
            check(p.value[i] == TerminalControlParameters::kDefault ||
                  (p.value[i] >= 0 && p.value[i] <= TerminalControlParameters::kMaxValue));
            out += std::to_string(p.value[i]) + (p.subFollows[i] ? ':' : ';');
        }
        return out + std::string(intermediates);
    }
    bool inText_ = false;
};

// The log of the output written in pieces of the lengths next() gives.
template<typename Next>
Log run(const char* data, std::size_t size, Next next)
{
    Log log;
    TerminalParser parser(log);
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min(size - at, next());
        parser.write(QByteArrayView(data + at, qsizetype(length)));
        at += length;
        check(parser.heldBytes() >= 0 && parser.heldBytes() <= TerminalParser::kMaxHeldBytes);
    }
    check(log.calls <= size);
    check(log.bytes <= size);
    parser.reset();
    check(parser.heldBytes() == 0);
    return log;
}

// The log of the output written whole, with pauses and runs taken in part wherever the state
// says: each write reads at least a byte, and what it leaves goes in with the next.
Log runPausing(const char* data, std::size_t size, std::uint32_t state)
{
    Log log;
    log.pauses = &state;
    TerminalParser parser(log);
    for (std::size_t at = 0; at < size;) {
        const qsizetype read = parser.writeUntilPaused(QByteArrayView(data + at, qsizetype(size - at)));
        check(read >= 1 && std::size_t(read) <= size - at);
        at += std::size_t(read);
    }
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t state = data[0] * 2654435761u + 1;
    const char* output = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const Log whole = run(output, length, [&] { return length; });
    const Log pieces = run(output, length, [&] {
        state = state * 1664525u + 1013904223u;
        return std::size_t(1 + (state >> 24) % 64);
    });
    check(pieces.text == whole.text);
    const Log bytes = run(output, length, [] { return std::size_t(1); });
    check(bytes.text == whole.text);
    check(runPausing(output, length, state).text == whole.text);
    return 0;
}
