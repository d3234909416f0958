#include "Views/Terminal/TerminalWidget.h"

#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Terminal/TerminalCharacterWidth.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Views/Fonts.h"
#include "Views/Terminal/BoxDrawing.h"
#include "Views/Terminal/PrimarySelection.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QGlyphRun>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

namespace zenquil {

namespace {

QColor toQColor(const TerminalColor& c)
{
    return QColor(c.red, c.green, c.blue);
}

TerminalColor fromQColor(const QColor& c)
{
    return TerminalColor::rgb(quint8(c.red()), quint8(c.green()), quint8(c.blue()));
}

QString graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return QString::number(count);
}

const Invariant& copyRequiresSelection()
{
    static const Invariant invariant{
        QStringLiteral("terminal.clipboard.copy_requires_selection"),
        QStringLiteral("Terminal"),
        Invariant::Severity::Warning,
        QStringLiteral("A copy request must carry an active, non-empty selection; the pasteboard is never cleared "
                       "without one."),
        QStringLiteral("terminal.clipboard.copy_without_selection"),
    };
    return invariant;
}

// Faint text: halfway between its colour and the cell's background.
QColor dimmed(const QColor& fg, const QColor& bg)
{
    return QColor((fg.red() + bg.red()) / 2, (fg.green() + bg.green()) / 2, (fg.blue() + bg.blue()) / 2);
}

// The underline of one cell in its style. Patterns follow the widget's x, so they run on
// across cells.
void drawUnderline(QPainter& painter, TerminalCell::Underline style, const QRectF& box, qreal baseline,
                   const QColor& colour)
{
    const qreal left = box.left();
    const qreal right = box.right();
    switch (style) {
    case TerminalCell::Underline::None:
        return;
    case TerminalCell::Underline::Single:
        painter.fillRect(QRectF(left, baseline, box.width(), 1), colour);
        return;
    case TerminalCell::Underline::Double:
        painter.fillRect(QRectF(left, baseline, box.width(), 1), colour);
        painter.fillRect(QRectF(left, baseline - 2, box.width(), 1), colour);
        return;
    case TerminalCell::Underline::Dotted:
        for (qreal x = std::floor(left / 2) * 2; x < right; x += 2) {
            if (x >= left)
                painter.fillRect(QRectF(x, baseline, 1, 1), colour);
        }
        return;
    case TerminalCell::Underline::Dashed:
        for (qreal x = std::floor(left / 6) * 6; x < right; x += 6) {
            const qreal from = std::max(x, left);
            const qreal to = std::min(x + 4, right);
            if (to > from)
                painter.fillRect(QRectF(from, baseline, to - from, 1), colour);
        }
        return;
    case TerminalCell::Underline::Curly: {
        // A wave of period 6 px, 1.5 px either side of the line.
        constexpr qreal kPeriod = 6;
        constexpr qreal kAmplitude = 1.5;
        QPainterPath wave;
        const qreal mid = baseline - 0.5;
        for (qreal x = left; x <= right + 0.01; x += 1) {
            const qreal y = mid + kAmplitude * std::sin(x * 2 * M_PI / kPeriod);
            if (x == left)
                wave.moveTo(x, y);
            else
                wave.lineTo(x, y);
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);
        painter.restore();
        return;
    }
    }
}

// Whether the key types printable text, as opposed to a control key or a bare modifier.
bool typesCharacter(const QKeyEvent& key)
{
    const QList<uint> characters = key.text().toUcs4();
    return !characters.isEmpty() &&
           std::all_of(characters.cbegin(), characters.cend(), [](uint c) { return QChar::isPrint(char32_t(c)); });
}

// The exact seven bytes a program that enabled the keyboard protocol expects for Shift-Return.
constexpr char kShiftReturnKeySequence[] = "\x1b[13;2u";

} // namespace

TerminalWidget::TerminalWidget(TerminalController* controller, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , session_(controller ? controller->session() : nullptr)
    , font_(Fonts::monospaced(kFontPixelSize))
{
    setObjectName(QStringLiteral("terminalWidget"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Dead keys, compose and input methods reach the program as the text they make.
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    setMouseTracking(false);
    setCursor(Qt::IBeamCursor);

    prepareFonts();
    const QFontMetricsF metrics(font_);
    cellSize_ = QSizeF(qCeil(metrics.horizontalAdvance(QLatin1Char('M'))), qCeil(metrics.height()));
    ascent_ = metrics.ascent();
    // Qt cannot refuse a geometry: keep the widget at least two cells wide instead.
    setMinimumWidth(qCeil(2 * cellSize_.width()) + 2 * kMargin);
    setMinimumHeight(qCeil(cellSize_.height()) + 2 * kMargin);

    tripleClickTimer_ = new QTimer(this);
    tripleClickTimer_->setObjectName(QStringLiteral("tripleClickTimer"));
    tripleClickTimer_->setSingleShot(true);

    if (session_) {
        connect(session_, &TerminalSession::contentChanged, this, &TerminalWidget::onContentChanged);
        // Frames take turns with every pane's output and frames.
        session_->setView(this);
        connect(session_, &TerminalSession::resized, this, [this] {
            // The lines are laid out anew; what was selected is no longer where it was.
            clearSelection();
            update();
        });
        session_->setPalette(terminalPalette());
        if (controller_)
            connect(controller_, &TerminalController::processStateChanged, this, qOverload<>(&QWidget::update));
        lastScrollbackSize_ = session_->screen().scrollbackSize();
    }
}

TerminalWidget::~TerminalWidget()
{
    if (session_)
        session_->dropView(this);
}

QColor TerminalWidget::defaultForeground() { return QColor(0xE5, 0xE5, 0xE7); }
QColor TerminalWidget::defaultBackground() { return Theme::paneBackground(); }
QColor TerminalWidget::selectionBackground() { return Theme::selectedBlue(); }

TerminalPalette TerminalWidget::terminalPalette()
{
    TerminalPalette p = TerminalPalette::dark();
    p.foreground = fromQColor(defaultForeground());
    p.background = fromQColor(defaultBackground());
    return p;
}

void TerminalWidget::setScrollOffset(int lines)
{
    const int limit = session_ ? session_->screen().scrollbackSize() : 0;
    const int clamped = std::clamp(lines, 0, limit);
    if (clamped == scrollOffset_)
        return;
    scrollOffset_ = clamped;
    update();
    reportCursorMove();
}

void TerminalWidget::onContentChanged()
{
    // While scrolled back, stay on the same lines as new ones arrive below.
    const int size = session_->screen().scrollbackSize();
    if (scrollOffset_ > 0 && size > lastScrollbackSize_)
        scrollOffset_ = std::min(scrollOffset_ + (size - lastScrollbackSize_), size);
    scrollOffset_ = std::min(scrollOffset_, size);
    const bool sameLines = size == lastScrollbackSize_ && scrollOffset_ == 0;
    lastScrollbackSize_ = size;
    if (hasSelection())
        followOrDropSelection();
    const TerminalEmulator::Damage& damage = session_->damage();
    QRegion dirty;
    if (!sameLines || damage.allRows) {
        dirty = rect();
    } else {
        const qreal ch = cellSize_.height();
        const auto band = [&](int row) { return QRect(0, qFloor(kMargin + row * ch), width(), qCeil(ch) + 1); };
        for (size_t i = 0; i < damage.rows.size(); ++i) {
            const QRect whole = band(damage.rows[i]);
            dirty += i < damage.columns.size() ? cellsBand(whole, damage.columns[i].from, damage.columns[i].to) : whole;
        }
        // What is being composed is drawn from the cursor to the end of its row: that row whole,
        // where it was drawn and where it goes.
        if (!preedit_.isEmpty()) {
            dirty += band(cursorRowAtLastChange_);
            dirty += band(session_->screen().cursor().row);
        }
    }
    cursorRowAtLastChange_ = session_->screen().cursor().row;
    scheduleRepaint(dirty, session_->isEcho());
    reportCursorMove();
}

void TerminalWidget::scheduleRepaint(const QRegion& dirty, bool now)
{
    pendingRepaint_ += dirty;
    if (!session_) {
        update(std::exchange(pendingRepaint_, {}));
        return;
    }
    // The echo of a key the user typed is drawn before anything else runs; other changes wait
    // for the pane's frame, which the output scheduler gives in turn with the other panes'.
    session_->outputScheduler().requestFrame(this, now && isVisible() && !resizing_);
}

QRect TerminalWidget::cellsBand(const QRect& band, int from, int to) const
{
    const qreal cw = cellSize_.width();
    const int columns = session_ ? session_->columns() : 0;
    // The first and last columns take the margins with them.
    const int left = from <= 0 ? band.left() : qFloor(kMargin + from * cw);
    const int right = to >= columns ? band.right() + 1 : qCeil(kMargin + to * cw) + 1;
    return QRect(left, band.top(), std::max(right - left, 1), band.height());
}

QRect TerminalWidget::rowBand(int row) const
{
    const qreal ch = cellSize_.height();
    const int rows = session_ ? session_->rows() : 0;
    // The first and last rows take the margins with them.
    const int top = row == 0 ? 0 : qFloor(kMargin + row * ch);
    const int bottom = row + 1 >= rows ? height() : qFloor(kMargin + (row + 1) * ch) + 1;
    return QRect(0, top, width(), std::max(bottom - top, 1));
}

std::vector<int> TerminalWidget::pendingRows() const
{
    std::vector<int> out;
    if (!session_ || pendingRepaint_.isEmpty())
        return out;
    const int rows = session_->rows();
    const QRect bounds = pendingRepaint_.boundingRect();
    for (int row = 0; row < rows; ++row) {
        const QRect band = rowBand(row);
        if (band.intersects(bounds) && pendingRepaint_.intersects(band))
            out.push_back(row);
    }
    return out;
}

int TerminalWidget::waitingRows() const
{
    if (pendingRepaint_.isEmpty())
        return 0;
    // What waits outside the rows (a widget taller than its cells) is drawn with them.
    return std::max<int>(int(pendingRows().size()), 1);
}

int TerminalWidget::drawRows(int rows, bool echo)
{
    if (pendingRepaint_.isEmpty())
        return 0;
    std::vector<int> waiting = pendingRows();
    QRegion part = pendingRepaint_;
    int count = std::max<int>(int(waiting.size()), 1);
    if (rows < int(waiting.size())) {
        // On from where the last part ended, so no row waits behind rows that keep changing;
        // for an echo the cursor's row first.
        const auto from = std::lower_bound(waiting.begin(), waiting.end(), nextRow_);
        std::rotate(waiting.begin(), from, waiting.end());
        const int cursorRow = session_->screen().cursor().row + scrollOffset_;
        const auto atCursor = std::find(waiting.begin(), waiting.end(), cursorRow);
        if (echo && atCursor != waiting.end())
            std::rotate(waiting.begin(), atCursor, atCursor + 1);
        QRegion bands;
        for (int i = 0; i < rows; ++i)
            bands += rowBand(waiting[size_t(i)]);
        part = pendingRepaint_.intersected(bands);
        count = rows;
        nextRow_ = waiting[size_t(rows - 1)] + 1;
    }
    pendingRepaint_ -= part;
    // Drawn now rather than asked for: a drawing asked for waits behind the output's turns
    // and would then be drawn with the next key's echo, ahead of it.
    if (isVisible() && !resizing_)
        repaint(part);
    else
        update(part);
    return count;
}

bool TerminalWidget::hasUserFocus() const
{
    return hasFocus();
}

bool TerminalWidget::isInFrameInterval() const
{
    return session_ && session_->outputScheduler().isInFrameInterval(this);
}

std::chrono::nanoseconds TerminalWidget::frameInterval() const
{
    const QScreen* shown = screen();
    const qreal rate = shown ? shown->refreshRate() : 0;
    // From this pane's own drawing: panes drawn on one beat would hold a key for all of them.
    return std::chrono::nanoseconds(qint64(1e9 / (rate >= 1 ? rate : 60)));
}

// ---- Geometry ----

void TerminalWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applySize();
}

void TerminalWidget::applySize()
{
    if (!session_)
        return;
    const int columns = int((width() - 2 * kMargin) / cellSize_.width());
    const int rows = int((height() - 2 * kMargin) / cellSize_.height());
    // Fewer than two columns would break programs that lay out the line; keep the old size.
    if (columns >= 2 && rows >= 1) {
        // The new lines are drawn later, not now: until the resize event returns, Qt still
        // takes the widget for covering its old rectangle, so a drawing now would also mark
        // the room it gave up as drawn, and the old lines would stay there.
        const QScopedValueRollback resizing(resizing_, true);
        session_->resize(rows, columns);
    }
    if (!startRequested_ && width() > 0 && height() > 0 && controller_) {
        startRequested_ = true;
        controller_->startWhenSettled();
    }
}

QPoint TerminalWidget::cellAt(QPointF position) const
{
    const int rows = session_ ? session_->rows() : 1;
    const int columns = session_ ? session_->columns() : 1;
    const int row = int(std::floor((position.y() - kMargin) / cellSize_.height()));
    const int column = int(std::floor((position.x() - kMargin) / cellSize_.width()));
    return QPoint(std::clamp(column, 0, columns - 1), std::clamp(row, 0, rows - 1));
}

TerminalWidget::GridPoint TerminalWidget::gridPointAt(QPointF position) const
{
    const int rows = session_ ? session_->rows() : 1;
    const int columns = session_ ? session_->columns() : 1;
    const int row = std::clamp(int(std::floor((position.y() - kMargin) / cellSize_.height())), 0, rows - 1);
    // Nearest boundary between cells, so a click without a drag selects nothing.
    const int column = std::clamp(int(std::lround((position.x() - kMargin) / cellSize_.width())), 0, columns);
    return GridPoint{row - scrollOffset_, column};
}

TerminalWidget::GridPoint TerminalWidget::cellPointAt(QPointF position) const
{
    const QPoint cell = cellAt(position);
    return GridPoint{cell.y() - scrollOffset_, cell.x()};
}

// ---- Painting ----

QFont TerminalWidget::fontFor(bool bold, bool italic) const
{
    QFont f = font_;
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void TerminalWidget::prepareFonts()
{
    for (int index = 0; index < kFontVariants; ++index) {
        FontVariant& variant = fonts_[size_t(index)];
        variant.font = fontFor((index & 1) != 0, (index & 2) != 0);
        variant.raw = QRawFont::fromFont(variant.font);
        variant.ascii.fill(0);
        if (!variant.raw.isValid())
            continue;
        for (char32_t c = 0x21; c < 0x7F; ++c)
            variant.ascii[c] = glyphOf(variant.raw, c);
    }
}

quint32 TerminalWidget::glyphOf(const QRawFont& raw, char32_t codepoint)
{
    QChar chars[2];
    int count = 0;
    if (QChar::requiresSurrogates(codepoint)) {
        chars[count++] = QChar(QChar::highSurrogate(codepoint));
        chars[count++] = QChar(QChar::lowSurrogate(codepoint));
    } else {
        chars[count++] = QChar(char16_t(codepoint));
    }
    quint32 glyphs[2] = {0, 0};
    int glyphCount = 2;
    if (!raw.glyphIndexesForChars(chars, count, glyphs, &glyphCount) || glyphCount != 1)
        return 0;
    return glyphs[0];
}

quint32 TerminalWidget::glyphFor(int fontIndex, char32_t codepoint) const
{
    const FontVariant& variant = fonts_[size_t(fontIndex)];
    if (codepoint < 0x80)
        return variant.ascii[codepoint];
    return variant.raw.isValid() ? glyphOf(variant.raw, codepoint) : 0;
}

void TerminalWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (!session_) {
        painter.fillRect(area, defaultBackground());
        return;
    }

    const TerminalEmulator& screen = session_->screen();
    const int rows = screen.rows();
    const int columns = screen.columns();
    const qreal cw = cellSize_.width();
    const qreal ch = cellSize_.height();
    const bool screenReverse = screen.isReverseVideo();
    const TerminalPalette colours = terminalPalette();
    // The pane's fill as the cells carry it: a default cell's colour compares equal to it
    // only in the same 8-bit form, and every cell taken for coloured would be filled on its own.
    const QColor paneFill = toQColor(colours.background);
    painter.fillRect(area, paneFill);
    const TerminalEmulator::Cursor cursor = screen.cursor();
    // A program that ended left its cursor behind; nothing will type there.
    const bool exited = controller_ && controller_->processState().kind() == TerminalController::ProcessState::Kind::Exited;
    const bool showCursor = scrollOffset_ == 0 && cursor.visible && !exited;

    // Text goes out a run per font and colour, one glyph in each cell's place, however far
    // apart its cells: shaping every cell on its own was most of the cost of drawing a flood,
    // and a run per stretch of one colour was most of the cost of a screen of many colours.
    // Cells the primary font has no glyph for, and cells with combining marks, are drawn on
    // their own so the font fallback and shaping apply.
    struct Run {
        quint64 key = 0;
        int font = -1;
        QColor colour;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Run> runs;
    // Made only once there are many runs: a key's echo has one or two, and a table would
    // cost it more than a look along them.
    constexpr size_t kRunsWithoutTable = 8;
    QHash<quint64, size_t> runOf;
    const auto addGlyph = [&](int font, const QColor& colour, quint32 glyph, QPointF position) {
        const quint64 key = (quint64(quint32(font)) << 32) | colour.rgba();
        size_t index = runs.size();
        if (runOf.isEmpty()) {
            const auto same = std::find_if(runs.begin(), runs.end(), [key](const Run& run) { return run.key == key; });
            index = size_t(same - runs.begin());
            if (index == runs.size() && runs.size() >= kRunsWithoutTable) {
                for (size_t i = 0; i < runs.size(); ++i)
                    runOf.insert(runs[i].key, i);
            }
        }
        if (!runOf.isEmpty()) {
            const auto found = runOf.constFind(key);
            index = found == runOf.cend() ? runs.size() : *found;
            if (index == runs.size())
                runOf.insert(key, index);
        }
        if (index == runs.size())
            runs.push_back(Run{key, font, colour, {}, {}});
        Run& run = runs[index];
        run.glyphs.append(glyph);
        run.positions.append(position);
    };
    const auto flushRuns = [&] {
        for (const Run& run : runs) {
            QGlyphRun glyphs;
            glyphs.setRawFont(fonts_[size_t(run.font)].raw);
            glyphs.setGlyphIndexes(run.glyphs);
            glyphs.setPositions(run.positions);
            painter.setPen(run.colour);
            painter.drawGlyphRun(QPointF(0, 0), glyphs);
        }
        runs.clear();
        runOf.clear();
    };

    struct Look {
        QColor fg;
        QColor bg;
    };
    const size_t stride = size_t(std::max(columns, 0));

    // Only the rows and columns asked for: the echo of a key repaints a cell or two, not the
    // whole screen. A column more on either side: a wide character's left half, and ink
    // reaching over from a neighbour, are drawn again over the background filled here.
    const int firstRow = std::clamp(int(std::floor((area.top() - kMargin) / ch)), 0, rows);
    const int endRow = std::clamp(int(std::floor((area.bottom() - kMargin) / ch)) + 1, 0, rows);
    const int firstColumn = std::clamp(int(std::floor((area.left() - kMargin) / cw)) - 1, 0, columns);
    const int endColumn = std::clamp(int(std::floor((area.right() - kMargin) / cw)) + 2, 0, columns);
    const QRegion& asked = event->region();
    struct PaintedRow {
        int lineIndex = 0;
        qreal y = 0;
        TerminalLine line;
    };
    std::vector<PaintedRow> painted;
    for (int row = firstRow; row < endRow; ++row) {
        // Rows between two that were asked for are skipped, not drawn clipped.
        if (asked.rectCount() > 1 && !asked.intersects(QRect(0, qFloor(kMargin + row * ch), width(), qCeil(ch))))
            continue;
        const int lineIndex = row - scrollOffset_;
        painted.push_back(PaintedRow{lineIndex, kMargin + row * ch, screen.line(lineIndex)});
    }
    // Each painted row's cells, in the columns painted.
    std::vector<Look> looks(painted.size() * stride);
    const auto isCursorAt = [&](int lineIndex, int column) {
        return showCursor && lineIndex == cursor.row && column == cursor.column;
    };

    // All the backgrounds before any text, so ink reaching past a cell (a wide symbol, an
    // italic's slant) stays on the cells beside it. One rectangle per stretch of a colour.
    for (size_t index = 0; index < painted.size(); ++index) {
        const PaintedRow& row = painted[index];
        Look* rowLooks = looks.data() + index * stride;
        qreal fillFrom = 0;
        qreal fillTo = 0;
        QColor fillColour = paneFill;
        const auto fillStretch = [&] {
            if (fillColour != paneFill && fillTo > fillFrom)
                painter.fillRect(QRectF(fillFrom, row.y, fillTo - fillFrom, ch), fillColour);
        };
        for (int column = firstColumn; column < endColumn; ++column) {
            const TerminalCell cell = row.line.cell(column);
            if (cell.width == 0)
                continue; // right half of a wide character, painted with its left half
            const int span = cell.width == 2 ? 2 : 1;
            QColor fg = toQColor(colours.drawnForeground(cell.foreground, cell.bold));
            QColor bg = toQColor(colours.drawnBackground(cell.background));
            if (cell.reverse != screenReverse)
                std::swap(fg, bg);
            if (isSelected(row.lineIndex, column))
                bg = selectionBackground();
            if (isCursorAt(row.lineIndex, column) && cursor.shape == TerminalEmulator::CursorShape::Block && hasFocus())
                std::swap(fg, bg);
            if (cell.dim)
                fg = dimmed(fg, bg);
            rowLooks[column] = Look{fg, bg};

            const qreal left = kMargin + column * cw;
            if (bg != fillColour) {
                fillStretch();
                fillColour = bg;
                fillFrom = left;
            }
            fillTo = left + cw * span;
        }
        fillStretch();
    }

    // Text.
    for (size_t index = 0; index < painted.size(); ++index) {
        const PaintedRow& row = painted[index];
        const Look* rowLooks = looks.data() + index * stride;
        const TerminalLine& line = row.line;
        const qreal y = row.y;
        const auto hasMarks = [&line](int column) {
            return std::any_of(line.combining.begin(), line.combining.end(),
                               [column](const auto& entry) { return entry.first == column; });
        };
        for (int column = firstColumn; column < endColumn; ++column) {
            const TerminalCell cell = line.cell(column);
            if (cell.width == 0)
                continue;
            const QColor& fg = rowLooks[column].fg;
            const qreal left = kMargin + column * cw;
            const bool marked = !line.combining.empty() && hasMarks(column);
            // Concealed text keeps its cell's background only, as in xterm.
            if (cell.codepoint == 0 || cell.concealed || (cell.codepoint == U' ' && !marked))
                continue;
            // Line drawing is ours, not the font's: its glyphs rarely fill the cell, so lines
            // of neighbouring rows would not meet.
            if (!marked && BoxDrawing::draw(painter, cell.codepoint,
                                            QRectF(left, y, cw * (cell.width == 2 ? 2 : 1), ch), fg,
                                            rowLooks[column].bg))
                continue;
            const int fontIndex = (cell.bold ? 1 : 0) + (cell.italic ? 2 : 0);
            const quint32 glyph = marked ? 0 : glyphFor(fontIndex, cell.codepoint);
            if (glyph != 0)
                addGlyph(fontIndex, fg, glyph, QPointF(left, y + ascent_));
            else
                glyphCache_.draw(painter, fonts_[size_t(fontIndex)].font, fontIndex, line.cellText(column),
                                 QRectF(left, y, cw * (cell.width == 2 ? 2 : 1), ch), ascent_, fg);
        }
    }
    flushRuns();

    // Lines and the cursor, over the text.
    for (size_t index = 0; index < painted.size(); ++index) {
        const PaintedRow& row = painted[index];
        const Look* rowLooks = looks.data() + index * stride;
        const qreal y = row.y;
        for (int column = firstColumn; column < endColumn; ++column) {
            const TerminalCell cell = row.line.cell(column);
            if (cell.width == 0)
                continue;
            const bool isCursor = isCursorAt(row.lineIndex, column);
            const bool lined = !cell.concealed && (cell.underline != TerminalCell::Underline::None || cell.strike);
            if (!lined && !isCursor)
                continue;
            const QColor& fg = rowLooks[column].fg;
            const QRectF box(kMargin + column * cw, y, cw * (cell.width == 2 ? 2 : 1), ch);
            if (lined)
                drawUnderline(painter, cell.underline, box, y + ch - 1.5, fg);
            if (lined && cell.strike)
                painter.fillRect(QRectF(box.left(), y + ch / 2, box.width(), 1), fg);
            if (!isCursor)
                continue;
            const QColor cursorColour = defaultForeground();
            switch (cursor.shape) {
            case TerminalEmulator::CursorShape::Block:
                if (!hasFocus()) {
                    painter.setPen(cursorColour);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
                }
                break;
            case TerminalEmulator::CursorShape::Underline:
                painter.fillRect(QRectF(box.left(), y + ch - 2, box.width(), 2), cursorColour);
                break;
            case TerminalEmulator::CursorShape::BarLeft:
                painter.fillRect(QRectF(box.left(), y, 2, ch), cursorColour);
                break;
            }
        }
    }
    drawPreedit(painter);
}

// ---- Keyboard ----

std::optional<TerminalKey> TerminalWidget::specialKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TerminalKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return TerminalKey::Tab;
    case Qt::Key_Backspace:
        return TerminalKey::Backspace;
    case Qt::Key_Escape:
        return TerminalKey::Escape;
    case Qt::Key_Up:
        return TerminalKey::Up;
    case Qt::Key_Down:
        return TerminalKey::Down;
    case Qt::Key_Left:
        return TerminalKey::Left;
    case Qt::Key_Right:
        return TerminalKey::Right;
    case Qt::Key_Insert:
        return TerminalKey::Insert;
    case Qt::Key_Delete:
        return TerminalKey::Delete;
    case Qt::Key_Home:
        return TerminalKey::Home;
    case Qt::Key_End:
        return TerminalKey::End;
    case Qt::Key_PageUp:
        return TerminalKey::PageUp;
    case Qt::Key_PageDown:
        return TerminalKey::PageDown;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return TerminalKey(int(TerminalKey::F1) + (qtKey - Qt::Key_F1));
    return std::nullopt;
}

TerminalModifiers TerminalWidget::modifiersFor(Qt::KeyboardModifiers modifiers)
{
    TerminalModifiers result;
    if (modifiers & Qt::ShiftModifier)
        result |= TerminalModifier::Shift;
    if (modifiers & Qt::AltModifier)
        result |= TerminalModifier::Alt;
    if (modifiers & Qt::ControlModifier)
        result |= TerminalModifier::Ctrl;
    return result;
}

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keys count as user input also when a shortcut takes them before they reach us: the shortcut
// check is sent to us first.
void TerminalWidget::countUserKey(const QKeyEvent& key)
{
    if (!session_ || !isVisible() || isModifierKey(key.key()))
        return;
    // One key arrives as one or more shortcut checks and then, unless a shortcut took it,
    // as a press, all with the key's time stamp: count it once.
    const KeySignature signature{key.timestamp(), key.key(), int(key.modifiers())};
    if (lastCountedKey_ == signature)
        return;
    lastCountedKey_ = signature;
    session_->reportUserInput();
}

bool TerminalWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        countUserKey(*static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyPress) {
        // Tab belongs to the program, not to focus navigation.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Copy and paste keys stay with the terminal even if a menu binds them.
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                              Qt::MetaModifier);
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_V)) {
            event->accept();
            return true;
        }
        // A key that types a character with at most Shift held is the program's: every shortcut
        // of the app holds Ctrl, so it is not matched against them, which took a good part
        // of the key's time.
        if (!(mods & ~Qt::ShiftModifier) && typesCharacter(*key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// xterm's keys for the scrollback: Shift with PageUp/PageDown, Home/End and Up/Down. A
// full-screen program has no scrollback; there they are the program's.
std::optional<int> TerminalWidget::scrollbackKeyOffset(int key, Qt::KeyboardModifiers modifiers) const
{
    if (modifiers != Qt::ShiftModifier || !session_ || session_->isAltScreen())
        return std::nullopt;
    const int page = std::max(1, session_->rows());
    switch (key) {
    case Qt::Key_PageUp: return scrollOffset_ + page;
    case Qt::Key_PageDown: return scrollOffset_ - page;
    case Qt::Key_Up: return scrollOffset_ + 1;
    case Qt::Key_Down: return scrollOffset_ - 1;
    case Qt::Key_Home: return session_->screen().scrollbackSize();
    case Qt::Key_End: return 0;
    default: return std::nullopt;
    }
}

void TerminalWidget::keyPressEvent(QKeyEvent* event)
{
    if (!session_) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (isModifierKey(key)) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_C || key == Qt::Key_V)) {
        if (key == Qt::Key_C) {
            // The key with nothing to copy is no faulty request, just nothing to do.
            if (!selectedText().isEmpty())
                copySelectionToClipboard();
        } else {
            pasteFromClipboard();
        }
        event->accept();
        return;
    }

    if (const std::optional<int> offset = scrollbackKeyOffset(key, mods)) {
        setScrollOffset(*offset);
        event->accept();
        return;
    }
    setScrollOffset(0);
    const TerminalModifiers vmods = modifiersFor(mods);

    if (const auto special = specialKey(key)) {
        if (*special == TerminalKey::Enter && mods == Qt::ShiftModifier) {
            // Only a program that enabled the keyboard protocol can tell Shift-Return apart;
            // every other program gets an ordinary Return.
            if (session_->keyboardFlags() == 0)
                session_->sendKey(TerminalKey::Enter);
            else
                session_->sendInput(QByteArrayView(kShiftReturnKeySequence, sizeof(kShiftReturnKeySequence) - 1));
        } else if (key == Qt::Key_Backtab) {
            session_->sendKey(TerminalKey::Tab, vmods | TerminalModifier::Shift);
        } else {
            session_->sendKey(*special, vmods);
        }
        event->accept();
        return;
    }

    if (mods & Qt::ControlModifier) {
        // text() holds a control character under Ctrl; the key code names the key.
        char32_t c = 0;
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            c = char32_t('a' + (key - Qt::Key_A));
        else if (key >= 0x20 && key < 0x7f)
            c = char32_t(key);
        if (c != 0) {
            session_->sendCharacter(c, vmods);
            event->accept();
            return;
        }
    }

    const QString text = event->text();
    if (text.isEmpty()) {
        event->ignore();
        return;
    }
    // Shift is already in the character; only Alt still matters.
    const TerminalModifiers textMods = (mods & Qt::AltModifier) ? TerminalModifiers(TerminalModifier::Alt) : TerminalModifiers();
    for (const char32_t c : text.toUcs4())
        session_->sendCharacter(c, textMods);
    event->accept();
}

void TerminalWidget::keyReleaseEvent(QKeyEvent* event)
{
    // The release of a key the program got ends here rather than going up through every
    // widget around the pane; a modifier's goes on, for the menu bar's Alt.
    if (session_ && !isModifierKey(event->key()))
        event->accept();
    else
        event->ignore();
}

void TerminalWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // What was being composed is not the program's, nor drawn once the input method is gone.
    clearPreedit();
    reportedCursorRectangle_.reset();
    update();
}

// ---- Input methods ----

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event)
{
    if (!session_) {
        event->ignore();
        return;
    }
    const QString& commit = event->commitString();
    const QString& preedit = event->preeditString();
    int preeditCursor = int(preedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = std::clamp(attribute.start, 0, int(preedit.size()));
    }
    if (!commit.isEmpty() || preedit != preedit_)
        session_->reportUserInput();
    if (!commit.isEmpty()) {
        setScrollOffset(0);
        // Text, as typed: an input method's controls would reach the program as sequences.
        for (const char32_t c : commit.toUcs4()) {
            if (c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0))
                session_->sendCharacter(c);
        }
    }
    if (preedit != preedit_ || preeditCursor != preeditCursor_) {
        preedit_ = preedit;
        preeditCursor_ = preeditCursor;
        update();
    }
    reportCursorMove();
    event->accept();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return bool(session_);
    case Qt::ImCursorRectangle:
        return cursorRectangle().toAlignedRect();
    case Qt::ImFont:
        return font_;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        // The screen is the program's: an input method gets no text to rewrite.
        return QString();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

namespace {

// The preedit's characters with the cells each takes, as the terminal would print them.
struct PreeditCluster {
    QString text;
    int start = 0; // in code units
    int cells = 1;
};

std::vector<PreeditCluster> preeditClusters(const QString& text)
{
    std::vector<PreeditCluster> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int from = 0;
    while (from < text.size()) {
        int to = int(finder.toNextBoundary());
        if (to <= from)
            to = int(text.size());
        const QString cluster = text.mid(from, to - from);
        const QList<uint> points = cluster.toUcs4();
        const int width = points.isEmpty() ? 1 : TerminalCharacterWidth::of(char32_t(points.front()));
        out.push_back({cluster, from, std::clamp(width, 1, 2)});
        from = to;
    }
    return out;
}

} // namespace

QRectF TerminalWidget::cursorRectangle() const
{
    const qreal cw = cellSize_.width();
    const qreal ch = cellSize_.height();
    if (!session_)
        return QRectF(kMargin, kMargin, cw, ch);
    const TerminalEmulator::Cursor cursor = session_->screen().cursor();
    int column = cursor.column;
    for (const PreeditCluster& cluster : preeditClusters(preedit_)) {
        if (cluster.start >= preeditCursor_)
            break;
        column += cluster.cells;
    }
    column = std::clamp(column, 0, std::max(0, session_->columns() - 1));
    const int row = std::clamp(cursor.row + scrollOffset_, 0, std::max(0, session_->rows() - 1));
    return QRectF(kMargin + column * cw, kMargin + row * ch, cw, ch);
}

void TerminalWidget::drawPreedit(QPainter& painter) const
{
    if (preedit_.isEmpty() || !session_ || scrollOffset_ != 0)
        return;
    const TerminalEmulator::Cursor cursor = session_->screen().cursor();
    const qreal cw = cellSize_.width();
    const qreal ch = cellSize_.height();
    const qreal y = kMargin + cursor.row * ch;
    const qreal right = kMargin + session_->columns() * cw;
    painter.save();
    painter.setClipRect(QRectF(kMargin, y, right - kMargin, ch), Qt::IntersectClip);
    int column = cursor.column;
    for (const PreeditCluster& cluster : preeditClusters(preedit_)) {
        const QRectF box(kMargin + column * cw, y, cw * cluster.cells, ch);
        if (box.left() >= right)
            break;
        painter.fillRect(box, defaultBackground());
        TerminalGlyphCache::drawUncached(painter, font_, cluster.text, box, ascent_, defaultForeground());
        painter.fillRect(QRectF(box.left(), y + ch - 1.5, box.width(), 1), defaultForeground());
        column += cluster.cells;
    }
    // The preedit's own cursor, a bar where the next composed character goes.
    if (hasFocus())
        painter.fillRect(QRectF(cursorRectangle().left(), y, 2, ch), defaultForeground());
    painter.restore();
}

void TerminalWidget::clearPreedit()
{
    if (preedit_.isEmpty() && preeditCursor_ == 0)
        return;
    preedit_.clear();
    preeditCursor_ = 0;
    update();
}

void TerminalWidget::reportCursorMove()
{
    if (!hasFocus())
        return;
    const QRect rectangle = cursorRectangle().toAlignedRect();
    if (reportedCursorRectangle_ == rectangle)
        return;
    reportedCursorRectangle_ = rectangle;
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

// ---- Selection ----

bool TerminalWidget::hasSelection() const { return anchor_ != head_; }

bool TerminalWidget::isSelected(int line, int column) const
{
    if (!hasSelection())
        return false;
    const GridPoint start = std::min(anchor_, head_);
    const GridPoint end = std::max(anchor_, head_);
    const GridPoint cell{line, column};
    return cell >= start && GridPoint{line, column + 1} <= end;
}

QString TerminalWidget::selectedText() const
{
    if (!hasSelection() || !session_)
        return QString();
    const TerminalEmulator& screen = session_->screen();
    const GridPoint start = std::min(anchor_, head_);
    const GridPoint end = std::max(anchor_, head_);
    const int columns = screen.columns();
    QString out;
    for (int l = start.line; l <= end.line; ++l) {
        const TerminalLine line = screen.line(l);
        const int from = l == start.line ? start.column : 0;
        const int to = l != end.line ? columns : end.column;
        QString text;
        qsizetype contentEnd = 0; // cells never written are padding when nothing follows them
        for (int c = from; c < to; ++c) {
            const TerminalCell cell = line.cell(c);
            if (cell.width == 0)
                continue;
            const QString t = line.cellText(c);
            if (t.isEmpty()) {
                text += QLatin1Char(' ');
            } else {
                text += t;
                contentEnd = text.size();
            }
        }
        text.truncate(contentEnd);
        out += text;
        // A soft wrap is no line break: a long command or URL copies as one line.
        if (l != end.line && !line.wrapped)
            out += QLatin1Char('\n');
    }
    return out;
}

bool TerminalWidget::isWordCharacter(char32_t codepoint)
{
    if (codepoint == 0)
        return false;
    if (codepoint < 0x80)
        return std::isalnum(int(codepoint)) || std::strchr("/.-_~:@?=&%+#", int(codepoint)) != nullptr;
    return QChar::isLetterOrNumber(codepoint);
}

TerminalWidget::GridRange TerminalWidget::wordAt(GridPoint cell) const
{
    const TerminalEmulator& screen = session_->screen();
    const int columns = screen.columns();
    const int oldest = -screen.scrollbackSize();
    // A word ends within a few screenfuls, whatever the program printed.
    const int reach = 4 * screen.rows();
    std::map<int, TerminalLine> lines;
    const auto lineOf = [&](int l) -> const TerminalLine& {
        auto at = lines.find(l);
        if (at == lines.end())
            at = lines.emplace(l, screen.line(l)).first;
        return at->second;
    };
    // The left half of a wide character stands for it.
    const auto leftHalf = [&](GridPoint p) {
        if (p.column > 0 && lineOf(p.line).cell(p.column).width == 0)
            --p.column;
        return p;
    };
    const auto spanOf = [&](GridPoint p) { return lineOf(p.line).cell(p.column).width == 2 ? 2 : 1; };
    const auto inWord = [&](GridPoint p) { return isWordCharacter(lineOf(p.line).cell(p.column).codepoint); };

    const GridPoint at = leftHalf(cell);
    if (!inWord(at))
        return {at, GridPoint{at.line, at.column + spanOf(at)}};
    GridPoint first = at;
    while (true) {
        GridPoint before = first;
        if (before.column > 0) {
            before = leftHalf(GridPoint{before.line, before.column - 1});
        } else if (before.line - 1 >= oldest && before.line - 1 >= at.line - reach && lineOf(before.line - 1).wrapped) {
            before = leftHalf(GridPoint{before.line - 1, columns - 1});
        } else {
            break;
        }
        if (!inWord(before))
            break;
        first = before;
    }
    GridPoint last = at;
    while (true) {
        GridPoint after{last.line, last.column + spanOf(last)};
        if (after.column >= columns) {
            if (!lineOf(last.line).wrapped || last.line + 1 >= screen.rows() || last.line + 1 > at.line + reach)
                break;
            after = GridPoint{last.line + 1, 0};
        }
        if (!inWord(after))
            break;
        last = after;
    }
    return {first, GridPoint{last.line, last.column + spanOf(last)}};
}

TerminalWidget::GridRange TerminalWidget::lineAt(int line) const
{
    const TerminalEmulator& screen = session_->screen();
    const int reach = 4 * screen.rows();
    int first = line;
    while (first - 1 >= -screen.scrollbackSize() && first - 1 >= line - reach && screen.line(first - 1).wrapped)
        --first;
    int last = line;
    while (last + 1 < screen.rows() && last + 1 <= line + reach && screen.line(last).wrapped)
        ++last;
    return {GridPoint{first, 0}, GridPoint{last, screen.columns()}};
}

void TerminalWidget::setSelection(GridPoint anchor, GridPoint head)
{
    const bool had = hasSelection();
    GridPoint start = std::min(anchor, head);
    GridPoint end = std::max(anchor, head);
    if (session_ && start != end) {
        // No half of a wide character is selected alone.
        const TerminalEmulator& screen = session_->screen();
        if (start.column > 0 && screen.line(start.line).cell(start.column).width == 0)
            --start.column;
        if (end.column < screen.columns() && screen.line(end.line).cell(end.column).width == 0)
            ++end.column;
    }
    anchor_ = start;
    head_ = end;
    selectionLines_ = selectedLineTexts();
    selectionScrolledOff_ = session_ ? session_->screen().linesScrolledOff() : 0;
    update();
    selectionChanged(had);
}

void TerminalWidget::clearSelection()
{
    const bool had = hasSelection();
    anchor_ = head_ = GridPoint{};
    selectionLines_.clear();
    selecting_ = false;
    update();
    selectionChanged(had);
}

QStringList TerminalWidget::selectedLineTexts() const
{
    QStringList texts;
    if (!hasSelection() || !session_)
        return texts;
    const GridPoint start = std::min(anchor_, head_);
    const GridPoint end = std::max(anchor_, head_);
    for (int l = start.line; l <= end.line; ++l)
        texts << session_->screen().line(l).text();
    return texts;
}

void TerminalWidget::followOrDropSelection()
{
    const TerminalEmulator& screen = session_->screen();
    const quint64 scrolled = screen.linesScrolledOff() - selectionScrolledOff_;
    selectionScrolledOff_ = screen.linesScrolledOff();
    if (scrolled > quint64(screen.rows() + screen.scrollbackSize())) {
        clearSelection();
        return;
    }
    const int shift = int(scrolled);
    anchor_.line -= shift;
    head_.line -= shift;
    // A drag under way goes on from the text it started on.
    pressPoint_.line -= shift;
    pressRange_.start.line -= shift;
    pressRange_.end.line -= shift;
    const GridPoint start = std::min(anchor_, head_);
    const GridPoint end = std::max(anchor_, head_);
    if (start.line < -screen.scrollbackSize()) {
        clearSelection();
        return;
    }
    // Lines already in the scrollback before never change; the others may have.
    for (int l = std::max(start.line, -shift); l <= end.line; ++l) {
        if (screen.line(l).text() != selectionLines_.value(l - start.line)) {
            clearSelection();
            return;
        }
    }
    if (shift > 0)
        update();
}

void TerminalWidget::selectionChanged(bool hadSelection)
{
    const bool has = hasSelection();
    if (session_ && (has || hadSelection))
        session_->reportSelectionChanged(has);
}

void TerminalWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        setFocus(Qt::MouseFocusReason);
        pastePrimarySelection();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A press soon after a double click, on its line, is a triple click.
    const bool triple = tripleClickTimer_->isActive() && cellPointAt(event->position()).line == doubleClickLine_;
    tripleClickTimer_->stop();
    beginSelection(event->position(), triple ? SelectionUnit::Line : SelectionUnit::Cell);
    event->accept();
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    doubleClickLine_ = cellPointAt(event->position()).line;
    tripleClickTimer_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    beginSelection(event->position(), SelectionUnit::Word);
    event->accept();
}

void TerminalWidget::beginSelection(QPointF position, SelectionUnit unit)
{
    selecting_ = true;
    selectionUnit_ = unit;
    pressPoint_ = gridPointAt(position);
    if (!session_) {
        pressRange_ = {pressPoint_, pressPoint_};
        return;
    }
    const GridPoint cell = cellPointAt(position);
    switch (unit) {
    case SelectionUnit::Cell: {
        pressRange_ = {pressPoint_, pressPoint_};
        // A drag that starts on either half of a wide character takes all of it.
        const TerminalLine line = session_->screen().line(cell.line);
        const TerminalCell pressed = line.cell(cell.column);
        if (pressed.width == 2)
            pressRange_ = {cell, GridPoint{cell.line, cell.column + 2}};
        else if (pressed.width == 0 && cell.column > 0)
            pressRange_ = {GridPoint{cell.line, cell.column - 1}, GridPoint{cell.line, cell.column + 1}};
        setSelection(pressPoint_, pressPoint_);
        return;
    }
    case SelectionUnit::Word: pressRange_ = wordAt(cell); break;
    case SelectionUnit::Line: pressRange_ = lineAt(cell.line); break;
    }
    setSelection(pressRange_.start, pressRange_.end);
}

void TerminalWidget::extendSelection(QPointF position)
{
    GridRange target;
    switch (selectionUnit_) {
    case SelectionUnit::Cell: {
        const GridPoint p = gridPointAt(position);
        if (p == pressPoint_) {
            if (head_ != anchor_)
                setSelection(p, p);
            return;
        }
        target = {p, p};
        break;
    }
    case SelectionUnit::Word: target = session_ ? wordAt(cellPointAt(position)) : pressRange_; break;
    case SelectionUnit::Line: target = session_ ? lineAt(cellPointAt(position).line) : pressRange_; break;
    }
    const GridPoint start = std::min(pressRange_.start, target.start);
    const GridPoint end = std::max(pressRange_.end, target.end);
    if (start != anchor_ || end != head_)
        setSelection(start, end);
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Dragging past the top edge reaches further into the scrollback.
    if (event->position().y() < 0)
        setScrollOffset(scrollOffset_ + 1);
    else if (event->position().y() > height())
        setScrollOffset(scrollOffset_ - 1);
    extendSelection(event->position());
    event->accept();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    extendSelection(event->position());
    // X11's way: what was selected is there for a middle click, here or elsewhere.
    if (const QString text = selectedText(); !text.isEmpty())
        primarySelection().setText(text);
    event->accept();
}

// ---- Wheel ----

void TerminalWidget::wheelEvent(QWheelEvent* event)
{
    if (!session_) {
        event->ignore();
        return;
    }
    qreal notches = event->angleDelta().y() / 120.0;
    if (notches == 0 && !event->pixelDelta().isNull())
        notches = event->pixelDelta().y() / cellSize_.height() / kLinesPerNotch;
    wheelRemainder_ += notches;
    const int steps = int(wheelRemainder_); // toward zero; the rest waits for the next event
    wheelRemainder_ -= steps;
    event->accept();
    if (steps == 0)
        return;

    if (session_->isAltScreen() && session_->mouseMode() != TerminalEmulator::MouseMode::None) {
        const QPoint cell = cellAt(event->position());
        const TerminalModifiers mods = modifiersFor(event->modifiers());
        for (int i = 0; i < std::abs(steps); ++i)
            session_->sendWheel(cell.y(), cell.x(), steps > 0, mods);
        return;
    }
    if (!session_->isAltScreen())
        setScrollOffset(scrollOffset_ + steps * kLinesPerNotch);
}

// ---- Clipboard ----

bool TerminalWidget::copySelectionToClipboard()
{
    const QString text = selectedText();
    const SpanAttributes context = session_ ? session_->telemetryContext() : SpanAttributes();
    if (text.isEmpty()) {
        InvariantReporter::shared().violated(copyRequiresSelection(), context);
        return false;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    clearSelection();
    SpanAttributes attributes = context;
    attributes.insert(QStringLiteral("source"), QStringLiteral("context_menu"));
    attributes.insert(QStringLiteral("chars"), graphemeCount(text));
    TracingService::shared().record(QStringLiteral("terminal.clipboard.copied"), attributes);
    return true;
}

void TerminalWidget::setPrimarySelection(PrimarySelection* selection)
{
    primarySelection_ = selection;
}

PrimarySelection& TerminalWidget::primarySelection() const
{
    return primarySelection_ ? *primarySelection_ : PrimarySelection::system();
}

bool TerminalWidget::pastePrimarySelection()
{
    if (!session_)
        return false;
    const QString text = primarySelection().text();
    if (text.isEmpty())
        return false;
    setScrollOffset(0);
    session_->paste(text);
    session_->reportUserInput();
    return true;
}

bool TerminalWidget::pasteFromClipboard()
{
    if (!session_)
        return false;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty())
        return false;
    setScrollOffset(0);
    session_->paste(text);
    session_->reportUserInput();
    SpanAttributes attributes = session_->telemetryContext();
    attributes.insert(QStringLiteral("source"), QStringLiteral("context_menu"));
    attributes.insert(QStringLiteral("chars"), graphemeCount(text));
    TracingService::shared().record(QStringLiteral("terminal.clipboard.pasted"), attributes);
    return true;
}

} // namespace zenquil
