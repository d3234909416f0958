#include "Platform/Terminal/TerminalInputSplitter.h"

#include <vterm.h>

#include <algorithm>
#include <utility>

namespace zenquil {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
// Keeps a huge parameter from overflowing; libvterm caps its own arguments too.
constexpr long kArgumentLimit = 1L << 24;
// libvterm 0.1.4's CSI_ARGS_MAX.
constexpr size_t kMaxArguments = 16;

// The length of a UTF-8 sequence that the end of bytes cuts short; 0 when there is none.
qsizetype incompleteUtf8Tail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xc0) == 0x80)
            continue; // a continuation byte: the lead is further back
        const qsizetype need = c >= 0xf8 ? 0 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        return back < need ? back : 0;
    }
    return 0;
}

} // namespace

void TerminalInputSplitter::beginEscape(qsizetype at)
{
    state_ = State::Escape;
    escapeIntermediate_ = false;
    escapeIntermediates_ = false;
    sequenceStart_ = at;
}

bool TerminalInputSplitter::plainPrinting() const
{
    return modes_.asciiSet[modes_.shiftedIn] && !modes_.insert && !modes_.origin && !modes_.protectedPen;
}

// libvterm runs SO and SI wherever they come, inside sequences and strings too.
void TerminalInputSplitter::control(unsigned char c)
{
    if (c == 0x0e)
        modes_.shiftedIn = 1;
    else if (c == 0x0f)
        modes_.shiftedIn = 0;
}

void TerminalInputSplitter::escapeFinal(unsigned char c)
{
    if (escapeIntermediate_) {
        // A designation: "(" ... "+" for G0 ... G3 of 94 characters, "-" ... "/" for G1 ... G3
        // of 96. Anything but a plain "ESC ( B" and its like counts as another set.
        const unsigned char i = escapeFirstIntermediate_;
        const int set = i >= '(' && i <= '+' ? i - '(' : i >= '-' && i <= '/' ? i - ',' : -1;
        if (set >= 0)
            modes_.asciiSet[set] = !escapeIntermediates_ && i <= '+' && c == 'B';
        return;
    }
    if (c == 'n')
        modes_.shiftedIn = 2;
    else if (c == 'o')
        modes_.shiftedIn = 3;
    else if (c == 'N' || c == 'O')
        modes_.singleShift = true;
}

void TerminalInputSplitter::csiFinal(unsigned char c)
{
    const long first = csiArguments_.front();
    const bool missing = CSI_ARG_IS_MISSING(first);
    const long value = CSI_ARG(first);
    if (c == 'r') {
        // DECSTBM; libvterm clamps the top it takes, so this stays at or above it. An odd
        // form only ever raises the bound.
        const long top = missing ? 0 : std::max(0L, value - 1);
        if (csiUsable_ && csiLeader_ == 0 && csiIntermediate_ == 0)
            topMarginBound_ = top;
        else
            topMarginBound_ = std::max(topMarginBound_, top);
        return;
    }
    if (c == 'q' && csiIntermediate_ == '"') {
        // DECSCA; a form libvterm might read otherwise counts as protecting.
        if (csiIntermediates_ || csiLeader_ != 0 || csiSubParameters_)
            modes_.protectedPen = true;
        else if (missing || value == 0 || value == 2)
            modes_.protectedPen = false;
        else if (value == 1)
            modes_.protectedPen = true;
        return;
    }
    if ((c != 'h' && c != 'l') || missing)
        return;
    const bool set = c == 'h';
    if (!csiUsable_ || csiIntermediate_ != 0) {
        // An odd form only ever turns a mode on here.
        if (set && value == 4)
            modes_.insert = true;
        if (set && value == 6)
            modes_.origin = true;
        return;
    }
    if (csiLeader_ == 0 && value == 4)
        modes_.insert = set;
    else if (csiLeader_ == '?' && value == 6)
        modes_.origin = set;
}

bool TerminalInputSplitter::csiByte(unsigned char c)
{
    const bool first = csiFirstByte_;
    csiFirstByte_ = false;
    if (c <= ';') {
        if (csiArgumentsRead_ == CsiArguments::Leaders)
            csiArgumentsRead_ = CsiArguments::Reading;
        if (csiArgumentsRead_ == CsiArguments::Reading && c >= ':' && csiArguments_.size() == kMaxArguments)
            csiArgumentsRead_ = CsiArguments::Full;
        if (csiArgumentsRead_ == CsiArguments::Full)
            return false;
    } else if (csiArgumentsRead_ != CsiArguments::Leaders) {
        csiArgumentsRead_ = CsiArguments::Past;
    }
    if (c >= '0' && c <= '9') {
        long& argument = csiArguments_.back();
        if (argument == long(CSI_ARG_MISSING))
            argument = 0;
        if (argument < kArgumentLimit)
            argument = argument * 10 + (c - '0');
    } else if (c == ':') {
        csiArguments_.back() |= long(CSI_ARG_FLAG_MORE);
        csiArguments_.push_back(long(CSI_ARG_MISSING));
        csiSubParameters_ = true;
    } else if (c == ';') {
        csiArguments_.push_back(long(CSI_ARG_MISSING));
    } else if (c >= '<' && c <= '?') {
        if (first)
            csiLeader_ = char(c);
        else
            csiUsable_ = false;
    }
    return true;
}

namespace {

// Whether an SGR carries something libvterm 0.1.4 drops: faint ("2" on its own, not one of
// a colour's arguments, as in the frequent truecolour "38;2;r;g;b") or a sub-parameter.
bool needsRenditionReport(const std::vector<long>& arguments, bool subParameters)
{
    if (subParameters)
        return true;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const long argument = arguments[i];
        if (argument == 2)
            return true;
        if ((argument == 38 || argument == 48 || argument == 58) && i + 1 < arguments.size())
            i += arguments[i + 1] == 5 ? 2 : arguments[i + 1] == 2 ? 4 : 1;
    }
    return false;
}

} // namespace

void TerminalInputSplitter::write(QByteArrayView chunk, Handler& handler)
{
    QByteArray joined;
    bool ownData = false;
    QByteArrayView data = chunk;
    if (!held_.isEmpty()) {
        joined = std::exchange(held_, {});
        joined.append(chunk);
        data = joined;
        ownData = true;
    }
    // For the few bytes passed on in another order; the indices stay as they are.
    auto mutableData = [&]() -> char* {
        if (!ownData) {
            joined = data.toByteArray();
            ownData = true;
        }
        char* bytes = joined.data();
        data = joined;
        return bytes;
    };
    const qsizetype size = data.size();
    qsizetype passed = 0;
    auto passUpTo = [&](qsizetype end) {
        if (end > passed)
            handler.passBytes(data.sliced(passed, end - passed));
        passed = end;
    };
    sequenceStart_ = -1;

    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (state_) {
        case State::Ground: {
            if (c == kEsc) {
                beginEscape(i);
            } else if (c >= 0x20 && c <= 0x7e) {
                qsizetype end = i + 1;
                while (end < size && static_cast<unsigned char>(data[end]) - 0x20u < 0x5fu)
                    ++end;
                if (modes_.singleShift) {
                    modes_.singleShift = false; // spent on this run's first character
                } else if (end - i >= kMinPlainRun && plainPrinting()) {
                    passUpTo(i);
                    handler.plainText(data.sliced(i, end - i));
                    passed = end;
                }
                i = end - 1;
            } else if (c < 0x20) {
                control(c);
            }
            break;
        }

        case State::Escape:
            if (c == kEsc) {
                beginEscape(i);
            } else if (c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c < 0x20) {
                // C0 controls run inside an escape without ending it.
                control(c);
            } else if (c >= 0x7f) {
                // libvterm 0.1.4 skips DEL and eight-bit bytes after an ESC.
            } else if (c <= 0x2f) {
                if (escapeIntermediate_)
                    escapeIntermediates_ = true;
                else
                    escapeFirstIntermediate_ = c;
                escapeIntermediate_ = true;
            } else if (c == '[') {
                // With intermediates as well: libvterm 0.1.4 drops them before these three.
                state_ = State::Csi;
                csiLeader_ = 0;
                csiFirstByte_ = true;
                csiUsable_ = true;
                csiSubParameters_ = false;
                csiArgumentsRead_ = CsiArguments::Leaders;
                csiIntermediate_ = 0;
                csiIntermediates_ = false;
                csiArguments_.assign(1, long(CSI_ARG_MISSING));
            } else if (c == ']' || c == 'P') {
                state_ = State::String;
                stringPassed_ = false;
                stringIsOsc_ = c == ']';
            } else if (escapeIntermediate_) {
                if (escapeFirstIntermediate_ == '#' && !escapeIntermediates_ && c >= '3' && c <= '6') {
                    passUpTo(i);
                    if (!handler.cursorOnScreen())
                        handler.passBytes(" "); // a second intermediate: libvterm ignores the sequence
                }
                escapeFinal(c);
                state_ = State::Ground;
                if (escapeFirstIntermediate_ == '#' && c == '8') {
                    passUpTo(i + 1);
                    handler.alignmentTest();
                }
            } else if (c == 'c') {
                state_ = State::Ground;
                modes_ = {};
                topMarginBound_ = 0;
                passUpTo(i + 1);
                handler.fullReset();
            } else {
                escapeFinal(c);
                state_ = State::Ground;
            }
            break;

        case State::Csi:
            if (c == kEsc) {
                beginEscape(i);
            } else if (c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c < 0x20 || c == 0x7f) {
                // Executed or ignored inside the sequence.
                control(c);
            } else if (c <= 0x2f) {
                csiUsable_ = false; // intermediates
                csiFirstByte_ = false;
                csiArgumentsRead_ = CsiArguments::Past;
                if (csiIntermediate_ != 0)
                    csiIntermediates_ = true;
                else
                    csiIntermediate_ = c;
            } else if (c <= 0x3f) {
                if (!csiByte(c)) {
                    passUpTo(i);
                    passed = i + 1;
                }
            } else {
                state_ = State::Ground;
                csiFinal(c);
                if (c == 'b' && csiUsable_ && csiLeader_ == 0) {
                    passUpTo(i);
                    if (!handler.canRepeat())
                        handler.passBytes(" "); // an intermediate: libvterm knows no "CSI SP b"
                }
                if (!csiUsable_) {
                } else if (c == 'u' && !csiSubParameters_ && (csiLeader_ == '<' || csiLeader_ == '=')) {
                    passUpTo(i + 1);
                    handler.keyboardSequence(csiLeader_, csiArguments_);
                } else if (csiLeader_ != 0) {
                } else if (c == 'm' && needsRenditionReport(csiArguments_, csiSubParameters_)) {
                    passUpTo(i + 1);
                    handler.graphicRendition(csiArguments_);
                } else if (c == 'J' && !csiSubParameters_ && csiArguments_.size() == 1 && csiArguments_[0] == 3) {
                    passUpTo(i + 1);
                    handler.eraseScrollback();
                }
            }
            break;

        case State::String:
            if (c == kBel && stringIsOsc_) {
                state_ = State::Ground;
                passUpTo(i + 1);
                handler.oscEnded(true);
            } else if (c == kBel || c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c == kEsc) {
                state_ = State::StringEscape;
            } else if (c < 0x20) {
                control(c);
            }
            break;

        case State::StringEscape:
            if (c == 0 || c == 0x7f || (c < 0x20 && c != kCan && c != kSub && c != kEsc)) {
                // libvterm 0.1.4 takes the ESC into the string here and stays after it, and
                // at a backslash next it copies the string's last piece with a length of -1,
                // reading past its input. In front of the ESC, libvterm reads NUL and DEL as
                // nothing and runs a control as it would have here; a BEL there would end
                // the string, so it goes as a NUL.
                Q_ASSERT(i > 0 && static_cast<unsigned char>(data[i - 1]) == kEsc);
                char* bytes = mutableData();
                bytes[i - 1] = c == kBel ? '\0' : char(c);
                bytes[i] = char(kEsc);
                control(c);
            } else if (c == '\\') {
                state_ = State::Ground;
                if (stringIsOsc_) {
                    passUpTo(i + 1);
                    handler.oscEnded(false);
                }
            } else {
                // Any other byte ends the string, eight-bit ones too, and its ESC starts a
                // new sequence: read this byte again after that ESC.
                beginEscape(i - 1);
                --i;
            }
            break;
        }
    }

    const bool inString = state_ == State::String || state_ == State::StringEscape;
    const bool loneEscape = state_ == State::Escape && !escapeIntermediate_ && sequenceStart_ == size - 1;
    if (sequenceStart_ >= 0 && ((inString && !stringPassed_) || loneEscape)) {
        if (size - sequenceStart_ <= kMaxHeldBytes) {
            passUpTo(sequenceStart_);
            held_ = data.sliced(sequenceStart_).toByteArray();
            state_ = State::Ground;
            return;
        }
        if (inString)
            stringPassed_ = true;
    }
    // A string passed on in pieces: its ESC waits for the byte after it, which libvterm must
    // read in the same write, or it reads the string's end with a length of -1.
    if (state_ == State::StringEscape) {
        passUpTo(size - 1);
        held_ = QByteArray(1, char(kEsc));
        state_ = State::String;
        return;
    }
    // A character the read cut in two waits for the rest of its bytes.
    if (state_ == State::Ground) {
        const qsizetype tail = incompleteUtf8Tail(data.sliced(passed));
        if (tail > 0) {
            passUpTo(size - tail);
            held_ = data.sliced(size - tail).toByteArray();
            return;
        }
    }
    passUpTo(size);
}

void TerminalInputSplitter::flush(Handler& handler)
{
    if (held_.isEmpty())
        return;
    const QByteArray bytes = std::exchange(held_, {});
    write(bytes, handler);
    if (!held_.isEmpty()) {
        const QByteArray rest = std::exchange(held_, {});
        handler.passBytes(rest);
        // Ends the sequence in libvterm too, as here: a string left open there would take
        // what comes next as its end.
        if (rest.startsWith(char(kEsc)))
            handler.passBytes(QByteArrayView("\x18", 1));
    }
    state_ = State::Ground;
}

} // namespace zenquil
