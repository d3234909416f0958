/*
 * Sends input-method events to a terminal widget and checks what reaches the program, what the
 * widget keeps and draws as preedit, and which cursor rectangle it reports. The fixture's
 * callbacks on the session gather the outgoing bytes in `sent` and count user input, while
 * compose() delivers one event at a time, so a test can check straight after it. The widget is a
 * child of a host window that must be destroyed before the controller.
 */
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/TerminalWidget.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace zenquil;

namespace {

constexpr int kImeWaitMs = 10000;

class TerminalInputMethodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<TerminalController>();
        session = controller->session();
        controller->setPendingShell("/bin/cat");
        // The view does not own its bytes, so they are copied. Input adds up over several events
        // until a test clears it.
        session->onProgramInput = [this](QByteArrayView bytes) { sent += bytes.toByteArray(); };
        session->onUserInput = [this] { ++userInputs; };
        // The host owns the view and the line edit as their parent; `widget` and `other` are plain
        // pointers that dangle once it is reset.
        host = std::make_unique<QWidget>();
        widget = new TerminalWidget(controller.get(), host.get());
        // Gives the focus somewhere to go when a test takes it from the view.
        other = new QLineEdit(host.get());
        other->move(0, 400);
        const QSizeF cell = widget->cellSize();
        widget->resize(int(40 * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                       int(4 * cell.height()) + 2 * TerminalWidget::kMargin + 1);
        host->resize(widget->width(), 440);
        host->show();
        widget->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The program is ended while the session and the objects its callbacks write to still
        // exist.
        if (session->isProcessRunning()) {
            session->terminate();
            EXPECT_TRUE(zenquil::testing::waitForCondition([&] {
                return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited;
            }, kImeWaitMs));
        }
        // Takes the widget along, which was built on a pointer to the controller, so this comes
        // before the controller's reset. It also leaves `session` as the last pointer in use.
        host.reset();
        controller.reset();
    }

    // An input method's event: the text being composed with its own cursor, and what it commits.
    void compose(const QString& preedit, const QString& commit = {}, std::optional<int> preeditCursor = {})
    {
        QList<QInputMethodEvent::Attribute> attributes;
        // Qt reads the attribute's start as the cursor's position in the preedit and a length
        // other than 0 as a visible cursor. Without a position the attribute is left out
        // altogether.
        if (preeditCursor)
            attributes.append({QInputMethodEvent::Cursor, *preeditCursor, 1});
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isEmpty())
            event.setCommitString(commit);
        // sendEvent() returns after the event is handled and does not take ownership, so an event
        // on the stack will do.
        QApplication::sendEvent(widget, &event);
    }
    QRect cellRect(int row, int column) const
    {
        const QSizeF cell = widget->cellSize();
        return QRectF(TerminalWidget::kMargin + column * cell.width(), TerminalWidget::kMargin + row * cell.height(),
                      cell.width(), cell.height())
            .toAlignedRect();
    }
    // Whether any pixel of the first row's cells from a column on differs from the background.
    bool rowInkFrom(int column)
    {
        const QImage image = widget->grab().toImage();
        const QRect from = cellRect(0, column);
        const QColor background = TerminalWidget::defaultBackground();
        // QRect's bottom() is the last row inside it, so these bounds skip the first and last
        // pixel rows of the cells.
        for (int y = from.top() + 1; y < from.bottom(); ++y)
            for (int x = from.left() + 1; x < image.width() - TerminalWidget::kMargin; ++x)
                if (image.pixelColor(x, y).rgb() != background.rgb())
                    return true;
        return false;
    }

    std::unique_ptr<TerminalController> controller;
    TerminalSession* session = nullptr;
    std::unique_ptr<QWidget> host;
    TerminalWidget* widget = nullptr;
    QLineEdit* other = nullptr;
    QByteArray sent;
    int userInputs = 0;
};

} // namespace

TEST_F(TerminalInputMethodTest, CommittedTextIsTypedAndThePreeditNeverSent)
{
    struct Step {
        QString preedit;
        QString commit;
    };
    // `bytes` is what all the steps together must send, and `preeditAfter` what is still being
    // composed after the last one.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QByteArray bytes;
        QString preeditAfter;
    };
    // In the last case the escape, the line feed, the delete and U+009B (bytes c2 9b) drop out,
    // while the printable rest of the sequence, "[31m", is sent as ordinary text.
    const std::vector<Case> cases = {
        {"a dead key's composed letter", {{QString::fromUtf8("´"), {}}, {{}, QString::fromUtf8("é")}}, "\xc3\xa9", {}},
        {"preedit replaced", {{"k", {}}, {QString::fromUtf8("か"), {}}}, "", QString::fromUtf8("か")},
        {"preedit cleared without a commit", {{"ni", {}}, {{}, {}}}, "", {}},
        {"commit ends the preedit", {{QString::fromUtf8("にほん"), {}}, {{}, QString::fromUtf8("日本")}},
         "\xe6\x97\xa5\xe6\x9c\xac", {}},
        {"commit with a preedit pending", {{"a", {}}, {"y", "x"}}, "x", "y"},
        {"controls in a commit are not sent", {{{}, QString::fromUtf8("a\x1b[31mb\n\x7f\xc2\x9b")}}, "a[31mb", {}},
    };
    for (const Case& c : cases) {
        // Ends a preedit the case before may have left, such as "y", and does so before the
        // records are cleared so that this event is not counted.
        compose({});
        sent.clear();
        userInputs = 0;
        for (const Step& step : c.steps)
            compose(step.preedit, step.commit);
        EXPECT_EQ(sent, c.bytes) << c.name;
        EXPECT_EQ(widget->preeditText(), c.preeditAfter) << c.name;
        EXPECT_GE(userInputs, 1) << c.name << ": composing counts as the user's input";
    }
}

TEST_F(TerminalInputMethodTest, TheViewTakesInputMethodsAndReportsTheCursorCell)
{
    EXPECT_TRUE(widget->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());

    // Two letters on the second row leave the cursor at row 1, column 2, the base for the columns
    // expected below.
    session->feed("abc\r\nde");
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), cellRect(1, 2));
    // The candidate window follows the preedit's own cursor: two wide characters, then one.
    compose(QString::fromUtf8("日本"));
    // With no cursor given, the rectangle follows the end of the preedit: column 2 plus two
    // characters of two cells each is 6.
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), cellRect(1, 6));
    compose(QString::fromUtf8("日本"), {}, 1);
    // Position 1 lies after the first wide character, so 2 + 2 gives column 4.
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), cellRect(1, 4));
    compose({});
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), cellRect(1, 2));
}

TEST_F(TerminalInputMethodTest, ThePreeditIsDrawnAtTheCursorUntilFocusGoes)
{
    // Starts at column 1 because the cursor itself stands in column 0.
    ASSERT_FALSE(rowInkFrom(1)) << "an empty screen";
    compose("xy");
    EXPECT_TRUE(rowInkFrom(0)) << "the preedit is drawn where the cursor is";
    EXPECT_EQ(sent, "");

    // Focus leaves mid-preedit: it is neither sent nor drawn any more.
    other->setFocus();
    QCoreApplication::processEvents();
    // The checks that follow mean nothing unless the focus has really moved.
    ASSERT_FALSE(widget->hasFocus());
    EXPECT_TRUE(widget->preeditText().isEmpty());
    EXPECT_FALSE(rowInkFrom(1));
    EXPECT_EQ(sent, "");
}
