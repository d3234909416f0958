#include "TmuxReference.h"

#include "support/TestDeadline.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace zenquil::testing {

namespace {

constexpr int kTmuxCommandDeadlineMs = 20000;

// One SGR sequence of tmux's capture, applied to the pen its cells take.
void applyTmuxRendition(const QByteArray& parameters, ReferenceCell& pen)
{
    const QList<QByteArray> fields = parameters.isEmpty() ? QList<QByteArray>{"0"} : parameters.split(';');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QList<QByteArray> sub = fields[i].split(':');
        const int code = sub[0].toInt();
        auto extendedColor = [&](TerminalColor& color) {
            if (sub.size() > 1) { // 38:5:n or 38:2::r:g:b
                if (sub[1] == "5" && sub.size() > 2)
                    color = xtermPaletteColor(sub[2].toInt());
                else if (sub[1] == "2" && sub.size() >= 5)
                    color = TerminalColor::rgb(quint8(sub[sub.size() - 3].toInt()), quint8(sub[sub.size() - 2].toInt()),
                                               quint8(sub[sub.size() - 1].toInt()));
                return;
            }
            if (i + 2 < fields.size() && fields[i + 1] == "5") {
                color = xtermPaletteColor(fields[i + 2].toInt());
                i += 2;
            } else if (i + 4 < fields.size() && fields[i + 1] == "2") {
                color = TerminalColor::rgb(quint8(fields[i + 2].toInt()), quint8(fields[i + 3].toInt()),
                                           quint8(fields[i + 4].toInt()));
                i += 4;
            }
        };
        switch (code) {
        case 0: {
            pen = ReferenceCell{};
            break;
        }
        case 1: pen.bold = true; break;
        case 2: pen.dim = true; break;
        case 3: pen.italic = true; break;
        case 4: pen.underline = sub.size() < 2 || sub[1] != "0"; break;
        case 5: pen.blink = true; break;
        case 7: pen.reverse = true; break;
        case 8: pen.concealed = true; break;
        case 9: pen.strike = true; break;
        case 21: pen.underline = true; break;
        case 22: pen.bold = pen.dim = false; break;
        case 23: pen.italic = false; break;
        case 24: pen.underline = false; break;
        case 25: pen.blink = false; break;
        case 27: pen.reverse = false; break;
        case 28: pen.concealed = false; break;
        case 29: pen.strike = false; break;
        case 38: extendedColor(pen.foreground); break;
        case 39: pen.foreground = {}; break;
        case 48: extendedColor(pen.background); break;
        case 49: pen.background = {}; break;
        default:
            if (code >= 30 && code <= 37)
                pen.foreground = TerminalColor::base(quint8(code - 30));
            else if (code >= 40 && code <= 47)
                pen.background = TerminalColor::base(quint8(code - 40));
            else if (code >= 90 && code <= 97)
                pen.foreground = TerminalColor::base(quint8(code - 90 + 8));
            else if (code >= 100 && code <= 107)
                pen.background = TerminalColor::base(quint8(code - 100 + 8));
            break;
        }
    }
}

// tmux keeps line drawing as the ASCII letters and captures them between SO and SI.
QString decLineDrawing(char32_t letter)
{
    static const char16_t kGlyphs[] = u"\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b\u2518\u2510"
                                      u"\u250c\u2514\u253c\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c"
                                      u"\u2502\u2264\u2265\u03c0\u2260\u00a3\u00b7";
    if (letter < U'`' || letter > U'~')
        return QString(QChar(letter));
    return QString(QChar(kGlyphs[letter - U'`']));
}

} // namespace

TmuxReference::TmuxReference()
{
    if (!dir_.isValid()) {
        ADD_FAILURE() << "no temporary folder for tmux";
        return;
    }
    socket_ = dir_.filePath(QStringLiteral("tmux.sock"));
    // A session that holds the server while the streams' sessions come and go.
    serverStarted_ = run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                          QStringLiteral("hold"), QStringLiteral("exec sleep 100000")})
                         .has_value();
}

TmuxReference::~TmuxReference()
{
    if (serverStarted_)
        run({QStringLiteral("kill-server")});
}

std::optional<QByteArray> TmuxReference::run(const QStringList& arguments)
{
    QProcess tmux;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TMUX_TMPDIR"), dir_.path());
    environment.remove(QStringLiteral("TMUX"));
    tmux.setProcessEnvironment(environment);
    tmux.start(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), socket_, QStringLiteral("-f"),
                                                   QStringLiteral("/dev/null")} +
                                           arguments);
    if (!tmux.waitForFinished(scaledDeadlineMs(kTmuxCommandDeadlineMs)) || tmux.exitStatus() != QProcess::NormalExit ||
        tmux.exitCode() != 0) {
        ADD_FAILURE() << "tmux " << arguments.join(' ').toStdString() << " failed: " << tmux.errorString().toStdString()
                      << " " << tmux.readAllStandardError().toStdString();
        tmux.kill();
        tmux.waitForFinished();
        return std::nullopt;
    }
    return tmux.readAllStandardOutput();
}

std::optional<ReferenceScreen> TmuxReference::screen(int rows, int columns, const QByteArray& bytes)
{
    if (!serverStarted_)
        return std::nullopt;
    const QString id = QStringLiteral("s%1").arg(++streams_);
    const QString marker = QStringLiteral("zq-sync-") + id;
    const QString path = dir_.filePath(id);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes + "\x1b]2;" + marker.toUtf8() + "\x07") < 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return std::nullopt;
    }
    file.close();
    // No output processing: the pane gets the bytes as they are, and nothing is echoed.
    const QString command = QStringLiteral("stty raw -echo && cat '%1'; exec sleep 100000").arg(path);
    if (!run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), id, QStringLiteral("-x"),
              QString::number(columns), QStringLiteral("-y"), QString::number(rows), command}))
        return std::nullopt;
    std::optional<ReferenceScreen> screen;
    const bool synced = waitForCondition(
        [&] {
            const auto title = run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), id,
                                    QStringLiteral("#{pane_title}")});
            return !title || title->trimmed() == marker.toUtf8();
        },
        kTmuxCommandDeadlineMs);
    if (!synced)
        ADD_FAILURE() << "tmux never showed the end of a " << rows << "x" << columns << " stream";
    const auto capture = synced ? run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-e"),
                                       QStringLiteral("-N"), QStringLiteral("-t"), id})
                                : std::nullopt;
    const auto cursor = capture ? run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                       id, QStringLiteral("#{cursor_x} #{cursor_y}")})
                                : std::nullopt;
    if (capture && cursor)
        screen = parseCapture(rows, columns, *capture, *cursor);
    run({QStringLiteral("kill-session"), QStringLiteral("-t"), id});
    QFile::remove(path);
    return screen;
}

ReferenceScreen TmuxReference::parseCapture(int rows, int columns, const QByteArray& capture, const QByteArray& cursor)
{
    ReferenceScreen screen(rows, columns);
    for (auto& row : screen.cells) {
        for (ReferenceCell& cell : row)
            cell.attributesKnown = false;
    }
    QList<QByteArray> lines = capture.split('\n');
    ReferenceCell pen;
    bool lineDrawing = false;
    for (int row = 0; row < rows && row < lines.size(); ++row) {
        const QByteArray& line = lines[row];
        auto& cells = screen.cells[size_t(row)];
        int column = 0;
        int last = -1; // the cell a mark joins
        qsizetype i = 0;
        while (i < line.size()) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                qsizetype end = i + 2;
                while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7e))
                    ++end;
                if (end < line.size() && line[end] == 'm')
                    applyTmuxRendition(line.mid(i + 2, end - i - 2), pen);
                i = end + 1;
                continue;
            }
            if (line[i] == '\x0e' || line[i] == '\x0f') {
                lineDrawing = line[i] == '\x0e';
                ++i;
                continue;
            }
            // One UTF-8 character; tmux writes only whole ones.
            qsizetype length = 1;
            const auto lead = uchar(line[i]);
            if (lead >= 0xf0)
                length = 4;
            else if (lead >= 0xe0)
                length = 3;
            else if (lead >= 0xc0)
                length = 2;
            const QString text =
                lineDrawing && length == 1 ? decLineDrawing(char32_t(lead)) : QString::fromUtf8(line.mid(i, length));
            i += length;
            const char32_t codepoint = text.toUcs4().value(0);
            const int width = libcWidth(codepoint);
            if (width == 0 && last >= 0) {
                cells[size_t(last)].text += text;
                continue;
            }
            if (column >= columns)
                continue;
            ReferenceCell cell = pen;
            cell.attributesKnown = true;
            cell.text = text == QLatin1String(" ") ? QString() : text;
            cell.width = width == 2 ? 2 : 1;
            cells[size_t(column)] = cell;
            last = column;
            if (width == 2 && column + 1 < columns) {
                ReferenceCell right = pen;
                right.text.clear();
                right.width = 0;
                cells[size_t(column + 1)] = right;
            }
            column += cell.width;
        }
    }
    const QList<QByteArray> position = cursor.trimmed().split(' ');
    screen.cursorColumn = std::min(position.value(0).toInt(), columns - 1);
    screen.cursorRow = position.value(1).toInt();
    return screen;
}

} // namespace zenquil::testing
