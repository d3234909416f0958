#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace zenquil {

// Where the application's windows open: every sheet, dialog and auxiliary window centred over
// the window it belongs to (its parent's window, else the main window), wholly inside the
// available area of the screen it lands on, frame and all. Installed on the application, it
// places each such window as it is shown. A window shown again keeps where it was while that
// place is still on a screen.
//
// A window stays centred while its content resizes it, until someone else (the user, the
// window manager) moves or resizes it. On X11 a resize sent before the server answered a move
// goes out with the old position that Qt's window still holds, and a report from before a
// request can come after it: that put sheets at the screen's corner with their title bars
// above it. So while a place is awaited, a report of another one is put right, by sending the
// whole geometry again (a few times at most). GUI thread only.
class WindowPlacement final : public QObject {
    Q_OBJECT
public:
    using MainWindow = std::function<QWidget*()>;

    // The window the parentless ones centre over; none centres them on the screen.
    explicit WindowPlacement(MainWindow mainWindow = {}, QObject* parent = nullptr);
    ~WindowPlacement() override;

    // Watches the application's windows from now on.
    void install();

    // A frame of that size centred over the anchor, then moved inside the area; a frame larger
    // than the area keeps its top-left corner in it.
    static QRect centredFrame(const QSize& frame, const QRect& anchor, const QRect& area);
    // Whether the frame lies wholly inside the available area of one screen.
    static bool isOnScreen(const QRect& frame);
    // Places a window now, centred over `anchor` (its parent's window when null, else the
    // screen), shrinking it where its frame would not fit the screen.
    static void place(QWidget* window, QWidget* anchor = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* anchorFor(QWidget* window) const;
    void opened(QWidget* window);
    void placeAgain(QWidget* window, bool force);
    void moved(QWidget* window, bool resized, bool fromWindowSystem);

    MainWindow mainWindow_;
    bool installed_ = false;
    bool placing_ = false;
};

} // namespace zenquil
