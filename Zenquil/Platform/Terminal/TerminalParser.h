#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zenquil {

// The parameters of one CSI or DCS sequence, bounded by construction. Fields are the
// ';'-separated parameters with their ':' sub-parameters flattened in order; subFollows[i]
// says that field i + 1 is a sub-parameter of field i (so "38:2::1:2:3" is six fields, the
// first five with subFollows set). An empty field is kDefault.
struct TerminalControlParameters {
    static constexpr int kMaxFields = 32;
    static constexpr std::int32_t kDefault = -1;
    // Larger numbers saturate: no screen is this big, and sums of them stay in range.
    static constexpr std::int32_t kMaxValue = 65535;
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
    // A run of printable ASCII (0x20-0x7e) in the ground state; never empty. Returns how much of
    // it was taken: all of it, unless the handler asks for a pause (see pauseRequested()), when
    // the rest is handed over again once the parsing goes on.
    virtual std::size_t printASCII(std::string_view run) = 0;
    // Any other graphic code point, combining marks included; U+FFFD for each maximal
    // invalid UTF-8 subpart.
    virtual void print(char32_t codePoint) = 0;
    // A run of graphic code points decoded at once, never empty: printable ASCII and whole,
    // valid UTF-8 characters, no U+FFFD made by the decoder nor anything it drops. Returns how
    // much of it was taken, as printASCII() does. By default the ASCII goes to printASCII() and
    // the rest to print(), one by one, so a handler sees the calls it would without it.
    virtual std::size_t printText(std::u32string_view run);
    // A C0 control (0x00-0x1f). In UTF-8 mode, as in xterm, there are no C1 controls: a raw
    // byte 0x80-0x9f is invalid UTF-8 and U+0080-U+009F are dropped unseen.
    virtual void execute(std::uint8_t control) = 0;
    virtual void escDispatch(std::string_view intermediates, std::uint8_t final) = 0;
    // privateMarker is 0 or one of '<', '=', '>', '?'.
    virtual void csiDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                             std::string_view intermediates, std::uint8_t final) = 0;
    // An OSC string whole, without its introducer and terminator, its bytes as they came.
    // belTerminated is false for ST, and for an ESC that starts another sequence.
    virtual void oscDispatch(std::string_view payload, bool belTerminated) = 0;
    virtual void dcsDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                             std::string_view intermediates, std::uint8_t final,
                             std::string_view payload) = 0;
    // Asked between two calls while TerminalParser::writeUntilPaused() runs: true ends it there.
    virtual bool pauseRequested() const { return false; }
};

// xterm's parser: the DEC state machine over UTF-8. Any sequence may be split at any byte
// across writes, and the calls are the same however it is split, except that a run of
// printable ASCII may reach printASCII() in several pieces, and text reach printText() in
// other pieces, or one by one. What it holds between writes is
// bounded by its fixed sizes: a sequence past them is consumed to its end and dropped.
class TerminalParser {
public:
    static constexpr int kMaxIntermediates = 2;
    static constexpr qsizetype kMaxStringBytes = 64 * 1024; // as the splitter held before
    // At most this is held between writes: a string, a cut UTF-8 character, intermediates.
    static constexpr qsizetype kMaxHeldBytes = kMaxStringBytes + 3 + kMaxIntermediates;

    explicit TerminalParser(TerminalParserHandler& handler);
    void write(QByteArrayView bytes);
    // Like write(), but stops once the handler asks for a pause; the bytes read, at least one
    // when there are any. The rest goes on with the next write, as if it had been cut there.
    qsizetype writeUntilPaused(QByteArrayView bytes);
    // Back to the ground state (RIS, or the end of output), dropping what a sequence held.
    void reset();
    // Bytes held for a sequence or a string not yet ended.
    qsizetype heldBytes() const;

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParameter,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParameter,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        IgnoredString, // SOS, PM, APC
    };

    qsizetype parse(QByteArrayView bytes, bool pausable);
    // After a call to the handler: whether to stop the write here.
    bool pauseDue()
    {
        if (pausable_ && !paused_ && handler_.pauseRequested())
            paused_ = true;
        return paused_;
    }
    const std::uint8_t* ground(const std::uint8_t* at, const std::uint8_t* end);
    const std::uint8_t* text(const std::uint8_t* at, const std::uint8_t* end);
    const std::uint8_t* string(const std::uint8_t* at, const std::uint8_t* end);
    const std::uint8_t* sequence(const std::uint8_t* at, const std::uint8_t* end);
    void decodeUtf8(std::uint8_t byte);
    void printDecoded(char32_t codePoint);
    void dropCutCharacter();
    void step(std::uint8_t byte);
    void escape(std::uint8_t byte);
    void header(std::uint8_t byte, State parameter, State intermediate, State ignore);
    bool collectIntermediate(std::uint8_t byte);
    bool parameterByte(std::uint8_t byte);
    bool finishParameters();
    void appendString(const std::uint8_t* from, const std::uint8_t* to);
    void endString(bool belTerminated);
    void enter(State state);
    void enterEscape();
    void clearSequence();
    void releaseString();

    TerminalParserHandler& handler_;
    State state_ = State::Ground;
    bool pausable_ = false; // inside writeUntilPaused()
    bool paused_ = false;

    // A UTF-8 character begun in the ground state.
    char32_t utf8Code_ = 0;
    std::uint8_t utf8Needed_ = 0; // continuation bytes still to come
    std::uint8_t utf8Held_ = 0;   // bytes of it read so far
    std::uint8_t utf8Low_ = 0x80; // the range the next byte must be in
    std::uint8_t utf8High_ = 0xbf;
    bool utf8Discard_ = false; // it ended a sequence: dropped, not printed

    // The sequence being read.
    char intermediates_[kMaxIntermediates] = {};
    int intermediateCount_ = 0;
    bool intermediatesOverflow_ = false;
    std::uint8_t privateMarker_ = 0;
    TerminalControlParameters parameters_;
    std::int32_t field_ = TerminalControlParameters::kDefault;
    bool fieldOpen_ = false;
    std::uint8_t dcsFinal_ = 0;
    // A string ended by ESC: a backslash right after it is the rest of its ST.
    bool stringEscape_ = false;

    // The string being read; empty once it outgrew kMaxStringBytes (stringOverflow_).
    std::string string_;
    bool stringOverflow_ = false;
};

} // namespace zenquil
