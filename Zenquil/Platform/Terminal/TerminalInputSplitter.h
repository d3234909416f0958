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
//   the tail is passed on as it is);
// - holds back a UTF-8 sequence cut short at the end of a chunk, so a character a read cut
//   in two arrives whole;
// - reports "CSI < ... u", "CSI = ... u", RIS (ESC c), the end of an OSC string (with
//   its terminator), erase-scrollback ("CSI 3 J") and the SGR sequences that carry what
//   libvterm ignores (faint, "2", and underline styles as sub-parameters) right after
//   passing their bytes, so their effect lands at their place in the stream.
// Eight-bit C1 controls are not looked at: in UTF-8 mode libvterm reads them as text too.
class TerminalInputSplitter {
public:
    static constexpr qsizetype kMaxHeldBytes = 64 * 1024;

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
    };

    void write(QByteArrayView chunk, Handler& handler);
    // Passes on whatever is held; for the end of the stream.
    void flush(Handler& handler);

    qsizetype heldBytes() const { return held_.size(); }

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };

    void beginEscape(qsizetype at);
    void csiByte(unsigned char c);

    State state_ = State::Ground;
    bool escapeIntermediate_ = false;
    // The current string's start was passed on already (it outgrew the cap).
    bool stringPassed_ = false;
    bool stringIsOsc_ = false;

    char csiLeader_ = 0;
    bool csiFirstByte_ = true;
    bool csiUsable_ = true; // no intermediates or misplaced leaders
    bool csiSubParameters_ = false;
    std::vector<long> csiArguments_;

    QByteArray held_;
    qsizetype sequenceStart_ = -1; // in the current buffer; -1 when it began in an earlier one
};

} // namespace zenquil
