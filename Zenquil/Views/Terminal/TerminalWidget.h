#pragma once

#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalPalette.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/TerminalGlyphCache.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRawFont>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>


#include <array>
#include <chrono>
#include <optional>
#include <vector>

class QTimer;

namespace zenquil {

class PrimarySelection;

// The pane's terminal on screen: paints the controller's headless session (screen and
// scrollback), gives it the widget's size in cells, and forwards keys, pastes and wheel
// steps to the program. The mouse selects text: a drag selects cells, a double click a word
// (a path or a URL is one word), a triple click a line across its soft wraps, and a drag
// after them goes on by words or lines. It never reaches the program, except wheel steps
// while a full-screen program asked for mouse reports. A finished selection becomes the
// PRIMARY selection, and a middle click pastes it. GUI thread only.
class TerminalWidget : public QWidget, private TerminalOutputScheduler::View {
    Q_OBJECT
public:
    // Padding around the cell grid, in pixels.
    static constexpr int kMargin = 4;
    static constexpr int kFontPixelSize = 13;
    // Scrollback lines per wheel notch.
    static constexpr int kLinesPerNotch = 3;

    // A position between cells: a line (0 is the top screen row, negative lines are the
    // scrollback) and a column boundary (0 ... columns).
    struct GridPoint {
        int line = 0;
        int column = 0;
        auto operator<=>(const GridPoint&) const = default;
    };

    explicit TerminalWidget(TerminalController* controller, QWidget* parent = nullptr);
    ~TerminalWidget() override;

    TerminalController* controller() const { return controller_; }
    QSizeF cellSize() const { return cellSize_; }

    static QColor defaultForeground();
    static QColor defaultBackground();
    static QColor selectionBackground();
    // What the widget draws with, and what the program learns from colour queries.
    static TerminalPalette terminalPalette();

    // How many lines the view is scrolled back into the scrollback; 0 follows the screen.
    int scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(int lines);

    // Selection, between two grid points. A wide character cut by either end is taken whole.
    bool hasSelection() const;
    // Rows joined by line breaks, but for a row that wrapped into the next one.
    QString selectedText() const;
    // What a double click selects: a run of letters, digits and "/.-_~:@?=&%+#", across soft
    // wraps; a cell of anything else alone.
    static bool isWordCharacter(char32_t codepoint);
    void setSelection(GridPoint anchor, GridPoint head);
    void clearSelection();

    // The context menu's operations: true when something was copied or pasted.
    bool copySelectionToClipboard();
    bool pasteFromClipboard();
    // Where selections go and middle clicks paste from; PrimarySelection::system() unless
    // given another (not owned).
    void setPrimarySelection(PrimarySelection* selection);
    // Pastes the PRIMARY selection as a middle click does; false when it is empty.
    bool pastePrimarySelection();

    // Whether the widget drew less than a frame ago or has rows waiting to be drawn: a change
    // now waits for the next frame.
    bool isInFrameInterval() const;

    // The cell row and column a widget position falls on, clamped to the screen.
    QPoint cellAt(QPointF position) const;

    // The terminal key for a Qt key without text of its own (Return, arrows, F1...); none
    // for keys that type characters.
    static std::optional<TerminalKey> specialKey(int qtKey);
    static TerminalModifiers modifiersFor(Qt::KeyboardModifiers modifiers);

    // Where cells that are not one glyph of the terminal's font are drawn from.
    const TerminalGlyphCache& glyphCache() const { return glyphCache_; }

    // What an input method is composing: drawn at the cursor, never sent to the program.
    const QString& preeditText() const { return preedit_; }
    // Where the candidate window of an input method goes: the cursor's cell, after the preedit.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void onContentChanged();
    // Output's drawing: at most one frame per screen refresh, except the echo of a key.
    void scheduleRepaint(const QRegion& dirty, bool now);
    // The scheduler's view of the widget: the rows waiting, drawn a part at a time.
    int waitingRows() const override;
    int drawRows(int rows, bool echo) override;
    bool hasUserFocus() const override;
    std::chrono::nanoseconds frameInterval() const override;
    // The widget's pixels for a screen row, the margins with the first and last.
    QRect rowBand(int row) const;
    // The part of a row's pixels `band` that shows columns [from, to).
    QRect cellsBand(const QRect& band, int from, int to) const;
    std::vector<int> pendingRows() const;
    void applySize();
    // Where a scrollback key moves the view (clamped by setScrollOffset); none for other keys.
    std::optional<int> scrollbackKeyOffset(int key, Qt::KeyboardModifiers modifiers) const;
    // Reports a key, once however many events it arrives as, as the user's input.
    void countUserKey(const QKeyEvent& key);
    GridPoint gridPointAt(QPointF position) const;
    // The cell under a position: its line and column.
    GridPoint cellPointAt(QPointF position) const;
    enum class SelectionUnit { Cell, Word, Line };
    struct GridRange {
        GridPoint start;
        GridPoint end;
    };
    GridRange wordAt(GridPoint cell) const;
    GridRange lineAt(int line) const;
    // Starts a selection of a unit at a press, and extends it to where the pointer is.
    void beginSelection(QPointF position, SelectionUnit unit);
    void extendSelection(QPointF position);
    bool isSelected(int line, int column) const;
    void selectionChanged(bool hadSelection);
    // Keeps the selection on its text as lines scroll into the scrollback, and drops it once
    // the text under it is not what was selected.
    void followOrDropSelection();
    QStringList selectedLineTexts() const;
    QFont fontFor(bool bold, bool italic) const;
    void prepareFonts();
    // The glyph of a codepoint in a font variant (bold 1, italic 2); 0 when it has none.
    quint32 glyphFor(int fontIndex, char32_t codepoint) const;
    static quint32 glyphOf(const QRawFont& raw, char32_t codepoint);
    PrimarySelection& primarySelection() const;
    // The cell rectangle of the cursor, or where the preedit's own cursor stands in it.
    QRectF cursorRectangle() const;
    void drawPreedit(QPainter& painter) const;
    void clearPreedit();
    // Tells the input method when the cursor moved, so its window follows.
    void reportCursorMove();

    QPointer<TerminalController> controller_;
    QPointer<TerminalSession> session_;
    PrimarySelection* primarySelection_ = nullptr;
    QFont font_;
    static constexpr int kFontVariants = 4;
    struct FontVariant {
        QFont font;
        QRawFont raw;
        std::array<quint32, 128> ascii{}; // printable ASCII looked up once
    };
    std::array<FontVariant, kFontVariants> fonts_;
    TerminalGlyphCache glyphCache_;
    QSizeF cellSize_;
    qreal ascent_ = 0;
    bool startRequested_ = false;
    // Set while the widget takes a new size: see applySize.
    bool resizing_ = false;
    int scrollOffset_ = 0;
    int lastScrollbackSize_ = 0;
    // The cursor's row as of the last change drawn: where the text being composed was drawn.
    int cursorRowAtLastChange_ = 0;
    qreal wheelRemainder_ = 0;
    QRegion pendingRepaint_;
    // Where the next part of a frame drawn in parts begins.
    int nextRow_ = 0;

    GridPoint anchor_;
    GridPoint head_;
    bool selecting_ = false;
    // The unit being selected and what the press took: the boundary it fell on, and the range
    // every extension keeps (a wide character, a word or a line).
    SelectionUnit selectionUnit_ = SelectionUnit::Cell;
    GridPoint pressPoint_;
    GridRange pressRange_;
    // Runs for the double-click interval after a double click: a press then is a triple click.
    QTimer* tripleClickTimer_ = nullptr;
    int doubleClickLine_ = 0;
    // The selected lines' text when selected, and the scroll count it belongs to.
    QStringList selectionLines_;
    quint64 selectionScrolledOff_ = 0;
    struct KeySignature {
        quint64 timestamp = 0;
        int key = 0;
        int modifiers = 0;
        bool operator==(const KeySignature&) const = default;
    };
    // The key last reported as user input.
    std::optional<KeySignature> lastCountedKey_;
    QString preedit_;
    // The preedit's own cursor, in code units of preedit_.
    int preeditCursor_ = 0;
    std::optional<QRect> reportedCursorRectangle_;
};

} // namespace zenquil
