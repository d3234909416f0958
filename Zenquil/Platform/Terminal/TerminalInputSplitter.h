#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace zenquil {

// Sits between the pty reads and libvterm 0.1.4, which loses the start of an OSC or DCS
// string that is split across two writes and drops "CSI < ... u" and "CSI = ... u" before
// any fallback sees them. It passes the bytes on unchanged, in order, but:
// - holds back the tail of a chunk that ends inside an unterminated OSC/DCS string or in a
//   lone ESC, and puts it in front of the next chunk (at most kMaxHeldBytes, after which
//   the tail is passed on as it is, all but an ESC it ends with);
// - passes NUL, DEL or a C0 control that follows an ESC inside a string in front of that
//   ESC (a BEL as a NUL), where libvterm 0.1.4 reads them safely;
// - holds back a UTF-8 sequence cut short at the end of a chunk, so a character a read cut
//   in two arrives whole, and passes one cut short by any other byte as U+FFFD: libvterm
//   0.1.4 would keep it open across controls, escape sequences and writes, and finish it
//   with a byte that comes much later;
// - drops the combining marks after a character past those a cell keeps
//   (VTERM_MAX_CHARS_PER_CELL - 1), counted as libvterm 0.1.4 combines them: over
//   writes, controls and escape sequences, until a character that is no mark;
// - reports "CSI < ... u", "CSI = ... u", RIS (ESC c), the end of an OSC string (with
//   its terminator), erase-scrollback ("CSI 3 J") and the SGR sequences that carry what
//   libvterm ignores (faint, "2", and underline styles as sub-parameters) right after
//   passing their bytes, so their effect lands at their place in the stream;
// - hands runs of printable ASCII in the ground state to plainText() while nothing in force
//   changes how libvterm would print them (another character set, a single shift, insert
//   mode, origin mode, protected cells), so the emulator can store them in one go;
// - asks canRepeat() before the final byte of a REP ("CSI b") and, when libvterm has nothing
//   of some width to repeat, puts a space before that byte, which makes it a sequence
//   libvterm ignores: libvterm 0.1.4 would repeat a character of no width forever; reports
//   the screen alignment test (ESC # 8), whose E's are no character REP repeats;
// - keeps the arguments of a CSI sequence past the sixteenth from libvterm 0.1.4, which
//   writes them past the end of its array;
// - asks cursorOnScreen() before the final byte of a line size change (ESC # 3 ... 6) and,
//   when it is not, puts a space before that byte: libvterm 0.1.4 sets the size of the
//   cursor's row unchecked, and after a shrink its cursor can be above the top, or below the
//   bottom once one saved before is restored;
// - keeps a bound on the top scroll margin (topMarginBound()): libvterm 0.1.4 keeps that
//   margin through a resize, and once it is at or below the new bottom a line feed there
//   moves its line info by a negative size.
// Eight-bit C1 controls are not looked at: in UTF-8 mode libvterm reads them as text too.
//
// The libvterm 0.1.4 faults guarded here, each with its test and its input in
// fuzz/corpus/terminal; keep this list to what libvterm still gets wrong:
// - a REP with nothing of some width to repeat hangs:
//   TerminalScreen.ARepeatRepeatsTheLastCharacterOnlyWhenItHasAWidth, "repeat-nothing";
// - a CSI with more than 16 arguments writes past its array, also after DEL, eight-bit bytes
//   or intermediates behind its ESC: TerminalScreen.ArgumentsPastTheSixteenthAreIgnored,
//   "many-arguments", "many-arguments-found", "escape-eight-bit", "intermediate-before-csi";
// - ESC # 3 ... 6 with the cursor off the screen writes outside the line info:
//   TerminalScreenDifferential.ALineSizeChangeWhileTheCursorIsOffTheScreenIsIgnored,
//   "line-size-off-screen";
// - a top margin a shrink leaves at or below the bottom (the emulator drops the margins):
//   TerminalScreenDifferential.AShrinkPastTheTopMarginDropsTheMarginsAndKeepsTheCursor,
//   "shrink-past-top-margin";
// - a string whose ESC and the byte after it arrive in two writes ends with a length of
//   -1: an OSC handler sees SIZE_MAX (the emulator ignores that), or the copy reads past the
//   input: TerminalScreen.AStringCutBetweenTheEscapeAndTheBackslashOfItsTerminatorEndsThere,
//   "long-string-cut-after-escape";
// - NUL, DEL or a C0 control between a string's ESC and its backslash makes the same
//   copy read past the input: TerminalScreen.AControlAfterAStringsEscapeReadsNothingPastTheInput,
//   "string-escape-control".
// - the marks after a character are all kept with it, however many, and those at the start
//   of each write are appended to one buffer that is scanned whole first, so a run of marks
//   grows memory and time without bound:
//   TerminalCombiningMarks.ARunOfMarksKeepsTheCoreBoundedAndTheFirstMarksOfItsCell,
//   "combining-run".
class TerminalInputSplitter {
public:
    static constexpr qsizetype kMaxHeldBytes = 64 * 1024;
    // Shorter runs cost libvterm less than the cursor move the emulator's short way sends.
    static constexpr qsizetype kMinPlainRun = 8;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void passBytes(QByteArrayView bytes) = 0;
        // leader '<' or '='; arguments in libvterm's form (CSI_ARG_MISSING when empty).
        virtual void keyboardSequence(char leader, const std::vector<long>& arguments) = 0;
        virtual void fullReset() = 0;
        // Right after the bytes of an OSC string up to its BEL or ST terminator.
        virtual void oscEnded(bool belTerminated) { (void)belTerminated; }
        virtual void eraseScrollback() {}
        // An SGR with a plain "2" or a sub-parameter, after libvterm has read it; arguments
        // in libvterm's form (CSI_ARG_FLAG_MORE on one followed by a sub-parameter).
        virtual void graphicRendition(const std::vector<long>& arguments) { (void)arguments; }
        // At least kMinPlainRun bytes of 0x20 ... 0x7e that libvterm would print one cell
        // each with the current pen; in place of passBytes() for them.
        virtual void plainText(QByteArrayView run) { passBytes(run); }
        // Whether the character a REP would repeat now, the last one libvterm printed, is
        // at least one cell wide; asked with every byte before the REP's final one passed.
        virtual bool canRepeat() { return true; }
        // Right after the bytes of ESC # 8.
        virtual void alignmentTest() {}
        // Whether libvterm's cursor is on the screen; asked with every byte before the final
        // one of a line size change passed.
        virtual bool cursorOnScreen() { return true; }
    };

    void write(QByteArrayView chunk, Handler& handler);
    // Passes on whatever is held; for the end of the stream.
    void flush(Handler& handler);

    qsizetype heldBytes() const { return held_.size(); }
    // At least libvterm's top scroll margin, as a row index; 0 when none is set.
    long topMarginBound() const { return topMarginBound_; }
    // For the emulator, once it has reset the margins itself.
    void marginsReset() { topMarginBound_ = 0; }

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };

    void beginEscape(qsizetype at);
    // Whether libvterm may read the byte.
    bool csiByte(unsigned char c);
    void csiFinal(unsigned char c);
    void escapeFinal(unsigned char c);
    void control(unsigned char c);
    bool plainPrinting() const;
    // Bytes from at, which is at least 0x80 and not read in a single shift's set: how many
    // go as one character, whether it is whole, and what libvterm decodes them to.
    struct Utf8Character {
        qsizetype length;
        bool whole;
        char32_t codepoint;
    };
    static Utf8Character utf8Character(QByteArrayView data, qsizetype at);

    State state_ = State::Ground;
    bool escapeIntermediate_ = false;
    // The current string's start was passed on already (it outgrew the cap).
    bool stringPassed_ = false;
    bool stringIsOsc_ = false;

    unsigned char escapeFirstIntermediate_ = 0;
    bool escapeIntermediates_ = false; // more than one

    char csiLeader_ = 0;
    bool csiFirstByte_ = true;
    bool csiUsable_ = true; // no intermediates or misplaced leaders
    bool csiSubParameters_ = false;
    // Where libvterm is in reading the arguments: it reads leaders, then arguments, and no
    // more of them after an intermediate or a leader that follows them.
    enum class CsiArguments { Leaders, Reading, Full, Past };
    CsiArguments csiArgumentsRead_ = CsiArguments::Leaders;
    unsigned char csiIntermediate_ = 0; // the first one
    bool csiIntermediates_ = false;     // more than one
    std::vector<long> csiArguments_;

    // What libvterm 0.1.4 would print with, as far as it decides how ASCII looks. It reads
    // only the first argument of SM, RM, DECSET and DECRST; saving the cursor keeps none of
    // these; a soft reset leaves them; a full reset clears them.
    struct PrintModes {
        bool asciiSet[4] = {true, true, true, true}; // G0 ... G3 hold US ASCII
        int shiftedIn = 0;                           // the set GL points to
        bool singleShift = false;                    // SS2 or SS3 for the next character
        bool insert = false;
        bool origin = false;
        bool protectedPen = false;
    };
    PrintModes modes_;
    // The marks libvterm holds with the last character it printed, as far as they count.
    int marks_ = 0;
    long topMarginBound_ = 0;

    QByteArray held_;
    qsizetype sequenceStart_ = -1; // in the current buffer; -1 when it began in an earlier one
};

} // namespace zenquil
