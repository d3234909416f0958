#include "Platform/Terminal/TerminalParser.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zenquil {

namespace {

// Named apart from the other files' constants, which share one unity unit with these.
struct ParserByte {
    static constexpr std::uint8_t bel = 0x07;
    static constexpr std::uint8_t can = 0x18;
    static constexpr std::uint8_t sub = 0x1a;
    static constexpr std::uint8_t esc = 0x1b;
    static constexpr std::uint8_t del = 0x7f;
};
constexpr char32_t kReplacementCharacter = 0xfffd;

// Where the run of 0x20-0x7e that starts at `at` ends. Eight bytes a step: this is the loop
// plain output spends its time in.
const std::uint8_t* printableRunEnd(const std::uint8_t* at, const std::uint8_t* end)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        // A flag in each byte below 0x20, and in each above 0x7e (0x7f, or the high bit set).
        // A borrow or a carry only runs on from a byte that is flagged itself, so the lowest
        // flag is a true one.
        const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
        const std::uint64_t above = ((word + kOnes) | word) & kHighs;
        const std::uint64_t flags = below | above;
        if (flags != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return at + std::countr_zero(flags) / 8;
            break;
        }
        at += 8;
    }
    while (at < end && *at >= 0x20 && *at <= 0x7e)
        ++at;
    return at;
}

// Where the bytes a string keeps as they are end: anything but C0 controls (and, in DCS
// passthrough, DEL) goes in whole.
const std::uint8_t* stringRunEnd(const std::uint8_t* at, const std::uint8_t* end, bool stopAtDel)
{
    while (at < end && *at >= 0x20 && !(stopAtDel && *at == ParserByte::del))
        ++at;
    return at;
}

// The most code points one printText() call is given.
constexpr int kTextRunLength = 256;

// The run of printable ASCII and whole, valid UTF-8 characters that starts at `at`, decoded
// into `out` (at most kTextRunLength code points): where it ends. Anything the byte-by-byte
// decoder would turn into U+FFFD or drop (an invalid or cut character, a C1 code point) ends
// it, as do controls and DEL, and is left to that decoder.
const std::uint8_t* decodeText(const std::uint8_t* at, const std::uint8_t* end, char32_t* out, int& count)
{
    int n = 0;
    while (at < end && n < kTextRunLength) {
        const std::uint8_t lead = *at;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == ParserByte::del)
                break;
            out[n++] = lead;
            ++at;
            continue;
        }
        const qsizetype left = end - at;
        if (lead < 0xc2) {
            break; // a continuation byte, or an overlong lead
        } else if (lead < 0xe0) {
            if (left < 2 || (at[1] & 0xc0) != 0x80)
                break;
            const char32_t c = (char32_t(lead & 0x1f) << 6) | (at[1] & 0x3f);
            if (c < 0xa0)
                break;
            out[n++] = c;
            at += 2;
        } else if (lead < 0xf0) {
            if (left < 3)
                break;
            const std::uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;
            const std::uint8_t high = lead == 0xed ? 0x9f : 0xbf;
            if (at[1] < low || at[1] > high || (at[2] & 0xc0) != 0x80)
                break;
            out[n++] = (char32_t(lead & 0x0f) << 12) | (char32_t(at[1] & 0x3f) << 6) | (at[2] & 0x3f);
            at += 3;
        } else if (lead < 0xf5) {
            if (left < 4)
                break;
            const std::uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
            const std::uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;
            if (at[1] < low || at[1] > high || (at[2] & 0xc0) != 0x80 || (at[3] & 0xc0) != 0x80)
                break;
            out[n++] = (char32_t(lead & 0x07) << 18) | (char32_t(at[1] & 0x3f) << 12) |
                       (char32_t(at[2] & 0x3f) << 6) | (at[3] & 0x3f);
            at += 4;
        } else {
            break;
        }
    }
    count = n;
    return at;
}

// The bytes of the first `count` code points of a run decodeText() read.
qsizetype encodedLength(const std::uint8_t* at, std::size_t count)
{
    const std::uint8_t* from = at;
    for (std::size_t i = 0; i < count; ++i)
        at += *at < 0x80 ? 1 : *at < 0xe0 ? 2 : *at < 0xf0 ? 3 : 4;
    return at - from;
}

} // namespace

std::size_t TerminalParserHandler::printText(std::u32string_view run)
{
    char ascii[kTextRunLength];
    std::size_t at = 0;
    while (at < run.size()) {
        if (run[at] >= 0x80) {
            print(run[at++]);
            continue;
        }
        std::size_t length = 0;
        while (at + length < run.size() && run[at + length] < 0x80 && length < sizeof ascii) {
            ascii[length] = char(run[at + length]);
            ++length;
        }
        const std::size_t taken = printASCII(std::string_view(ascii, length));
        at += taken;
        if (taken < length)
            break;
    }
    return at;
}

TerminalParser::TerminalParser(TerminalParserHandler& handler)
    : handler_(handler)
{
}

qsizetype TerminalParser::heldBytes() const
{
    return qsizetype(string_.size()) + utf8Held_ + intermediateCount_;
}

void TerminalParser::reset()
{
    utf8Needed_ = 0;
    utf8Held_ = 0;
    utf8Discard_ = false;
    stringEscape_ = false;
    enter(State::Ground);
}

void TerminalParser::write(QByteArrayView bytes)
{
    (void)parse(bytes, false);
}

qsizetype TerminalParser::writeUntilPaused(QByteArrayView bytes)
{
    return parse(bytes, true);
}

qsizetype TerminalParser::parse(QByteArrayView bytes, bool pausable)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* at = begin;
    const auto* end = at + bytes.size();
    pausable_ = pausable;
    paused_ = false;
    while (at < end && !paused_) {
        switch (state_) {
        case State::Ground:
            at = ground(at, end);
            break;
        case State::OscString:
        case State::DcsPassthrough:
        case State::DcsIgnore:
        case State::IgnoredString:
            at = string(at, end);
            break;
        default:
            at = sequence(at, end);
        }
        (void)pauseDue();
    }
    pausable_ = false;
    return qsizetype(at - begin);
}

// The bytes of an escape or control sequence, up to its end or the start of a string. Digits
// of a parameter, most of what a sequence holds, are read here without a call each.
const std::uint8_t* TerminalParser::sequence(const std::uint8_t* at, const std::uint8_t* end)
{
    while (at < end) {
        const std::uint8_t byte = *at++;
        if (byte >= '0' && byte <= '9' && (state_ == State::CsiParameter || state_ == State::DcsParameter)) {
            parameterByte(byte);
            continue;
        }
        step(byte);
        if (state_ == State::Ground || state_ >= State::DcsPassthrough)
            break;
        // Controls run inside a sequence (line feeds after an ESC, say) cost what they cost in
        // text: the write may stop after each, the sequence going on with the next write.
        if (byte < 0x20 && pauseDue())
            break;
    }
    return at;
}

// Text, C0 controls and UTF-8, until a sequence begins.
const std::uint8_t* TerminalParser::ground(const std::uint8_t* at, const std::uint8_t* end)
{
    while (at < end) {
        if (utf8Needed_ == 0) {
            const std::uint8_t* runEnd = printableRunEnd(at, end);
            if (runEnd != at) {
                const std::size_t run = std::size_t(runEnd - at);
                const std::size_t taken =
                    handler_.printASCII(std::string_view(reinterpret_cast<const char*>(at), run));
                at += taken;
                if (taken < run) {
                    paused_ = true;
                    return at;
                }
                if (at == end || pauseDue())
                    break;
            }
            if (*at >= 0x80) {
                const std::uint8_t* textEnd = text(at, end);
                if (textEnd != at) {
                    at = textEnd;
                    if (paused_ || at == end || pauseDue())
                        break;
                    continue;
                }
            }
        }
        const std::uint8_t byte = *at++;
        if (byte >= 0x80 || utf8Needed_ != 0) {
            decodeUtf8(byte);
            if (byte < 0x80) {
                --at; // it cut a character short; read it again on its own, before any pause
                continue;
            }
            if (pauseDue())
                break;
            continue;
        }
        if (byte == ParserByte::esc) {
            enterEscape();
            return at;
        }
        if (byte < 0x20) {
            handler_.execute(byte);
            if (pauseDue())
                break;
        }
        // DEL is ignored.
    }
    return at;
}

// Wide and other non-ASCII text: a run decoded in one loop and printed with one call.
const std::uint8_t* TerminalParser::text(const std::uint8_t* at, const std::uint8_t* end)
{
    char32_t run[kTextRunLength];
    int count = 0;
    const std::uint8_t* runEnd = decodeText(at, end, run, count);
    if (count == 0)
        return at;
    const std::size_t taken = handler_.printText(std::u32string_view(run, std::size_t(count)));
    if (taken < std::size_t(count)) {
        paused_ = true;
        return at + encodedLength(at, taken);
    }
    return runEnd;
}

// UTF-8 by the maximal subpart rule: each invalid byte, and each character cut short by a
// byte that cannot continue it, becomes one U+FFFD; overlongs and surrogates cannot start.
void TerminalParser::decodeUtf8(std::uint8_t byte)
{
    if (utf8Needed_ != 0) {
        if (byte >= utf8Low_ && byte <= utf8High_) {
            utf8Code_ = (utf8Code_ << 6) | (byte & 0x3f);
            ++utf8Held_;
            utf8Low_ = 0x80;
            utf8High_ = 0xbf;
            if (--utf8Needed_ == 0) {
                utf8Held_ = 0;
                printDecoded(utf8Code_);
            }
            return;
        }
        // Cut short: the byte is read again by the caller when it is ASCII, and here when not.
        dropCutCharacter();
        if (byte < 0x80)
            return;
    }
    utf8Low_ = 0x80;
    utf8High_ = 0xbf;
    if (byte >= 0xc2 && byte <= 0xdf) {
        utf8Needed_ = 1;
        utf8Code_ = byte & 0x1f;
    } else if (byte >= 0xe0 && byte <= 0xef) {
        utf8Needed_ = 2;
        utf8Code_ = byte & 0x0f;
        if (byte == 0xe0)
            utf8Low_ = 0xa0; // below is overlong
        else if (byte == 0xed)
            utf8High_ = 0x9f; // above is a surrogate
    } else if (byte >= 0xf0 && byte <= 0xf4) {
        utf8Needed_ = 3;
        utf8Code_ = byte & 0x07;
        if (byte == 0xf0)
            utf8Low_ = 0x90; // below is overlong
        else if (byte == 0xf4)
            utf8High_ = 0x8f; // above is past U+10FFFF
    } else {
        // A lone continuation byte, C0, C1 or F5-FF: no character starts with it.
        printDecoded(kReplacementCharacter);
        return;
    }
    utf8Held_ = 1;
}

void TerminalParser::dropCutCharacter()
{
    utf8Needed_ = 0;
    utf8Held_ = 0;
    printDecoded(kReplacementCharacter);
}

void TerminalParser::printDecoded(char32_t codePoint)
{
    if (utf8Discard_) {
        utf8Discard_ = false;
        return;
    }
    // ctlseqs: controls are processed once, before decoding, so a C1 control cannot come out
    // of UTF-8 in xterm's UTF-8 mode; U+0080-U+009F are no graphic characters either.
    if (codePoint >= 0x80 && codePoint <= 0x9f)
        return;
    handler_.print(codePoint);
}

// One byte of an escape or a control sequence's header.
void TerminalParser::step(std::uint8_t byte)
{
    // Anywhere: CAN and SUB cancel, ESC starts over.
    if (byte == ParserByte::can || byte == ParserByte::sub) {
        enter(State::Ground);
        handler_.execute(byte);
        return;
    }
    if (byte == ParserByte::esc) {
        const bool fromString = state_ >= State::DcsEntry;
        enterEscape();
        stringEscape_ = fromString;
        return;
    }
    if (byte >= 0x80) {
        // A character inside an escape or control sequence ends it unread, and is dropped
        // itself, as the xterm.js parser does.
        enter(State::Ground);
        utf8Discard_ = true;
        decodeUtf8(byte);
        return;
    }
    switch (state_) {
    case State::Escape:
    case State::EscapeIntermediate:
        escape(byte);
        return;
    case State::CsiEntry:
    case State::CsiParameter:
    case State::CsiIntermediate:
    case State::CsiIgnore:
        if (byte < 0x20) {
            handler_.execute(byte);
        } else if (byte >= 0x40 && byte <= 0x7e) {
            if (state_ != State::CsiIgnore && finishParameters())
                handler_.csiDispatch(parameters_, privateMarker_,
                                     std::string_view(intermediates_, std::size_t(intermediateCount_)), byte);
            enter(State::Ground);
        } else if (state_ != State::CsiIgnore) {
            header(byte, State::CsiParameter, State::CsiIntermediate, State::CsiIgnore);
        }
        return;
    case State::DcsEntry:
    case State::DcsParameter:
    case State::DcsIntermediate:
        if (byte < 0x20)
            return; // ignored in a DCS header
        if (byte >= 0x40 && byte <= 0x7e) {
            // The parameters stay for the dispatch at the string's end.
            if (finishParameters()) {
                dcsFinal_ = byte;
                state_ = State::DcsPassthrough;
            } else {
                state_ = State::DcsIgnore;
            }
        } else {
            header(byte, State::DcsParameter, State::DcsIntermediate, State::DcsIgnore);
        }
        return;
    default:
        return;
    }
}

void TerminalParser::escape(std::uint8_t byte)
{
    if (byte < 0x20) {
        handler_.execute(byte);
        return;
    }
    const bool afterString = stringEscape_;
    stringEscape_ = false;
    if (byte >= 0x20 && byte <= 0x2f) {
        collectIntermediate(byte);
        state_ = State::EscapeIntermediate;
        return;
    }
    if (byte == ParserByte::del)
        return; // ignored
    if (state_ == State::Escape) {
        switch (byte) {
        case '[':
            enter(State::CsiEntry);
            return;
        case ']':
            enter(State::OscString);
            return;
        case 'P':
            enter(State::DcsEntry);
            return;
        case 'X':
        case '^':
        case '_':
            enter(State::IgnoredString);
            return;
        case '\\':
            if (afterString) {
                enter(State::Ground);
                return;
            }
            break;
        default:
            break;
        }
    }
    if (!intermediatesOverflow_)
        handler_.escDispatch(std::string_view(intermediates_, std::size_t(intermediateCount_)), byte);
    enter(State::Ground);
}

// Reads one byte of a CSI or DCS header other than a C0 control or a final byte, moving
// between its states; `ignore` once the sequence can no longer be dispatched.
void TerminalParser::header(std::uint8_t byte, State parameter, State intermediate, State ignore)
{
    if (byte == ParserByte::del)
        return; // ignored
    if (byte <= 0x2f) {
        state_ = collectIntermediate(byte) ? intermediate : ignore;
        return;
    }
    if (state_ == intermediate) {
        state_ = ignore; // parameters after intermediates
        return;
    }
    if (byte >= 0x3c) {
        const bool entry = state_ == State::CsiEntry || state_ == State::DcsEntry;
        if (!entry) {
            state_ = ignore; // a private marker past the first byte
            return;
        }
        privateMarker_ = byte;
        state_ = parameter;
        return;
    }
    state_ = parameter;
    if (!parameterByte(byte))
        state_ = ignore;
}

bool TerminalParser::collectIntermediate(std::uint8_t byte)
{
    if (intermediateCount_ == kMaxIntermediates) {
        intermediatesOverflow_ = true;
        return false;
    }
    intermediates_[intermediateCount_++] = char(byte);
    return true;
}

// A digit, ';' or ':' of the parameters; false once there are more fields than are kept.
bool TerminalParser::parameterByte(std::uint8_t byte)
{
    using P = TerminalControlParameters;
    fieldOpen_ = true;
    if (byte <= '9') {
        const std::int32_t digit = byte - '0';
        field_ = field_ == P::kDefault ? digit : std::min(field_ * 10 + digit, P::kMaxValue);
        return true;
    }
    // ';' or ':' ends the field.
    if (parameters_.count == P::kMaxFields)
        return false;
    parameters_.value[parameters_.count] = field_;
    parameters_.subFollows[parameters_.count] = byte == ':';
    ++parameters_.count;
    field_ = P::kDefault;
    return true;
}

// At the final byte: the last field in, or false when there are too many.
bool TerminalParser::finishParameters()
{
    if (intermediatesOverflow_)
        return false;
    if (!fieldOpen_)
        return true;
    if (parameters_.count == TerminalControlParameters::kMaxFields)
        return false;
    parameters_.value[parameters_.count] = field_;
    parameters_.subFollows[parameters_.count] = false;
    ++parameters_.count;
    fieldOpen_ = false;
    return true;
}

// The body of an OSC, DCS, SOS, PM or APC string, to its terminator.
const std::uint8_t* TerminalParser::string(const std::uint8_t* at, const std::uint8_t* end)
{
    const bool keep = state_ == State::OscString || state_ == State::DcsPassthrough;
    while (at < end) {
        const std::uint8_t* runEnd = stringRunEnd(at, end, state_ == State::DcsPassthrough);
        if (keep)
            appendString(at, runEnd);
        at = runEnd;
        if (at == end)
            break;
        const std::uint8_t byte = *at++;
        if (byte == ParserByte::esc) {
            // As in the DEC diagram, any ESC ends the string; a backslash after it is ignored.
            if (keep)
                endString(false);
            enterEscape();
            stringEscape_ = true;
            return at;
        }
        if (byte == ParserByte::can || byte == ParserByte::sub) {
            enter(State::Ground);
            handler_.execute(byte);
            return at;
        }
        if (byte == ParserByte::bel && state_ == State::OscString) {
            endString(true);
            enter(State::Ground);
            return at;
        }
        // DCS passes C0 controls on in its data; the other strings ignore them, as all ignore DEL.
        if (state_ == State::DcsPassthrough && byte < 0x20)
            appendString(at - 1, at);
    }
    return at;
}

void TerminalParser::appendString(const std::uint8_t* from, const std::uint8_t* to)
{
    if (from == to || stringOverflow_)
        return;
    const auto length = std::size_t(to - from);
    if (string_.size() + length > std::size_t(kMaxStringBytes)) {
        // Too long to be one xterm acts on: read to its end and dropped.
        stringOverflow_ = true;
        releaseString();
        return;
    }
    string_.append(reinterpret_cast<const char*>(from), length);
}

void TerminalParser::endString(bool belTerminated)
{
    if (!stringOverflow_) {
        if (state_ == State::OscString)
            handler_.oscDispatch(string_, belTerminated);
        else
            handler_.dcsDispatch(parameters_, privateMarker_,
                                 std::string_view(intermediates_, std::size_t(intermediateCount_)), dcsFinal_,
                                 string_);
    }
}

void TerminalParser::enter(State state)
{
    state_ = state;
    clearSequence();
    releaseString();
    stringOverflow_ = false;
}

void TerminalParser::enterEscape()
{
    if (utf8Needed_ != 0)
        dropCutCharacter();
    enter(State::Escape);
    stringEscape_ = false;
}

void TerminalParser::clearSequence()
{
    intermediateCount_ = 0;
    intermediatesOverflow_ = false;
    privateMarker_ = 0;
    parameters_.count = 0;
    field_ = TerminalControlParameters::kDefault;
    fieldOpen_ = false;
    dcsFinal_ = 0;
}

void TerminalParser::releaseString()
{
    // A long string's buffer is given back; a short one's is kept for the next.
    if (string_.capacity() > 4096)
        std::string().swap(string_);
    else
        string_.clear();
}

} // namespace zenquil
