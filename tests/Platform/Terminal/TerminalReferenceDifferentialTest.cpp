/*
 * Checks the screen TerminalEmulator draws against the screens tmux and headless xterm.js draw
 * from the same bytes, or against a screen written in the row. Tables of StreamRow hold hand-made
 * control sequences, and checkPrograms() makes further rows from recordings of real programs. Both
 * kinds go to checkStreamRows(), which asks both references for a screen, keeps those that
 * row.follow names and passes them to compareWithReferences(). That one replays the bytes into new
 * emulators, whole and split, and returns the first difference. The tests at the end check the
 * reader of tmux captures and the search for a clean end of a recording, on which the other tests
 * rest.
 */
#include "Platform/Terminal/TerminalEmulator.h"

#include "ProgramRecorder.h"
#include "ReferenceScreen.h"
#include "TmuxReference.h"
#include "XtermHeadlessReference.h"

#include "support/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace zenquil;
using zenquil::testing::ProgramRecorder;
using zenquil::testing::Recording;
using zenquil::testing::RecordingScript;
using zenquil::testing::ReferenceScreen;
using zenquil::testing::TmuxReference;
using zenquil::testing::XtermHeadlessReference;

namespace {

// Which reference a stream's screen must equal. Both, unless they disagree or one of them is
// wrong by xterm's documented behaviour; the row then says why.
// Stated: both are wrong by xterm's documented behaviour, and the row gives the screen text.
enum class Follow { Both, Tmux, XtermJs, Stated };

// Rows are filled by position, so the order of the fields is part of every table: a row that needs
// its own size has to spell out `follow` and `why` first, as in Follow::Both, "", 4, 10.
struct StreamRow {
    // Not owned. Table rows point at literals; checkPrograms() points at strings it keeps alive
    // until the rows have been checked.
    const char* name;
    QByteArray bytes;
    Follow follow = Follow::Both;
    const char* why = "";
    int rows = 6;
    int columns = 20;
    std::vector<const char*> stated = {}; // the screen's lines, for Follow::Stated
    // Both numbers count from 0: "6 0" is the seventh column of the top row, where the cursor
    // stands after six characters.
    const char* statedCursor = "";       // "column row"
};

// Rows today's emulator gets wrong, by name or the start of their names (a recorded program's
// rows): the faults the own terminal core mends. A listed control-function row that passes
// fails the test, so the list only shrinks (a recording differs from run to run, so its rows
// may pass by chance); the core's change empties the list.
const std::set<std::string> kExpectedTodayFails = {};

// Takes the length from the literal, so a NUL inside would not end the stream early as it would
// through a plain const char*.
QByteArray operator""_bytes(const char* text, size_t size) { return QByteArray(text, qsizetype(size)); }

// Neither reference has left and right margins: tmux 3.3a and xterm.js 6.0.0 ignore DECLRMM and
// take DECSLRM for SCOSC. The stated screens are xterm 379's (-ti vt420) for the same bytes.
constexpr const char* kNoLeftRightMargins =
    "neither tmux 3.3a nor xterm.js 6.0.0 has left and right margins (DECLRMM); xterm draws the stated screen";

// Six distinct rows, each letter in a column of its own, so a moved cell shows where it came from.
QByteArray lettersScreen()
{
    QByteArray screen;
    // The rows come out as "Aabcdefghijklmnopqrs", "Bbcdefghijklmnopqrst" and so on. Each is
    // exactly 20 columns, so the tables using this need rows of that width. No line break follows
    // the last row, which keeps the first from scrolling away.
    for (int row = 0; row < 6; ++row) {
        if (row > 0)
            screen += "\r\n";
        screen += char('A' + row);
        // Row plus column is at most 5 + 18 = 23, so the modulo never wraps and no small letter
        // appears twice in a row.
        for (int column = 0; column < 19; ++column)
            screen += char('a' + (row + column) % 26);
    }
    return screen;
}

// Rows whose bytes go past what a reference supports carry Follow and a reason. When both
// references fall short, the row is Stated and holds the lines and the cursor itself, so such a
// row must be worked out again by hand whenever its bytes change.
std::vector<StreamRow> controlFunctionRows()
{
    // A stated screen can be followed by hand. In "left and right margins wrap text", setting
    // margins 5 to 10 homes the cursor to column 1, so 0123456789 fills the top row up to the
    // right margin. The next letter wraps to the left margin: "abcdef" stands in columns 5 to 10
    // and "gh" begins at column 5 of the third row. ABCDEFGHIJ then starts at column 7 of the
    // fourth row, has room for four letters and continues at column 5 below, which leaves the
    // cursor at "9 4".
    return {
        {"text wraps at the margin", "hello world, wrapping past the margin of twenty columns"_bytes},
        {"cursor moves stop at the margins", "\x1b[3;5H\x1b[10A1\x1b[10B2\x1b[50C3\x1b[50D4\x1b[2;2H\x1b[0A5\x1b[C6"_bytes},
        {"CUP HVP CHA VPA beyond the screen", "\x1b[99;99H1\x1b[2;3f2\x1b[7G3\x1b[4d4\x1b[0;0H5\x1b[;4H6"_bytes},
        {"CNL CPL HPR VPR HPA", "ab\x1b[2Ecd\x1b[1Fef\x1b[3ag\x1b[2eh\x1b[15`i"_bytes, Follow::XtermJs,
         "tmux 3.3a has no HPR and VPR; xterm moves as CUF and CUD do"},
        {"BS CR LF at the edges", "\bx\r\n\x1b[6;1Hlast\nscroll\ry\x08\x08z"_bytes},
        {"IND NEL RI", "a\x1b" "Db\x1b" "Ec\x1b[1;1H\x1bMd\x1b[6;1H\x1b" "D\x1b" "Ee"_bytes},
        {"SGR attributes on and off",
         "\x1b[1mB\x1b[2mD\x1b[22m\x1b[3mI\x1b[4mU\x1b[5mK\x1b[7mR\x1b[9mS\x1b[0mN\x1b[1;4;7mX"
         "\x1b[22;24;27mY\x1b[3;5;9mZ\x1b[23;25;29mW\x1b[21mE"_bytes},
        {"SGR 16 colours", "\x1b[31mr\x1b[42mg\x1b[93mY\x1b[104mB\x1b[39mx\x1b[49my\x1b[37;40mw\x1b[97;107mW\x1b[m."_bytes},
        {"SGR 256 colours",
         "\x1b[38;5;208ma\x1b[38;5;130mb\x1b[48;5;67mc\x1b[38;5;238md\x1b[38;5;3me\x1b[48;5;255mf"
         "\x1b[38;5;16mg\x1b[38;5;231mh\x1b[38;5;12mi\x1b[48;5;232mj\x1b[38;5;100mk\x1b[m"_bytes},
        {"SGR truecolor in both forms",
         "\x1b[38;2;10;20;30ma\x1b[48;2;200;100;0mb\x1b[38:2::1:2:3mc\x1b[48:2::4:5:6md\x1b[m"
         "\x1b[38:5:9me\x1b[4:3mf\x1b[4:0mg\x1b[58:2::1:2:3mh\x1b[m"_bytes,
         Follow::XtermJs, "tmux 3.3a reads the underline colour 58:2::1:2:3 as bold, faint and italic"},
        {"SGR reset forms", "\x1b[1;31;42ma\x1b[mb\x1b[1;31ma\x1b[;mb\x1b[4;0mc\x1b[0;4md\x1b[m"_bytes},
        {"EL erases with the background only",
         "\x1b[7mab\x1b[K\x1b[m\r\n\x1b[4mcd\x1b[K\x1b[m\r\n\x1b[41mef\x1b[K\x1b[m\r\n0123456789\x1b[5G\x1b[44;1m\x1b[1K"
         "\x1b[m\r\n0123456789\x1b[5G\x1b[42m\x1b[2K\x1b[m"_bytes},
        {"ED erases with the background only",
         "line one\r\nline two\r\nline three\x1b[2;3H\x1b[43;7m\x1b[J\x1b[m\x1b[1;4H\x1b[45m\x1b[1J\x1b[m"_bytes},
        {"ED 2 keeps the cursor", "abc\r\ndef\x1b[2;2H\x1b[46m\x1b[2J\x1b[mx"_bytes},
        {"ECH and ICH erase with the background only",
         "abcdefghij\x1b[1;3H\x1b[4m\x1b[2X\x1b[m\x1b[1;6H\x1b[2P\x1b[1;2H\x1b[3@\x1b[41;7m\x1b[2@\x1b[m"_bytes},
        {"DCH and ICH past the margin", "abcdefghijklmnopqrst\x1b[1;18H\x1b[9@\x1b[1;5H\x1b[99P"_bytes},
        {"IL and DL inside and outside the scroll region",
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;5r\x1b[3;1H\x1b[L\x1b[6;1H\x1b[M\x1b[1;1H\x1b[L\x1b[4;1H\x1b[2M"_bytes,
         Follow::XtermJs, "tmux 3.3a inserts lines above the scroll region; xterm ignores IL and DL outside it"},
        {"scroll region with LF RI SU SD",
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[4;1Ha\nb\nc\x1b[2;1H\x1bMd\x1bMe\x1b[2S\x1b[1T"_bytes},
        {"scrolling fills with the background", "1\r\n2\r\n3\x1b[44m\x1b[2;4r\x1b[4;1H\n\n\x1b[m\x1b[r\x1b[6;1H\x1b[42m\n\x1b[m"_bytes},
        {"scroll region and a cursor below it", "\x1b[2;3r\x1b[5;1Hx\n\n\ny\x1b[1;1H\x1bM\x1bMz"_bytes},
        {"invalid scroll regions are ignored", "\x1b[5;2r\x1b[3;3Ha\x1b[4;4r\x1b[1;1Hb\x1b[0;99rc"_bytes},
        {"origin mode", "\x1b[3;5r\x1b[?6h\x1b[1;1Ha\x1b[10;1Hb\x1b[2;1Hc\x1b[?6l\x1b[1;1Hd\x1b[?6h\x1b[r\x1b[5;5He"_bytes},
        {"pending wrap",
         "\x1b[1;20HX\x1b[1;20HYZ\x1b[3;19Hab\x08c\x1b[4;20Hd\re\x1b[5;20Hf\x1b[Cg\x1b[6;20Hh"_bytes},
        {"autowrap off", "\x1b[?7l\x1b[1;17Habcdef\x1b[2;19H\xe4\xb8\xad\x1b[?7h\x1b[3;19Hxyz"_bytes},
        {"insert mode", "abcdef\x1b[1;2H\x1b[4hXY\x1b[4lZ\x1b[2;1Hklmnopqrstuvwxyz0123\x1b[2;3H\x1b[4h\xe4\xb8\xad!\x1b[4l"_bytes},
        {"tab stops", "\tA\tB\x1b[3g\x1b[1;5H\x1bH\r\tC\r\n\x1b[2I|\x1b[3;10H\x1b[Z\x1b[Z.\x1b[4;18H\tD\x1b[5;1H\x1b[0g\t!"_bytes,
         Follow::XtermJs, "tmux 3.3a leaves the cursor where it is on CHT past the last tab stop; xterm moves it to the "
                          "right margin"},
        {"tab stops after clearing all", "\x1b[3g\tA\x1b[2;3H\x1bH\x1b[2;9H\x1bH\r\tB\tC\tD\x1b[3;1H\x1b[2Z\tE"_bytes},
        {"DEC line drawing in G0 and G1",
         "\x1b(0lqk\x1b(B x\x1b)0\x0elqk\x0f ab\r\n\x1b(0xnx\x0e`a\x0f\x1b(B\x0e~\x0fz\x1b)B"_bytes},
        {"single shifts", "\x1b*0\x1b+0a\x1bNqb\x1bOqc\x1bNd"_bytes, Follow::Stated,
         "neither tmux 3.3a nor xterm.js designates G2 and G3; xterm draws the single-shifted q and d from them", 6,
         20, {"a\u2500b\u2500c\u240d"}, "6 0"},
        {"DECSC saves the character sets", "\x1b(0qq\x1b" "7\x1b(BA\x1b" "8qq"_bytes},
        {"DECSC DECRC save the pen and the cursor",
         "\x1b[2;3H\x1b[31;1m\x1b" "7\x1b[32;22m\x1b[5;5Hx\x1b" "8X\x1b[m\x1b[4;1H\x1b" "7\x1b[1;1H\x1b" "8Y"_bytes},
        {"DECRC without DECSC", "\x1b[3;3H\x1b[1m\x1b" "8x"_bytes},
        {"alternate screen 1049", "main\x1b[2;2H\x1b[?1049halt\x1b[3;3H\x1b[?1049l!"_bytes},
        {"alternate screens 47 and 1047", "main\x1b[?47hAlt\x1b[?47l.\x1b[2;1H\x1b[?1047hx\x1b[?1047l\x1b[?47h?\x1b[?47l"_bytes},
        {"alternate screen shown", "main\x1b[?1049h\x1b[41malt\x1b[K\x1b[m\x1b[3;3Hend"_bytes},
        {"REP", "ab\x1b[3b\r\n\x1b[31mx\x1b[5b\x1b[m\r\n\x1b[b\r\ny\x1b[0b\r\n\x1b[1;18Hz\x1b[5b"_bytes, Follow::XtermJs,
         "tmux 3.3a stops REP at the margin; xterm repeats the character as if it were printed, wrapping"},
        {"REP of a wide character at the margin", "\x1b[1;16H\xe4\xb8\xad\x1b[2b\x1b[3;1H\xe4\xb8\xad\x1b[20b"_bytes,
         Follow::XtermJs, "tmux 3.3a repeats no wide character; xterm repeats it as if it were printed"},
        {"DECCOLM clears the screen", "some text\r\nmore\x1b[2;4r\x1b[?3h\x1b[6;1Hx\n\n"_bytes, Follow::Stated,
         "xterm.js without windowOptions.setWinLines ignores DECCOLM and tmux 3.3a keeps the margins; DEC's terminals "
         "and xterm clear the screen, home the cursor and reset the margins",
         6, 20, {"", "", "", "x"}, "1 5"},
        {"DECALN", "abc\x1b[31m\x1b#8\x1b[3;3Hx"_bytes, Follow::Tmux,
         "xterm.js fills with the pen's colours; xterm fills with the default attributes, as tmux does"},
        {"wide characters at the margin", "\x1b[1;20H\xe4\xb8\xad\x1b[3;19H\xe4\xb8\xad\xe6\x96\x87\x1b[5;18H\xe4\xb8\xad\xe6\x96\x87"_bytes},
        {"narrow over the halves of wide characters",
         "\xe4\xb8\xad\xe6\x96\x87\x1b[1;1Ha\x1b[2;1H\xe4\xb8\xad\xe6\x96\x87\x1b[2;2Hb\x1b[3;1H\xe4\xb8\xad\xe6\x96\x87"
         "\x1b[3;2H\xe6\x96\x87\x1b[4;1H\xe4\xb8\xad\x1b[4;2H\x1b[X\x1b[5;1H\xe4\xb8\xad\xe6\x96\x87\x1b[5;2H\x1b[P"_bytes,
         Follow::XtermJs,
         "tmux 3.3a keeps a wide character whose right half was written over, erased or deleted; xterm blanks the "
         "whole character"},
        {"combining marks", "e\xcc\x81 a\xcc\x88\xcc\xa3 \xe4\xb8\xad\xcc\x81!\r\nx\x1b[2;20Hq\xcc\x81"_bytes},
        {"combining marks of newer Unicode", "a\xe1\xaa\xb0" "b\xe0\xa2\x98" "c"_bytes},
        {"emoji of every Unicode version take two cells",
         "\xf0\x9f\x9f\xa2\xf0\x9f\x9f\xa1\xf0\x9f\x9f\xa5\xf0\x9f\xa7\xa0\xf0\x9f\xa7\xaa|\r\n"
         "\xf0\x9f\xa7\xa9\xf0\x9f\xa5\xba\xf0\x9f\xaa\x84\xf0\x9f\xab\xa0\xf0\x9f\xab\xa1|"_bytes},
        {"APC PM and SOS strings", "ab\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\cd\x1b^pm\x1b\\ef\x1bXsos\x1b\\gh"_bytes},
        {"OSC ended by BEL or ST",
         "\x1b]2;title\x07" "a\x1b]0;x\x1b\\b\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\c\x1b]777;notify;x;y\x07" "d"_bytes,
         Follow::Tmux, "xterm.js reports the text of an OSC 8 link as underlined; xterm draws it as it is"},
        {"an overlong OSC is dropped", "a\x1b]2;"_bytes + QByteArray(6000, 'x') + "\x07" "b"_bytes},
        {"CSI with many parameters", "\x1b[1;4;31;42;3;9;7;2;5;22;23;24;1mX\x1b[m\x1b[2;3;4;5;6Cy"_bytes},
        {"controls inside a CSI sequence", "\x1b[2\r;5Hx\x1b[1\x08" "Cy\x1b[\nz"_bytes},
        {"CAN aborts a sequence", "\x1b[31\x18x\x1b]2;abc\x18y"_bytes},
        {"queries and modes draw nothing",
         "\x1b[c\x1b[>c\x1b[6n\x1b[5n\x1b[?2004h\x1b[?1000h\x1b[?1006h\x1b[2 q\x1b[?25l\x1b[>1u\x1b[<u\x1b[?1$pok"_bytes},
        {"DCS strings draw nothing", "a\x1bP1$qm\x1b\\b\x1bP+q544e\x1b\\c"_bytes},
        {"RIS", "abc\x1b[31m\x1b[2;4r\x1b" "cx"_bytes},
        {"left and right margins wrap text", "\x1b[?69h\x1b[5;10s0123456789abcdefgh\x1b[4;7HABCDEFGHIJ"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"0123456789", "    abcdef", "    gh", "      ABCD", "    EFGHIJ"},
         "9 4"},
        {"LF IND RI NEL inside and beside the left and right margins",
         lettersScreen() + "\x1b[?69h\x1b[2;5r\x1b[5;10s\x1b[5;7H\n1\x1b[5;2H\n2\x1b[2;8H\x1bM3\x1b[2;15H\x1bM4\x1b[5;9H"
                           "\x1b" "E5\x1b[5;1H\x1b" "D6"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"Aabcdefghijklmnopqrs", "Bbcdfghijkklmn4pqrst", "Ccdeghijkllmnopqrstu",
          "Ddefhijklmmnopqrstuv", "62fg5     nopqrstuvw", "Ffghijklmnopqrstuvwx"},
         "1 4"},
        {"SU SD inside the left and right margins",
         lettersScreen() + "\x1b[?69h\x1b[2;5r\x1b[5;10s\x1b[S\x1b[2T\x1b[1;15H\x1b[S"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"Aabcdefghijklmnopqrs", "Bbcd      klmnopqrst", "Ccdefghijklmnopqrstu",
          "Ddefghijklmnopqrstuv", "Eefg      nopqrstuvw", "Ffghijklmnopqrstuvwx"},
         "14 0"},
        {"ICH DCH inside and beside the left and right margins",
         lettersScreen() + "\x1b[?69h\x1b[5;10s\x1b[1;7H\x1b[2@\x1b[2;2H\x1b[2@\x1b[3;15H\x1b[2@\x1b[4;7H\x1b[2P\x1b[5;2H"
                           "\x1b[2P\x1b[6;15H\x1b[2P"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"Aabcde  fgjklmnopqrs", "Bbcdefghijklmnopqrst", "Ccdefghijklmnopqrstu",
          "Ddefghkl  mnopqrstuv", "Eefghijklmnopqrstuvw", "Ffghijklmnopqrstuvwx"},
         "14 5"},
        {"IL DL inside and beside the left and right margins",
         lettersScreen() + "\x1b[?69h\x1b[2;6r\x1b[5;10s\x1b[2;7H\x1b[L1\x1b[4;2H\x1b[M2\x1b[5;15H\x1b[M3\x1b[3;7H\x1b[2M4"
                           "\x1b[1;7H\x1b[LZ"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"AabcdeZghijklmnopqrs", "Bbcd1     klmnopqrst", "Ccde4hijkllmnopqrstu", "D2efhijklmmnopqrstuv",
          "Eefg      nopq3stuvw", "Ffgh      opqrstuvwx"},
         "7 0"},
        {"origin mode inside the left and right margins",
         "\x1b[?69h\x1b[2;5r\x1b[5;10s\x1b[?6h\x1b[1;1Ha\x1b[2;99Hb\x1b[99;99Hc\x1b[3Gd\x1b[20Ge\x1b[1df\x1b[3;3H\x1b[3C\rg"
         "\x1b[2;2H"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"", "    a    f", "         b", "    g", "      d  e"}, "5 2"},
        {"CUF CR CNL CPL and tabs at the left and right margins",
         "\x1b[?69h\x1b[5;10s\x1b[1;7H\x1b[9Ca\x1b[2;15H\x1b[3Cb\x1b[3;3H\rc\x1b[3;15H\rd\x1b[4;8H\x1b[2Ie\x1b[4;13H\tf"
         "\x1b[5;1H\x1b[3Eg\x1b[5;17H\x1b[F\x1b[Fh"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"         a", "                 b", "c   h", "         f", "", "g"}, "5 2"},
        {"tabs from beside the margins", "\x1b[?69h\x1b[3;6s\x1b[1;10Ha\tb\x1b[2;2Hc\t\td\x1b[3;3H\x1b[3IE"_bytes,
         Follow::Stated, kNoLeftRightMargins, 4, 20, {"     b   a", " c   d", "     E"}, "5 2"},
        {"CUB BS and CBT at the left margin",
         "\x1b[?69h\x1b[3;12s\x1b[1;15Hab\x1b[1;15H\x1b[Z\x1b[Zx\x1b[2;8H\x1b[Z\x1b[Zy\x1b[3;15H\x1b[20Dz\x1b[4;8H\x1b[20D"
         "\bw"_bytes,
         Follow::Stated, kNoLeftRightMargins, 4, 20, {"x             ab", "y", "  z", "  w"}, "3 3"},
        {"wide characters at the right margin",
         "\x1b[?69h\x1b[5;10s\x1b[1;9H\xe4\xb8\xadx\x1b[2;10H\xe4\xb8\xad\x1b[3;5H\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"
         "\x1b[5;9H\x1b[?7l\xe4\xb8\xad\xe6\x96\x87\x1b[?7h"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20,
         {"        \u4e2d", "    x", "    \u4e2d\u6587\u5b57", "", "        \u6587"}, "9 4"},
        {"pending wrap at the right margin",
         "\x1b[?69h\x1b[5;10s\x1b[1;10Hx\x1b[Cy\x1b[2;10Hx\rz\x1b[3;10Hx\bw\x1b[4;9Hxy"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"         y", "    z    x", "        wx", "        xy"}, "9 3"},
        {"left and right margins two columns apart",
         "\x1b[?69h\x1b[3;4sabcdefgh\x1b[6;3H\xe4\xb8\xad\xe4\xb8\xad\x1b[1;3Hxyz\x1b[5;3H\x1b[L"_bytes, Follow::Stated,
         kNoLeftRightMargins, 6, 20, {"abxy", "  zh", "", "", "", "  \u4e2d"}, "2 4"},
        {"invalid left and right margins are ignored and DECLRMM reset clears them",
         "\x1b[?69h\x1b[3;3H\x1b[10;5sa\x1b[4;4H\x1b[25;30sb\x1b[5;30sc\x1b[3;8H\x1b[sd\x1b[2;2H\x1b[0;0se\x1b[3;3H"
         "\x1b[5;10s\x1b[4;4H\x1b[?69lABCDEFGHIJKLMNOPQRSTUVWXYZ"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"e", "", "  a", "   ABCDEFGHIJKLMNOPQ", "RSTUVWXYZ"}, "9 4"},
        {"CSI s saves the cursor while DECLRMM is reset",
         "\x1b[2;3Hab\x1b[5;10sx\x1b[4;4Hy\x1b[uz\x1b[?69h\x1b[?69l\x1b[3;3H\x1b[3;9s\x1b[6;1H\x1b[u!"_bytes},
        {"DECSTR and RIS reset the left and right margins",
         "\x1b[?69h\x1b[5;10s\x1b[!p\x1b[3;8Habcdefghijkl\x1b[?69h\x1b[2;6s\x1b" "c\x1b[5;3Hxyz\x1b[?69h\x1b[4;6s\x1b[1;1H"
         "qwertyuiop\x1b[3;3Hlmnopqrstuvwxyz"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"qweuio", "   mno", "  lpqr", "   stu", "  xvwx", "   yz"}, "5 5"},
        {"left and right margins hold on both screens",
         "main\x1b[?69h\x1b[5;10s\x1b[?1049h\x1b[2;7Habcdefgh\x1b[?1049l\x1b[4;7H0123456"_bytes, Follow::Stated,
         kNoLeftRightMargins, 6, 20, {"main", "", "", "      0123", "    456"}, "7 4"},
        {"DECRC in origin mode keeps the cursor inside the margins",
         "\x1b[?69h\x1b[?6h\x1b[3;15H\x1b" "7\x1b[5;10s\x1b" "8x\x1b[?6l\x1b[1;15H\x1b" "7\x1b[?6h\x1b" "8y"_bytes,
         Follow::Stated, kNoLeftRightMargins, 6, 20, {"              y", "", "         x"}, "15 0"},
        {"invalid UTF-8", "a\xff" "b\xc3" "c\xe4\xb8" "d\xf0\x9f\x98" "e\xed\xa0\x80" "f\xc0\xaf" "g\xf4\x90\x80\x80h"_bytes,
         Follow::Stated, "tmux 3.3a and xterm.js drop invalid bytes; xterm shows U+FFFD for each maximal invalid subpart",
         6, 30, {"a\ufffdb\ufffdc\ufffdd\ufffde\ufffd\ufffd\ufffdf\ufffd\ufffdg\ufffd\ufffd\ufffd\ufffdh"}, "21 0"},
    };
}

// xterm.js without windowOptions.setWinLines ignores DECCOLM; it gets what xterm does spelled
// out after it: the screen cleared, the margins reset and the cursor homed.
QByteArray withColumnModeSpelledOut(const QByteArray& bytes)
{
    // Works on a copy: the emulator and tmux are given the row's own bytes, and just xterm.js gets
    // the longer stream.
    QByteArray spelled = bytes;
    // The mode stays in the stream and the three steps follow it, the cursor move last, so that
    // what comes next is drawn from the top left. The match is on these exact bytes; the mode sent
    // together with others, as in "\x1b[?3;7h", would not be found.
    for (const char* mode : {"\x1b[?3h", "\x1b[?3l"})
        spelled.replace(mode, QByteArray(mode) + "\x1b[r\x1b[2J\x1b[H");
    return spelled;
}

const char* followedName(Follow follow)
{
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // Follow value without a name here.
    switch (follow) {
    case Follow::Both:
        return "both";
    case Follow::Tmux:
        return "tmux";
    case Follow::XtermJs:
        return "xterm.js";
    case Follow::Stated:
        return "the stated screen";
    }
    return "?";
}

// Builds a new terminal each time, so no replay sees what an earlier one left behind. The cuts are
// absolute offsets in ascending order, and an empty list means a single write.
ReferenceScreen emulatorScreen(int rows, int columns, const QByteArray& bytes, const std::vector<qsizetype>& cuts)
{
    TerminalEmulator terminal(rows, columns, 100);
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        terminal.write(QByteArrayView(bytes).sliced(at, cut - at));
        at = cut;
    }
    terminal.write(QByteArrayView(bytes).sliced(at));
    // Has to come before the screen is read, so that whatever the flush brings out is part of the
    // comparison.
    terminal.flushHeldInput();
    return ReferenceScreen::of(terminal);
}

// With the variable set, the random splits of an earlier run can be repeated; the seed is in the
// trace of each row. Text that is not a number reads as 0, which is then the seed.
unsigned referenceSeed()
{
    if (const char* seed = std::getenv("ZENQUIL_TERMINAL_REFERENCE_SEED"))
        return unsigned(std::strtoul(seed, nullptr, 10));
    return std::random_device{}();
}

// The stream whole, split at every byte (short streams) or at seeded random points (long
// ones), against the references the row follows; the first difference, or empty.
std::string compareWithReferences(const StreamRow& row, const std::vector<std::pair<const char*, ReferenceScreen>>& references,
                    unsigned seed)
{
    // Returns the first difference with the way the bytes were split and the reference's name in
    // front, or an empty string when the screen equals every reference in the list.
    auto against = [&](const ReferenceScreen& ours, const std::string& how) -> std::string {
        for (const auto& [name, reference] : references) {
            if (std::string difference = zenquil::testing::firstDifference(ours, reference); !difference.empty())
                return how + ", against " + name + ": " + difference;
        }
        return {};
    };
    // The unsplit stream goes first, so a sequence drawn wrongly in any case is reported as
    // "whole" and not as a fault of splitting.
    if (std::string failure = against(emulatorScreen(row.rows, row.columns, row.bytes, {}), "whole"); !failure.empty())
        return failure;
    // Trying every cut replays the stream once for each byte, which grows with the square of the
    // length. The row with an OSC of 6000 bytes and long recordings go to the random splits below
    // instead.
    constexpr qsizetype kSplitEveryByteUpTo = 512;
    if (row.bytes.size() <= kSplitEveryByteUpTo) {
        // One cut for each replay, so two writes: a stream of four bytes is tried as 1+3, 2+2 and
        // 3+1.
        for (qsizetype cut = 1; cut < row.bytes.size(); ++cut) {
            if (std::string failure = against(emulatorScreen(row.rows, row.columns, row.bytes, {cut}),
                                              "split at byte " + std::to_string(cut));
                !failure.empty())
                return failure;
        }
        return {};
    }
    std::mt19937 random(seed);
    for (int round = 0; round < 3; ++round) {
        std::vector<qsizetype> cuts;
        for (qsizetype at = 0;;) {
            // Gaps of 1 to 97 bytes. The test for the end comes before the push, so each cut lies
            // inside the stream and the last piece is not empty.
            at += 1 + qsizetype(random() % 97);
            if (at >= row.bytes.size())
                break;
            cuts.push_back(at);
        }
        if (std::string failure = against(emulatorScreen(row.rows, row.columns, row.bytes, cuts),
                                          "split at random points (seed " + std::to_string(seed) + ", round " +
                                              std::to_string(round) + ")");
            !failure.empty())
            return failure;
    }
    return {};
}

// One tmux and one xterm.js serve all the rows. Both must give a screen for each row, even one
// that follows neither, and a missing screen ends the function, leaving the rows after it
// unchecked.
void checkStreamRows(const std::vector<StreamRow>& rows)
{
    TmuxReference tmux;
    XtermHeadlessReference xterm;
    const unsigned seed = referenceSeed();
    std::map<std::string, bool> exemptionUsed; // an entry: whether one of its rows failed
    // Gives the entry that covers a row, or null. An entry "vim" covers "vim" and "vim at 37x8, at
    // the end", but not a name that merely begins with those letters, because " at " has to
    // follow. The pointer leads into the set itself, so it outlives the lookup.
    auto exemption = [](const std::string& name) -> const std::string* {
        for (const std::string& entry : kExpectedTodayFails) {
            if (name == entry || name.starts_with(entry + " at "))
                return &entry;
        }
        return nullptr;
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.columns) + "x" + std::to_string(row.rows) +
                     ", follows " + followedName(row.follow) + ", seed " + std::to_string(seed) + ")");
        auto tmuxScreen = tmux.screen(row.rows, row.columns, row.bytes);
        ASSERT_TRUE(tmuxScreen) << "tmux gave no screen";
        // Just this reference gets the altered bytes. The comparison still expects its screen to
        // equal the one the emulator draws from the original.
        auto xtermScreen = xterm.screen(row.rows, row.columns, withColumnModeSpelledOut(row.bytes));
        ASSERT_TRUE(xtermScreen) << "xterm.js gave no screen";
        // Has to run while both screens are whole, since they are moved into `references` further
        // down.
        if (std::getenv("ZENQUIL_TERMINAL_REFERENCE_VERBOSE")) {
            const std::string disagreement = zenquil::testing::firstDifference(*tmuxScreen, *xtermScreen);
            if (!disagreement.empty())
                std::printf("references disagree on %s: tmux against xterm.js: %s\n", row.name, disagreement.c_str());
        }
        std::vector<std::pair<const char*, ReferenceScreen>> references;
        // The stated lines are joined into the form of a tmux capture and read by the same parser,
        // so a stated screen and a tmux screen are compared under the same rules.
        if (row.follow == Follow::Stated) {
            QByteArray text;
            for (const char* line : row.stated)
                text += QByteArray(line) + '\n';
            references.emplace_back("the stated screen",
                                    TmuxReference::parseCapture(row.rows, row.columns, text, row.statedCursor));
        }
        // Both rows take this branch and the next, so `references` then holds two screens and the
        // emulator must equal each of them.
        if (row.follow == Follow::Both || row.follow == Follow::Tmux)
            references.emplace_back("tmux", std::move(*tmuxScreen));
        if (row.follow == Follow::Both || row.follow == Follow::XtermJs)
            references.emplace_back("xterm.js", std::move(*xtermScreen));
        const std::string failure = compareWithReferences(row, references, seed);
        if (const std::string* entry = exemption(row.name)) {
            // Noted just when the entry is the row's full name. An entry that covers recordings by
            // the start of their names is left out, so the check after the loop never demands that
            // one of them fails.
            if (*entry == row.name)
                exemptionUsed[*entry] = exemptionUsed[*entry] || !failure.empty();
            if (!failure.empty() && std::getenv("ZENQUIL_TERMINAL_REFERENCE_VERBOSE"))
                std::printf("expected failure of %s: %s\n", row.name, failure.c_str());
            // A covered row is not checked any further, whether it failed or not; its result
            // counts through exemptionUsed alone.
            continue;
        }
        EXPECT_TRUE(failure.empty()) << failure;
    }
    // An entry whose row now passes fails the test, which keeps the list from hiding a later
    // relapse.
    for (const auto& [entry, failed] : exemptionUsed)
        EXPECT_TRUE(failed) << entry << " equals its references now: take it off kExpectedTodayFails";
}

} // namespace

TEST(TerminalReferenceDifferential, ControlFunctionsLookAsInTmuxAndXtermJs)
{
    checkStreamRows(controlFunctionRows());
}

namespace {

// xterm's rules for concealed text, the size of a line and a wrap that is due, each where the
// terminal once differed.
std::vector<StreamRow> concealedLineSizeAndWrapRows()
{
    // Most rows here are 10 columns wide so that ten digits show a line's size. A single-width
    // line holds 0123456789; a double-width one has room for five, which is why "EL keeps a
    // double-width line" states "01234" over "56789". In the row on wraps that are due, ten
    // letters fill the line and leave the cursor waiting in the last column. EL then ends the
    // wait, so the A lands in that column, giving "abcdefghiA", and not on the next line.
    return {
        {"concealed text is kept as a cell attribute",
         "[\x1b[8mSECRET\x1b[0m]\x1b[8mab\x1b[28mcd\x1b[1;8mef\x1b[22mg\x1b[mh\r\n\x1b[8;41mxy\x1b[K\x1b[m"_bytes},
        {"ED 2 ends a double-width line", "\x1b#6AB\x1b[2J\x1b[H0123456789"_bytes, Follow::Both, "", 4, 10},
        {"ED 0 and ED 1 end the double-width lines they erase whole",
         "\x1b#6ab\r\n\x1b#3cd\r\n\x1b#4ef\r\n\x1b#6gh\x1b[2;1H\x1b[J\x1b[1;5H\x1b[1J\x1b[H0123456789\r\n0123456789"_bytes,
         Follow::Both, "", 4, 10},
        {"a double-width line that scrolls off comes back single width",
         "\x1b#6AB\r\n1\r\n2\r\n3\r\n0123456789\x1b[1;3r\x1b[1;1H\x1b#6x\x1b[3;1H\n0123456789"_bytes, Follow::Both, "",
         4, 10},
        {"the alternate screen starts with single-width lines",
         "\x1b[?1049h\x1b#6AB\x1b[?1049l\x1b[?1049h0123456789\x1b[?1047l\x1b[?1047h\x1b[2;1H0123456789"_bytes, Follow::Both,
         "", 4, 10},
        {"EL keeps a double-width line", "\x1b#6AB\x1b[2K\r0123456789"_bytes, Follow::Stated,
         "neither tmux 3.3a nor xterm.js has double-width lines; xterm keeps the line's size through EL", 4, 10,
         {"01234", "56789"}, "5 1"},
        {"EL ED ECH ICH and DCH end a wrap that is due",
         "abcdefghij\x1b[KA\r\nabcdefghij\x1b[XB\r\nabcdefghij\x1b[@C\r\nabcdefghij\x1b[PD\r\nabcdefghij\x1b[JE"_bytes,
         Follow::Stated,
         "xterm.js 6.0.0 keeps the wrap due after all five, tmux 3.3a after ED and blanks the row on EL; xterm 379 "
         "ends it",
         6, 10,
         {"abcdefghiA", "abcdefghiB", "abcdefghiC", "abcdefghiD", "abcdefghiE"}, "9 4"},
        {"CBT with a wrap that is due", "abcdefghij\x1b[ZX"_bytes, Follow::XtermJs,
         "tmux 3.3a moves back to the tab stop; xterm 379 leaves the cursor in the last column with the wrap due", 4,
         10},
        {"REP right after REP repeats nothing", "a\x1b[0b\x1b[3b\r\nb\x1b[2b\x1b[b\x1b[b"_bytes, Follow::Both, "", 4,
         10},
        {"without autowrap a wide character that does not fit takes the last two columns",
         "\x1b[?7l\x1b[1;20H\xe4\xb8\xad\x1b[2;10Habcdefghijk\xe6\x96\x87\x1b[3;19Hx\xe5\xad\x97y\x1b[?7h"_bytes,
         Follow::Stated,
         "tmux 3.3a and xterm.js 6.0.0 drop a wide character that does not fit; xterm 379 writes it from the column "
         "before the last",
         6, 20, {"                  \u4e2d", "         abcdefghi\u6587", "                   y"}, "19 2"},
        {"VPR and HPR pass the margins",
         "\x1b[2;3r\x1b[2;1H\x1b[5ex\x1b[?69h\x1b[1;5s\x1b[1;3H\x1b[10ay\x1b[?69l\x1b[r\x1b[4;1H\x1b[99az"_bytes,
         Follow::XtermJs, "tmux 3.3a has no HPR and VPR; xterm stops them at the screen's edges only", 6, 20},
    };
}

} // namespace

TEST(TerminalReferenceDifferential, ConcealedTextLineSizeAndDueWrapsFollowXterm)
{
    checkStreamRows(concealedLineSizeAndWrapRows());
}

namespace {

// `follow` and `why` are handed to every row made from the recording, so they hold for all its
// sizes and checkpoints.
struct ProgramRow {
    RecordingScript script;
    Follow follow = Follow::Both;
    const char* why = "";
};

// Records each program at 37x8 and 80x24, then checks the recordings as rows of their own.
void checkPrograms(const std::vector<ProgramRow>& programs, const QTemporaryDir& dir)
{
    ProgramRecorder recorder(dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("project")));
    // Owns the names of the rows and must stay in step with `rows`: each push here is paired with
    // one there, and the loop at the end joins them by index.
    std::vector<std::string> names;
    std::vector<StreamRow> rows;
    for (const ProgramRow& program : programs) {
        // The pairs are rows first, then columns, while the names say columns first: {8, 37}
        // becomes "at 37x8".
        for (const auto& [rowCount, columnCount] : {std::pair{8, 37}, std::pair{24, 80}}) {
            const std::optional<Recording> recording = recorder.record(program.script, rowCount, columnCount);
            // Leaves the function, so one program that cannot be recorded means that none of the
            // recordings is compared.
            ASSERT_TRUE(recording) << program.script.name.toStdString() << " could not be recorded";
            const std::string name =
                program.script.name.toStdString() + " at " + std::to_string(columnCount) + "x" + std::to_string(rowCount);
            // The screens it waited on, and the screen it left.
            for (size_t i = 0; i < recording->checkpoints.size(); ++i) {
                names.push_back(name + ", waiting for keys " + std::to_string(i + 1));
                // Takes the bytes from the very start up to the checkpoint, since the screen at
                // that moment depends on everything sent before. The name is null for now and is
                // filled in once all the names exist.
                rows.push_back({nullptr, recording->bytes.left(recording->checkpoints[i]), program.follow, program.why,
                                rowCount, columnCount});
            }
            // A program ended from outside may stop inside a sequence.
            names.push_back(name + ", at the end");
            // Drops an unfinished tail. Of "ab\x1b[31" just "ab" would be kept, so no terminal is
            // left in the middle of a sequence when its screen is read.
            rows.push_back({nullptr,
                            recording->bytes.left(ProgramRecorder::wholeUpTo(recording->bytes, recording->bytes.size())),
                            program.follow, program.why, rowCount, columnCount});
        }
    }
    // The pointers are taken after the last push_back. Growing the vector moves its strings, and a
    // short string keeps its characters inside the object, so a pointer taken earlier could
    // dangle.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].name = names[i].c_str();
    // All the recordings are checked in one call, so they share one pair of references and one
    // seed.
    checkStreamRows(rows);
}

// The folder is deleted when the returned object is destroyed, so the caller has to keep it until
// the programs have run and been recorded.
QTemporaryDir programFolder()
{
    QTemporaryDir dir;
    // This and the check on the file are EXPECTs, so the folder is still returned after a failure,
    // and the trouble shows up again in the recordings.
    EXPECT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("project"));
    QFile file(dir.filePath(QStringLiteral("project/notes.txt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 60; ++i)
        file.write("alpha " + QByteArray::number(i) + " beta gamma delta \xe4\xb8\xad\xe6\x96\x87 caf\xc3\xa9" +
                   (i == 40 ? " needle" : "") + " epsilon zeta eta theta iota kappa\n");
    return dir;
}

} // namespace

TEST(TerminalReferenceDifferential, EditorsPagersAndVttestLookAsInTmuxAndXtermJs)
{
    // Stays in scope to the end of the test, because the programs read notes.txt from it while
    // they are recorded.
    const QTemporaryDir dir = programFolder();
    const QString notes = dir.filePath(QStringLiteral("project/notes.txt"));
    std::vector<ProgramRow> programs = {
        {{QStringLiteral("vim"), QStringLiteral("/usr/bin/vim"),
          {QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-N"), QStringLiteral("-i"),
           QStringLiteral("NONE"), QStringLiteral("-n"), notes},
          {{"alpha 1", "jjjwwlll/needle\r"}, {"alpha 40", "x3Gdd:set number\r"}, {"2 ", ":q!\r"}}}},
        {{QStringLiteral("less"), QStringLiteral("/usr/bin/less"), {notes}, {{"alpha 1", " "}, {"alpha", "Gg/needle\r"},
                                                                            {"alpha 40", "q"}}}},
        {{QStringLiteral("htop"), QStringLiteral("/usr/bin/htop"), {}, {{"F1", "q"}}}},
        {{QStringLiteral("vttest menus 1 and 2"), QStringLiteral("/usr/bin/vttest"), {},
          {{"Enter choice number", "1\r"},
           {"Enter choice number", "2\r", "Push <RETURN>", "\r"},
           {"Enter choice number", "0\r", "Push <RETURN>", "\r"}}},
         Follow::XtermJs,
         "tmux 3.3a puts a backspace after a character in the last column in the wrong place and ends the origin "
         "mode test on the wrong lines; vttest's own words describe xterm's screens"},
    };
    checkPrograms(programs, dir);
}

TEST(TerminalReferenceDifferential, AgentsFirstScreensLookAsInTmuxAndXtermJs)
{
    const QTemporaryDir dir = programFolder();
    // The name serves twice, as the label of the rows and as the command to look up. `shows` lists
    // texts that mark the screen to stop at, as these programs are not given keys that end them.
    auto agent = [](const char* name, QByteArrayList shows) {
        ProgramRow row;
        row.script.name = QString::fromUtf8(name);
        row.script.executable = zenquil::test::requirePeerCommand(row.script.name);
        // The recording is ended from outside, so its last bytes may be half a sequence;
        // checkPrograms() trims them.
        row.script.endsByItself = false;
        row.script.lastScreenShows = shows;
        // A first start in a fresh HOME unpacks and migrates before it draws.
        row.script.deadlineMs = 90000;
        return row;
    };
    // OpenCode 1.19.5 stops with a crash report in a pane as small as 37x8: that screen is
    // its first one there.
    std::vector<ProgramRow> programs = {agent("claude", {"Claude Code"}), agent("codex", {"Sign in"}),
                                        agent("opencode", {"Ask anything", "bun.report"})};
    // Checked for all the programs before the first is recorded, so a missing command is found at
    // once and not after minutes of recording the others.
    for (const ProgramRow& program : programs)
        ASSERT_FALSE(program.script.executable.isEmpty());
    checkPrograms(programs, dir);
}

// The readers the comparison rests on: a wrong reading would make every row agree or fail.
TEST(TerminalReferenceDifferential, TmuxCapturesAreReadCellByCell)
{
    // The capture gives two lines for a screen of three rows, and the first is shorter than its 8
    // columns, so cells that tmux did not report are covered too.
    const ReferenceScreen screen = TmuxReference::parseCapture(
        3, 8,
        "a\x1b[1m\x1b[38;5;208mb\x1b[0m\x1b[39m\x1b[49m\xe4\xb8\xad" "e\xcc\x81\x1b[48;2;1;2;3m \n"
        "\x1b[0m\x0elq\x0f" "x\x1b[4;7;93mU\n",
        "8 1");
    const auto& top = screen.cells[0];
    EXPECT_EQ(top[0].text, "a");
    // Colour 208 lies in the 6x6x6 cube of the 256-colour palette: 208 - 16 = 192 = 5*36 + 2*6 +
    // 0. The levels 5, 2 and 0 are 0xff, 0x87 and 0x00.
    EXPECT_EQ(top[1].foreground, TerminalColor::rgb(0xff, 0x87, 0x00));
    EXPECT_TRUE(top[1].bold);
    EXPECT_EQ(top[2].text, "\u4e2d");
    EXPECT_EQ(top[2].width, 2);
    // The right half of a wide character keeps a cell of its own, with width 0. Cell indexes
    // therefore stay equal to columns, and the "e" after it is at 4, not 3.
    EXPECT_EQ(top[3].width, 0);
    EXPECT_FALSE(top[2].bold);
    // The combining accent joins the cell of its base letter and takes no column.
    EXPECT_EQ(top[4].text, "e\u0301");
    // A space is read as a cell without text. Its background is still known here because the
    // capture contains the cell.
    EXPECT_TRUE(top[5].text.isEmpty());
    EXPECT_EQ(top[5].background, TerminalColor::rgb(1, 2, 3));
    EXPECT_TRUE(top[5].attributesKnown);
    EXPECT_FALSE(top[6].attributesKnown) << "tmux drops the blank cells that end a line";
    const auto& middle = screen.cells[1];
    // SO and SI enclose "lq", which are then line-drawing characters: a corner and a horizontal
    // line. The x after SI is a plain letter again.
    EXPECT_EQ(middle[0].text, "\u250c");
    EXPECT_EQ(middle[1].text, "\u2500");
    EXPECT_EQ(middle[2].text, "x");
    EXPECT_TRUE(middle[3].underline && middle[3].reverse);
    // SGR 90 to 97 are the bright colours, numbered from 8: 93 - 90 + 8 = 11.
    EXPECT_EQ(middle[3].foreground, TerminalColor::base(11));
    // The third row is absent from the capture altogether, so its cells count as unknown and not
    // as blank with default attributes.
    EXPECT_FALSE(screen.cells[2][0].attributesKnown);
    EXPECT_EQ(screen.cursorColumn, 7) << "a cursor waiting to wrap counts as in the last column";
    EXPECT_EQ(screen.cursorRow, 1);
}

TEST(TerminalReferenceDifferential, CheckpointsEndOnWholeSequencesAndCharacters)
{
    struct Case {
        QByteArray bytes;
        qsizetype expected;
    };
    // The expected number is where the last whole item ends. "ab\x1b[31" gives 2, the offset of
    // the open sequence, and with its final m it gives 2 + 5 = 7. An ESC inside a string may be
    // the first half of its terminator, so "ab\x1b_G\x1b" goes back to 2 as well, and "a\xe4\xb8"
    // stops before the character that lacks its third byte.
    const Case cases[] = {
        {"abc", 3},
        {"ab\x1b[31", 2},
        {"ab\x1b[31m", 7},
        {"ab\x1b]2;title", 2},
        {"ab\x1b]2;t\x07", 8},
        {"ab\x1b]2;t\x1b\\", 9},
        {"ab\x1b_G\x1b", 2},
        {"ab\x1b(", 2},
        {"ab\x1b(0", 5},
        {"ab\x1b", 2},
        {"ab\x1b" "7", 4},
        {"a\xe4\xb8", 1},
        {"a\xe4\xb8\xad", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramRecorder::wholeUpTo(c.bytes, c.bytes.size()), c.expected) << c.bytes.toStdString();
}
