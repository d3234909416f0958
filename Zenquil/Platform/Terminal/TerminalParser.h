#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <string_view>

namespace zenquil {

// The parameters of one CSI or DCS sequence, bounded by construction. Fields are the
// ';'-separated parameters with their ':' sub-parameters flattened in order; subFollows[i]
// says that field i + 1 is a sub-parameter of field i (so "38:2::1:2:3" is six fields, the
// first five with subFollows set). An empty field is kDefault.
struct TerminalControlParameters {
    static constexpr int kMaxFields = 32;
    static constexpr std::int32_t kDefault = -1;
    std::int32_t value[kMaxFields] = {};
    bool subFollows[kMaxFields] = {};
    int count = 0;

    // Field i, or fallback when it is absent or empty.
    std::int32_t at(int i, std::int32_t fallback) const
    {
        return i < count && value[i] != kDefault ? value[i] : fallback;
    }
};

// What the parser found, in stream order. Every call runs synchronously inside
// TerminalParser::write().
class TerminalParserHandler {
public:
    virtual ~TerminalParserHandler() = default;
    // A run of printable ASCII (0x20-0x7e) in the ground state; never empty.
    virtual void printASCII(std::string_view run) = 0;
    // Any other graphic code point, combining marks included; U+FFFD for each maximal
    // invalid UTF-8 subpart.
    virtual void print(char32_t codePoint) = 0;
    // A C0 control (0x00-0x1f) or a C1 control (0x80-0x9f, from U+0080-U+009F).
    virtual void execute(std::uint8_t control) = 0;
    virtual void escDispatch(std::string_view intermediates, std::uint8_t final) = 0;
    // privateMarker is 0 or one of '<', '=', '>', '?'.
    virtual void csiDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                             std::string_view intermediates, std::uint8_t final) = 0;
    // An OSC string whole, without its introducer and terminator.
    virtual void oscDispatch(std::string_view payload, bool belTerminated) = 0;
    virtual void dcsDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                             std::string_view intermediates, std::uint8_t final,
                             std::string_view payload) = 0;
};

// xterm's parser: the DEC state machine over UTF-8. Any sequence may be split at any byte
// across writes; what it holds between writes is bounded by its fixed sizes.
class TerminalParser {
public:
    static constexpr int kMaxIntermediates = 2;
    static constexpr qsizetype kMaxStringBytes = 64 * 1024; // as the splitter held before

    explicit TerminalParser(TerminalParserHandler& handler);
    void write(QByteArrayView bytes);
    // Back to the ground state (RIS, or the end of output), dropping what a sequence held.
    void reset();
    // Bytes held for a sequence or a string not yet ended.
    qsizetype heldBytes() const;

private:
    // Left to the implementation.
};

} // namespace zenquil
