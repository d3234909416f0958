// Key press to the first drawing in the window, on a private Xvfb: the real app (xcb, private
// HOME and XDG folders) with one shell pane running `cat`, beside a bare Qt widget that
// repaints the one cell each key press fills and xterm running `cat`, in one run. Keys are
// sent with XTest; the drawing is seen as the window's first Damage report after the press.
// Medians of ZENQUIL_BENCH_PRESSES (60) presses each, after a few unmeasured ones; and the
// CPU time each client and the X server spent per press meanwhile, with the times the
// client's threads woke. Skips, saying why, without Xvfb or the X libraries; fails without
// xterm.
//
// Beside flooding panes: one tab of nine shell panes, the first running `cat`, the other
// eight printing as fast as they can once told to: coloured ASCII lines (`yes`), or lines of
// CJK, Hangul and emoji (a file `cat` over and over), whose frames cost the most to draw.
// The same echo is measured in the first pane while the others are quiet and then while they
// flood, in one run; here the drawing is the first Damage report over the echo's row, which
// the quiet presses show.
//
// The redraw storm: every cell of a 200x50 screen gets its own 256-colour foreground and
// background, and the whole screen is written again and again (`cat` of a file of such
// screens, over and over), in xterm (as it comes) and then in the app's pane on the same
// Xvfb, in one run. Frames shown per second are counted from the window's Damage: the area
// drawn over the text's rectangle in each second, as whole screens; with the CPU per second
// of each client and of the X server meanwhile.
//
// The same program, started with --bare-client, is the bare widget.

#include "AppBenchHome.h"
#include "BenchProbeSupport.h"
#include "TerminalHostileStreams.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <optional>
#include <poll.h>
#include <vector>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#define ZENQUIL_HAVE_XLIB 1
#endif

namespace {

using namespace zenquil;

// The bare client: a widget that puts each key typed in the next cell of a grid and repaints
// that one cell, as a terminal's echo does; the least a Qt widget can do for a key.
class BareWidget : public QWidget {
public:
    BareWidget()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString text = event->text();
        if (text.isEmpty())
            return;
        const QSize cell = cellSize();
        const int columns = std::max(1, width() / cell.width());
        const int rows = std::max(1, height() / cell.height());
        const int at = typed_.size() % (columns * rows);
        if (at == 0)
            typed_.clear();
        typed_ += text.front();
        update(QRect((at % columns) * cell.width(), (at / columns) * cell.height(), cell.width(), cell.height()));
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        painter.setPen(Qt::white);
        const QSize cell = cellSize();
        const int columns = std::max(1, width() / cell.width());
        const int ascent = fontMetrics().ascent();
        for (qsizetype i = 0; i < typed_.size(); ++i) {
            const QRect box(int(i % columns) * cell.width(), int(i / columns) * cell.height(), cell.width(),
                            cell.height());
            if (event->rect().intersects(box))
                painter.drawText(box.left(), box.top() + ascent, QString(typed_.at(i)));
        }
    }

private:
    QSize cellSize() const
    {
        const QFontMetrics metrics = fontMetrics();
        return QSize(std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height()));
    }

    QString typed_;
};

int runBareClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWidget widget;
    widget.resize(640, 400);
    widget.show();
    return app.exec();
}

#ifdef ZENQUIL_HAVE_XLIB

// The few X calls needed, loaded at run time so that building needs no extension headers.
struct X {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XQueryTree) queryTree = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XSetInputFocus) setInputFocus = nullptr;
    decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&XResizeWindow) resizeWindow = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    int (*fakeKey)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    Bool (*damageQuery)(Display*, int*, int*) = nullptr;
    XID (*damageCreate)(Display*, Drawable, int) = nullptr;
    void (*damageDestroy)(Display*, XID) = nullptr;
    void (*damageSubtract)(Display*, XID, XID, XID) = nullptr;
    XID (*createRegion)(Display*, XRectangle*, int) = nullptr;
    void (*destroyRegion)(Display*, XID) = nullptr;
    XRectangle* (*fetchRegion)(Display*, XID, int*) = nullptr;

    QString load()
    {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        void* tst = ::dlopen("libXtst.so.6", RTLD_NOW);
        void* damage = ::dlopen("libXdamage.so.1", RTLD_NOW);
        void* fixes = ::dlopen("libXfixes.so.3", RTLD_NOW);
        if (!x11 || !tst || !damage || !fixes)
            return "libX11, libXtst, libXdamage or libXfixes is missing";
        auto get = [](void* lib, const char* name, auto& target) {
            target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(::dlsym(lib, name));
            return target != nullptr;
        };
        const bool ok = get(x11, "XOpenDisplay", openDisplay) && get(x11, "XCloseDisplay", closeDisplay) &&
                        get(x11, "XQueryTree", queryTree) && get(x11, "XFree", free) &&
                        get(x11, "XGetWindowAttributes", getWindowAttributes) &&
                        get(x11, "XGetWindowProperty", getWindowProperty) && get(x11, "XInternAtom", internAtom) &&
                        get(x11, "XSetInputFocus", setInputFocus) && get(x11, "XKeysymToKeycode", keysymToKeycode) &&
                        get(x11, "XFlush", flush) && get(x11, "XSync", sync) && get(x11, "XPending", pending) &&
                        get(x11, "XNextEvent", nextEvent) && get(tst, "XTestFakeKeyEvent", fakeKey) &&
                        get(tst, "XTestFakeButtonEvent", fakeButton) && get(tst, "XTestFakeMotionEvent", fakeMotion) &&
                        get(damage, "XDamageQueryExtension", damageQuery) && get(damage, "XDamageCreate", damageCreate) &&
                        get(damage, "XDamageDestroy", damageDestroy) &&
                        get(damage, "XDamageSubtract", damageSubtract) &&
                        get(fixes, "XFixesCreateRegion", createRegion) &&
                        get(fixes, "XFixesDestroyRegion", destroyRegion) &&
                        get(fixes, "XFixesFetchRegion", fetchRegion) && get(x11, "XResizeWindow", resizeWindow);
        return ok ? QString() : "an X function is missing";
    }
};

// XDamageNotifyEvent as Xdamage.h lays it out; the header is not needed to build.
struct DamageNotify {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Drawable drawable;
    XID damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};

struct Xvfb {
    QProcess process;
    QString display;
    QString size = "1600x1000x24";

    QString start()
    {
        for (int n = 90; n < 110; ++n) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QString(":%1").arg(n);
            process.start("Xvfb", {display, "-screen", "0", size, "-nolisten", "tcp"});
            if (!process.waitForStarted(5000))
                return "Xvfb could not be started (install the xvfb package)";
            for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
                if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                    return {};
                QThread::msleep(50);
            }
            process.kill();
            process.waitForFinished(2000);
        }
        return "no X server could be started";
    }
    ~Xvfb()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
};

class Probe {
public:
    Probe(X& x, Display* display)
        : x_(x)
        , display_(display)
    {
        x_.damageQuery(display_, &damageEvent_, &damageError_);
        pidAtom_ = x_.internAtom(display_, "_NET_WM_PID", False);
    }

    // The largest viewable top-level window of the process.
    std::optional<Window> findWindow(qint64 pid)
    {
        Window root = DefaultRootWindow(display_);
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> best;
        long bestArea = 0;
        if (!x_.queryTree(display_, root, &root, &parent, &children, &count))
            return std::nullopt;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!x_.getWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (x_.getWindowProperty(display_, children[i], pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                     &after, &data) == Success && data && items == 1) {
                const long windowPid = long(*reinterpret_cast<unsigned long*>(data));
                const long area = long(attributes.width) * attributes.height;
                if (windowPid == pid && area > bestArea) {
                    best = children[i];
                    bestArea = area;
                    width_ = attributes.width;
                    height_ = attributes.height;
                    left_ = attributes.x;
                    top_ = attributes.y;
                }
            }
            if (data)
                x_.free(data);
        }
        if (children)
            x_.free(children);
        return best;
    }

    // Focus, and a click where the content is (the terminal, for the app), then quiet.
    void focus(Window window, double clickX, double clickY)
    {
        x_.setInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        x_.fakeMotion(display_, 0, left_ + int(width_ * clickX), top_ + int(height_ * clickY), 0);
        x_.fakeButton(display_, 1, True, 0);
        x_.fakeButton(display_, 1, False, 0);
        x_.sync(display_, False);
        damage_ = x_.damageCreate(display_, window, 0 /* raw rectangles */);
        x_.sync(display_, False);
        drainFor(500);
    }

    // Milliseconds from the press to the first drawing over `over` (anywhere without it);
    // nothing when none came within a second. `drawn` gets where that drawing was.
    std::optional<double> press(KeySym key, const std::optional<QRect>& over = {}, QRect* drawn = nullptr)
    {
        const unsigned code = x_.keysymToKeycode(display_, key);
        drainFor(0);
        QElapsedTimer clock;
        clock.start();
        x_.fakeKey(display_, code, True, 0);
        x_.flush(display_);
        std::optional<double> result;
        while (!result && clock.elapsed() < 1000) {
            if (!waitForEvent(1000 - int(clock.elapsed())))
                break;
            while (x_.pending(display_) > 0) {
                XEvent event;
                x_.nextEvent(display_, &event);
                if (event.type != damageEvent_ || result)
                    continue;
                const QRect area = areaOf(event);
                if (over && !over->intersects(area))
                    continue;
                result = double(clock.nsecsElapsed()) / 1e6;
                if (drawn)
                    *drawn = area;
            }
        }
        x_.fakeKey(display_, code, False, 0);
        x_.flush(display_);
        drainFor(40);
        return result;
    }

    // Waits for `ms`; the drawings meanwhile outside `outside`.
    int drawingsFor(int ms, const QRect& outside)
    {
        drawingsOutside_ = 0;
        outside_ = outside;
        drainFor(ms);
        outside_.reset();
        return drawingsOutside_;
    }

    QSize windowSize() const { return QSize(width_, height_); }

    // The storm's count: damage reported once it is non-empty, taken whole each time, so
    // however many rectangles a client draws the probe makes one round trip per wakeup. The
    // pixels drawn are summed per tile of the window, overlaps within one take counted once.
    static constexpr int kTile = 8;
    struct Drawn {
        int columns = 0;
        std::vector<double> tiles;
        int takes = 0;

        void add(const QRect& r)
        {
            const int rows = int(tiles.size()) / std::max(columns, 1);
            for (int ty = std::max(r.top() / kTile, 0); ty <= std::min(r.bottom() / kTile, rows - 1); ++ty) {
                for (int tx = std::max(r.left() / kTile, 0); tx <= std::min(r.right() / kTile, columns - 1); ++tx) {
                    const QRect part = r.intersected(QRect(tx * kTile, ty * kTile, kTile, kTile));
                    tiles[size_t(ty * columns + tx)] += double(part.width()) * part.height();
                }
            }
        }
        // The often drawn part, at least half as often as the most drawn tile: the storm's
        // text, not the window's other parts drawn now and then.
        QRect stormed() const
        {
            const double most = tiles.empty() ? 0 : *std::max_element(tiles.begin(), tiles.end());
            QRect out;
            for (size_t i = 0; i < tiles.size() && most > 0; ++i) {
                if (tiles[i] >= most / 2)
                    out |= QRect(int(i) % columns * kTile, int(i) / columns * kTile, kTile, kTile);
            }
            return out;
        }
        // Pixels drawn within `area`, which is whole tiles.
        double pixelsIn(const QRect& area) const
        {
            double sum = 0;
            for (size_t i = 0; i < tiles.size(); ++i) {
                if (area.contains(QPoint(int(i) % columns * kTile, int(i) / columns * kTile)))
                    sum += tiles[i];
            }
            return sum;
        }
    };
    void watchWhole(Window window)
    {
        wholeDamage_ = x_.damageCreate(display_, window, 3 /* non-empty */);
        region_ = x_.createRegion(display_, nullptr, 0);
        x_.sync(display_, False);
    }
    Drawn drawnFor(int ms)
    {
        Drawn out;
        out.columns = (width_ + kTile - 1) / kTile;
        out.tiles.assign(size_t(out.columns) * size_t((height_ + kTile - 1) / kTile), 0);
        QElapsedTimer clock;
        clock.start();
        take(out);
        while (clock.elapsed() < ms) {
            if (!waitForEvent(ms - int(clock.elapsed())))
                continue;
            bool damaged = false;
            while (x_.pending(display_) > 0) {
                XEvent event;
                x_.nextEvent(display_, &event);
                damaged = damaged || event.type == damageEvent_;
            }
            if (damaged)
                take(out);
        }
        return out;
    }
    void releaseWhole()
    {
        if (wholeDamage_)
            x_.damageDestroy(display_, wholeDamage_);
        if (region_)
            x_.destroyRegion(display_, region_);
        wholeDamage_ = 0;
        region_ = 0;
        x_.sync(display_, False);
    }

    void release()
    {
        if (damage_)
            x_.damageDestroy(display_, damage_);
        damage_ = 0;
        x_.sync(display_, False);
    }

private:
    bool waitForEvent(int ms)
    {
        if (x_.pending(display_) > 0)
            return true;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        return ::poll(&fd, 1, std::max(ms, 0)) > 0 && x_.pending(display_) >= 0;
    }
    QRect areaOf(XEvent& event) const
    {
        const auto* damage = reinterpret_cast<const DamageNotify*>(&event);
        return QRect(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
    }
    void drainFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (x_.pending(display_) > 0) {
                XEvent event;
                x_.nextEvent(display_, &event);
                if (outside_ && event.type == damageEvent_ && !outside_->intersects(areaOf(event)))
                    ++drawingsOutside_;
            }
            const int left = ms - int(clock.elapsed());
            if (left <= 0)
                return;
            waitForEvent(left);
        }
    }

    void take(Drawn& out)
    {
        x_.damageSubtract(display_, wholeDamage_, 0, region_);
        int count = 0;
        XRectangle* rects = x_.fetchRegion(display_, region_, &count);
        for (int i = 0; i < count; ++i)
            out.add(QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
        if (rects)
            x_.free(rects);
        ++out.takes;
    }

    X& x_;
    Display* display_;
    XID wholeDamage_ = 0;
    XID region_ = 0;
    int damageEvent_ = 0;
    int damageError_ = 0;
    Atom pidAtom_ = 0;
    XID damage_ = 0;
    int width_ = 0;
    int height_ = 0;
    int left_ = 0;
    int top_ = 0;
    std::optional<QRect> outside_;
    int drawingsOutside_ = 0;
};

// What the flooding panes print.
enum class Flood { Mixed, Wide };

// Lines of wide characters, Hangul and emoji, about `size` bytes.
QByteArray wideLines(qsizetype size)
{
    const QByteArray words[] = {"中文字符", "한국어", "텍스트", "😀", "🎉👍", "日本語の", "表示", "漢字", "🚀✨"};
    QByteArray out;
    for (int line = 0; out.size() < size; ++line) {
        for (int i = 0; i < 12; ++i)
            out += words[(line * 7 + i * 3) % 9] + (i % 4 == 3 ? " " : "");
        out += " " + QByteArray::number(line) + "\n";
    }
    return out;
}

constexpr int kStormColumns = 200;
constexpr int kStormRows = 50;

// `frames` screens of kStormRows x kStormColumns cells, each cell its own 256-colour
// foreground and background and both changing from screen to screen; each row is placed by
// cursor position, so a larger screen shows the same cells.
QByteArray stormScreens(int frames)
{
    QByteArray out;
    for (int frame = 0; frame < frames; ++frame) {
        for (int row = 0; row < kStormRows; ++row) {
            out += "\033[" + QByteArray::number(row + 1) + ";1H";
            for (int column = 0; column < kStormColumns; ++column) {
                const int fg = (row * kStormColumns + column + frame * 37) % 256;
                const int bg = (fg * 7 + 128 + frame) % 256;
                out += "\033[38;5;" + QByteArray::number(fg) + ";48;5;" + QByteArray::number(bg) + "m";
                out += char('A' + (column + row + frame) % 26);
            }
        }
        out += "\033[0m";
    }
    return out;
}

// What a storm pane runs once the go file is there: its size into `storm-size`, then the
// screens over and over.
const char* const kStormScript = "while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n"
                                 "  stty size > \"$HOME/storm-size\"\n"
                                 "  exec timeout 600 sh -c 'while :; do cat \"$BENCH_STORM_FILE\"; done'";

// What a hostile pane runs: its size into `hostile-size` until the go file is there, then
// the stream in BENCH_HOSTILE_STREAM with ROWS and COLS set.
const char* const kHostileScript =
    "while [ ! -e \"$HOME/go\" ]; do stty size > \"$HOME/hostile-size.tmp\";"
    " mv \"$HOME/hostile-size.tmp\" \"$HOME/hostile-size\"; sleep 0.05; done\n"
    "  set -- $(stty size); export ROWS=$1 COLS=$2\n"
    "  exec timeout 600 sh -c \"$BENCH_HOSTILE_STREAM\"";

// One shell pane that runs `cat`, and after it in the same tab `flooding` panes that print
// as fast as they can once the go file is there.
struct AppHome : bench::AppBenchHome {
    bool prepare(int flooding = 0, Flood flood = Flood::Mixed)
    {
        const QByteArray script = "case \"$PWD\" in\n"
                                  "*/pane) exec cat ;;\n"
                                  "*/storm) " + QByteArray(kStormScript) + " ;;\n"
                                  "*/hostile) " + QByteArray(kHostileScript) + " ;;\n"
                                  "*/flood*) while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n"
                                  "  if [ -n \"$BENCH_FLOOD_FILE\" ]; then\n"
                                  "    exec timeout 600 sh -c 'while :; do cat \"$BENCH_FLOOD_FILE\"; done'\n"
                                  "  fi\n"
                                  "  exec timeout 600 yes \"$(printf '\\033[1;32mflood\\033[0m a line of output "
                                  "\\033[33mwith colours\\033[0m and some text 0123456789')\" ;;\n"
                                  "esac\n";
        if (!writeFile("panerc", script))
            return false;
        wide = flood == Flood::Wide;
        if (wide && !writeFile("wide.txt", wideLines(4 << 20)))
            return false;
        QList<PersistedPane> panes{shellPane("cat", "pane")};
        for (int i = 0; i < flooding; ++i)
            panes.append(shellPane("flood-" + QString::number(i), "flood" + QString::number(i)));
        return skipOnboarding() && writeSession(panes);
    }

    // One pane that storms once told to.
    bool prepareStorm()
    {
        return prepare() && writeFile("storm.txt", stormScreens(8)) && writeSession({shellPane("storm", "storm")});
    }

    // The `cat` pane and beside it one that runs a hostile stream once told to.
    bool prepareHostile(const bench::HostileStream& stream)
    {
        hostileScript = stream.script;
        QFile::remove(path("home/go"));
        QFile::remove(path("home/hostile-size"));
        return prepare() && writeSession({shellPane("cat", "pane"), shellPane("hostile", "hostile")});
    }

    // The hostile pane's rows and columns as it last reported them; nothing before it did.
    std::optional<QSize> hostileSize() const
    {
        QFile in(path("home/hostile-size"));
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> parts = in.readAll().trimmed().split(' ');
        if (parts.size() != 2 || parts[0].toInt() <= 0 || parts[1].toInt() <= 0)
            return std::nullopt;
        return QSize(parts[1].toInt(), parts[0].toInt());
    }

    bool startFlooding() const
    {
        QFile go(path("home/go"));
        return go.open(QIODevice::WriteOnly);
    }

    QProcessEnvironment catEnvironment(const QString& display) const
    {
        QProcessEnvironment env = environment("xcb");
        // dash reads it when interactive.
        env.insert("ENV", path("panerc"));
        env.insert("DISPLAY", display);
        if (wide)
            env.insert("BENCH_FLOOD_FILE", path("wide.txt"));
        env.insert("BENCH_STORM_FILE", path("storm.txt"));
        if (!hostileScript.isEmpty())
            env.insert("BENCH_HOSTILE_STREAM", hostileScript);
        return env;
    }

    bool wide = false;
    QString hostileScript;
};

struct Measured {
    std::vector<double> latencies;
    int missed = 0;
    QString failure;
    // CPU ms per press, the press and its release, of the client and of the X server; and the
    // client's CPU ms per second while nothing is pressed, which the presses' figure includes.
    double clientCpu = -1;
    double serverCpu = -1;
    double clientIdle = -1;
    // The times the client's threads were put on a CPU per press.
    double clientWakeups = -1;
};

// The client's window once it shows; nothing, with the reason, when it never did.
std::optional<Window> awaitWindow(Probe& probe, QProcess& client, QString* failure)
{
    if (!client.waitForStarted(10000)) {
        *failure = "it did not start";
        return std::nullopt;
    }
    std::optional<Window> window;
    for (int i = 0; i < 200 && !window && client.state() == QProcess::Running; ++i) {
        window = probe.findWindow(client.processId());
        if (!window)
            QThread::msleep(50);
    }
    if (!window)
        *failure = "its window never showed";
    return window;
}

// Waits for the client's window, then clicks at the given fraction of it; false, with the
// reason, when it never showed.
bool showAndFocus(Probe& probe, QProcess& client, double clickX, double clickY, QString* failure)
{
    const std::optional<Window> window = awaitWindow(probe, client, failure);
    if (!window)
        return false;
    // The app's pane starts its shell once shown; give it time to reach `cat`.
    QThread::msleep(1500);
    probe.focus(*window, clickX, clickY);
    return true;
}

Measured pressAll(Probe& probe, const std::vector<KeySym>& keys, int presses, const std::optional<QRect>& over = {})
{
    Measured out;
    for (int i = 0; i < presses; ++i) {
        if (const auto ms = probe.press(keys[size_t(i) % keys.size()], over))
            out.latencies.push_back(*ms);
        else
            ++out.missed;
    }
    return out;
}

Measured measure(X& x, Display* display, QProcess& client, qint64 server, double clickX, double clickY,
                 int presses)
{
    Measured out;
    Probe probe(x, display);
    if (!showAndFocus(probe, client, clickX, clickY, &out.failure))
        return out;
    const std::vector<KeySym> keys{XK_a, XK_s, XK_d, XK_f};
    pressAll(probe, keys, 5);
    const double idleBefore = bench::cpuMs(client.processId());
    QElapsedTimer idle;
    idle.start();
    probe.drawingsFor(1000, QRect());
    const double idleAfter = bench::cpuMs(client.processId());
    const double idleRate =
        idleBefore >= 0 && idleAfter >= 0 ? (idleAfter - idleBefore) * 1000 / double(idle.elapsed()) : -1;
    const double clientBefore = bench::cpuMs(client.processId());
    const double serverBefore = bench::cpuMs(server);
    const double scheduledBefore = bench::timesScheduled(client.processId());
    out = pressAll(probe, keys, presses);
    const double scheduledAfter = bench::timesScheduled(client.processId());
    const double clientAfter = bench::cpuMs(client.processId());
    const double serverAfter = bench::cpuMs(server);
    if (clientBefore >= 0 && clientAfter >= 0)
        out.clientCpu = (clientAfter - clientBefore) / presses;
    out.clientIdle = idleRate;
    if (scheduledBefore >= 0 && scheduledAfter >= 0)
        out.clientWakeups = (scheduledAfter - scheduledBefore) / presses;
    if (serverBefore >= 0 && serverAfter >= 0)
        out.serverCpu = (serverAfter - serverBefore) / presses;
    probe.release();
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
}

int pressCount()
{
    const int set = qEnvironmentVariableIntValue("ZENQUIL_BENCH_PRESSES");
    return set > 0 ? set : 60;
}

// A private Xvfb and a connection to it that has the Damage extension.
struct Screen {
    X x;
    Xvfb server;
    Display* display = nullptr;

    // The reason to skip; empty when ready.
    QString open()
    {
        if (const QString missing = x.load(); !missing.isEmpty())
            return "skipped: " + missing;
        if (const QString failed = server.start(); !failed.isEmpty())
            return "skipped: " + failed;
        display = x.openDisplay(server.display.toLocal8Bit().constData());
        int event = 0;
        int error = 0;
        if (!display || !x.damageQuery(display, &event, &error))
            return "skipped: the X server has no Damage extension";
        return {};
    }
    ~Screen()
    {
        if (display)
            x.closeDisplay(display);
    }
};

QString builtApp() { return QCoreApplication::applicationDirPath() + "/zenquil"; }

// ZENQUIL_BENCH_APP: another build of the app, for a comparison.
QString benchApp()
{
    return qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP") ? qEnvironmentVariable("ZENQUIL_BENCH_APP") : builtApp();
}

void startApp(QProcess& zenquil, const AppHome& home, const QString& display, const QString& program = benchApp())
{
    zenquil.setProcessEnvironment(home.catEnvironment(display));
    zenquil.setStandardOutputFile(QProcess::nullDevice());
    zenquil.setStandardErrorFile(QProcess::nullDevice());
    zenquil.start(program, {});
}

void report(const char* name, const Measured& m)
{
    std::printf("%s: median %.2f ms over %zu presses, %d without a drawing%s%s\n", name, median(m.latencies),
                m.latencies.size(), m.missed, m.failure.isEmpty() ? "" : ", failed: ", qPrintable(m.failure));
    if (m.clientCpu >= 0)
        std::printf("  CPU per press: %.3f ms, the X server %.3f ms; the client idle %.2f ms/s; %.1f wake-ups of "
                    "its threads per press\n",
                    m.clientCpu, m.serverCpu, m.clientIdle, m.clientWakeups);
}

void BM_KeyToDrawing(benchmark::State& state)
{
    Screen screen;
    if (const QString skip = screen.open(); !skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    const int presses = pressCount();
    const qint64 server = screen.server.process.processId();
    Measured bare;
    Measured app;
    Measured xterm;
    for (auto _ : state) {
        QProcess bareClient;
        QProcessEnvironment bareEnv = QProcessEnvironment::systemEnvironment();
        bareEnv.insert("QT_QPA_PLATFORM", "xcb");
        bareEnv.insert("DISPLAY", screen.server.display);
        bareClient.setProcessEnvironment(bareEnv);
        bareClient.setStandardOutputFile(QProcess::nullDevice());
        bareClient.setStandardErrorFile(QProcess::nullDevice());
        bareClient.start(QCoreApplication::applicationFilePath(), {"--bare-client"});
        bare = measure(screen.x, screen.display, bareClient, server, 0.5, 0.5, presses);
        stopProcess(bareClient);

        // xterm as it comes, echoing through `cat` as the app's pane does.
        QProcess xtermClient;
        QProcessEnvironment xtermEnv;
        xtermEnv.insert("PATH", "/usr/bin:/bin");
        xtermEnv.insert("DISPLAY", screen.server.display);
        xtermClient.setProcessEnvironment(xtermEnv);
        xtermClient.setStandardOutputFile(QProcess::nullDevice());
        xtermClient.setStandardErrorFile(QProcess::nullDevice());
        xtermClient.start("xterm", {"-e", "cat"});
        xterm = measure(screen.x, screen.display, xtermClient, server, 0.5, 0.5, presses);
        stopProcess(xtermClient);

        AppHome home;
        if (!home.prepare()) {
            state.SkipWithError("could not prepare the private home");
            break;
        }
        QProcess zenquil;
        startApp(zenquil, home, screen.server.display);
        app = measure(screen.x, screen.display, zenquil, server, 0.5, 0.4, presses);
        stopProcess(zenquil);
        state.SetIterationTime(std::max(0.0, median(app.latencies)) / 1e3);
    }
    report("bare Qt widget", bare);
    report("xterm (cat)", xterm);
    report("zenquil (cat)", app);
    if (!bare.failure.isEmpty() || !app.failure.isEmpty() || !xterm.failure.isEmpty() || app.latencies.empty() ||
        bare.latencies.empty() || xterm.latencies.empty()) {
        state.SkipWithError("a client could not be measured (see above)");
        return;
    }
    state.counters["app_median_ms"] = median(app.latencies);
    state.counters["bare_median_ms"] = median(bare.latencies);
    state.counters["xterm_median_ms"] = median(xterm.latencies);
    state.counters["app_over_bare"] = median(app.latencies) / median(bare.latencies);
    state.counters["app_over_xterm"] = median(app.latencies) / median(xterm.latencies);
    state.counters["app_cpu_per_key_ms"] = app.clientCpu;
    state.counters["xterm_cpu_per_key_ms"] = xterm.clientCpu;
    std::printf("key to drawing: zenquil %.2f ms (goal <= 2 ms), bare Qt widget %.2f ms, xterm %.2f ms; "
                "zenquil over bare %.2f, over xterm %.2f\n",
                median(app.latencies), median(bare.latencies), median(xterm.latencies),
                median(app.latencies) / median(bare.latencies), median(app.latencies) / median(xterm.latencies));
    std::printf("CPU per key: zenquil %.3f ms (X server %.3f), bare %.3f (%.3f), xterm %.3f (%.3f)\n", app.clientCpu,
                app.serverCpu, bare.clientCpu, bare.serverCpu, xterm.clientCpu, xterm.serverCpu);
}

// The build in ZENQUIL_BENCH_APP and this one taking turns, ZENQUIL_BENCH_ROUNDS (3) times
// each in one run, so a load that comes and goes falls on both: per round the CPU per key
// and the median key to drawing of each, and the new over the old of the same round.
void BM_KeyToDrawingOldBesideNew(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("ZENQUIL_BENCH_APP")) {
        state.SkipWithError("skipped: ZENQUIL_BENCH_APP names no other build");
        return;
    }
    Screen screen;
    if (const QString skip = screen.open(); !skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    const int presses = pressCount();
    const int rounds = bench::envInt("ZENQUIL_BENCH_ROUNDS", 3);
    const qint64 server = screen.server.process.processId();
    std::vector<double> cpuRatios;
    std::vector<double> latencyRatios;
    std::vector<double> oldCpu;
    std::vector<double> newCpu;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Measured measured[2];
            for (int which = 0; which < 2; ++which) {
                AppHome home;
                if (!home.prepare()) {
                    state.SkipWithError("could not prepare the private home");
                    return;
                }
                QProcess zenquil;
                startApp(zenquil, home, screen.server.display, which == 0 ? benchApp() : builtApp());
                measured[which] = measure(screen.x, screen.display, zenquil, server, 0.5, 0.4, presses);
                stopProcess(zenquil);
                if (!measured[which].failure.isEmpty() || measured[which].latencies.empty()) {
                    report(which == 0 ? "old" : "new", measured[which]);
                    state.SkipWithError("a build could not be measured (see above)");
                    return;
                }
            }
            const double oldMs = median(measured[0].latencies);
            const double newMs = median(measured[1].latencies);
            std::printf("round %d: CPU per key old %.3f ms, new %.3f ms (%.2f); key to drawing old %.2f ms, new %.2f ms "
                        "(%.2f)\n",
                        round + 1, measured[0].clientCpu, measured[1].clientCpu,
                        measured[1].clientCpu / measured[0].clientCpu, oldMs, newMs, newMs / oldMs);
            oldCpu.push_back(measured[0].clientCpu);
            newCpu.push_back(measured[1].clientCpu);
            cpuRatios.push_back(measured[1].clientCpu / measured[0].clientCpu);
            latencyRatios.push_back(newMs / oldMs);
        }
        state.SetIterationTime(median(latencyRatios) / 1e3);
    }
    state.counters["new_over_old_cpu"] = median(cpuRatios);
    state.counters["new_over_old_latency"] = median(latencyRatios);
    std::printf("new over old, median of the rounds: CPU per key %.2f (old %.3f ms, new %.3f ms), key to drawing %.2f\n",
                median(cpuRatios), median(oldCpu), median(newCpu), median(latencyRatios));
}

struct Storm {
    QString failure;
    QSize grid;      // the rows and columns the storming program saw
    QRect bounds;    // where the storm was drawn in the window
    double fps = -1; // whole screens drawn per second
    int takes = 0;
    double clientCpu = -1; // CPU ms per second
    double serverCpu = -1;
};

// The grid the storming program saw, once it wrote it.
QSize stormGrid(const bench::AppBenchHome& home)
{
    // A loaded machine may take a while to start the pane's shell.
    QFile file(home.path("home/storm-size"));
    for (int i = 0; i < 400 && !file.exists(); ++i)
        QThread::msleep(50);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    return words.size() == 2 ? QSize(words[1].toInt(), words[0].toInt()) : QSize();
}

// Waits for the window of `client`, resizes it to `size` when given, tells the pane to storm,
// then counts for ZENQUIL_BENCH_STORM_SECS (5) after a second of warming up.
Storm measureStorm(Screen& screen, QProcess& client, const AppHome& home, const QSize& size)
{
    Storm out;
    Probe probe(screen.x, screen.display);
    const std::optional<Window> window = awaitWindow(probe, client, &out.failure);
    if (!window)
        return out;
    if (size.isValid()) {
        screen.x.resizeWindow(screen.display, *window, unsigned(size.width()), unsigned(size.height()));
        screen.x.sync(screen.display, False);
    }
    // The pane's shell reaches its loop; the new size reaches the pane.
    QThread::msleep(1500);
    if (size.isValid() && probe.findWindow(client.processId()) != window) {
        out.failure = "its window changed";
        return out;
    }
    probe.watchWhole(*window);
    if (!home.startFlooding()) {
        out.failure = "could not write the go file";
        return out;
    }
    out.grid = stormGrid(home);
    if (out.grid.width() < kStormColumns || out.grid.height() < kStormRows) {
        out.failure = QString("the screen is %1x%2, smaller than the storm's").arg(out.grid.width()).arg(out.grid.height());
        return out;
    }
    // A second for the storm to get going.
    probe.drawnFor(1000);
    const int seconds = bench::envInt("ZENQUIL_BENCH_STORM_SECS", 5);
    const qint64 server = screen.server.process.processId();
    const double clientBefore = bench::cpuMs(client.processId());
    const double serverBefore = bench::cpuMs(server);
    QElapsedTimer clock;
    clock.start();
    const Probe::Drawn drawn = probe.drawnFor(seconds * 1000);
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    const double clientAfter = bench::cpuMs(client.processId());
    const double serverAfter = bench::cpuMs(server);
    probe.releaseWhole();
    out.bounds = drawn.stormed();
    const double screenArea = double(out.bounds.width()) * out.bounds.height();
    if (screenArea > 0)
        out.fps = drawn.pixelsIn(out.bounds) / screenArea * 1000 / elapsedMs;
    out.takes = drawn.takes;
    if (clientBefore >= 0 && clientAfter >= 0)
        out.clientCpu = (clientAfter - clientBefore) * 1000 / elapsedMs;
    if (serverBefore >= 0 && serverAfter >= 0)
        out.serverCpu = (serverAfter - serverBefore) * 1000 / elapsedMs;
    return out;
}

void reportStorm(const char* name, const Storm& m)
{
    std::printf("%s: %.1f screens/s over %dx%d at %d,%d (%d takes), grid %dx%d%s%s\n", name, m.fps, m.bounds.width(),
                m.bounds.height(), m.bounds.x(), m.bounds.y(), m.takes, m.grid.width(), m.grid.height(),
                m.failure.isEmpty() ? "" : ", failed: ", qPrintable(m.failure));
    if (m.clientCpu >= 0)
        std::printf("  CPU: %.0f ms/s, the X server %.0f ms/s\n", m.clientCpu, m.serverCpu);
}

void BM_RedrawStorm(benchmark::State& state)
{
    Screen screen;
    // Room for a window with a 200x50 pane and the app's chrome around it.
    screen.server.size = "2560x1440x24";
    if (const QString skip = screen.open(); !skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    Storm xterm;
    Storm xtermFont;
    Storm app;
    // xterm as it comes (a core bitmap font), then with the app's font and size.
    const auto runXterm = [&screen](const QStringList& fontArguments) {
        AppHome home;
        Storm out;
        if (!home.prepareStorm()) {
            out.failure = "could not prepare the private home";
            return out;
        }
        QProcess client;
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("DISPLAY", screen.server.display);
        env.insert("HOME", home.path("home"));
        env.insert("BENCH_STORM_FILE", home.path("storm.txt"));
        client.setProcessEnvironment(env);
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setStandardErrorFile(QProcess::nullDevice());
        client.start("xterm", fontArguments + QStringList{"-geometry", QString("%1x%2").arg(kStormColumns).arg(kStormRows),
                                                          "-e", "sh", "-c", kStormScript});
        out = measureStorm(screen, client, home, {});
        stopProcess(client);
        return out;
    };
    for (auto _ : state) {
        xterm = runXterm({});
        // The terminal widget's font: DejaVu Sans Mono where it is the monospaced font, at 13 px.
        xtermFont = runXterm({"-fa", "DejaVu Sans Mono:pixelsize=13"});

        AppHome home;
        if (!home.prepareStorm()) {
            state.SkipWithError("could not prepare the private home");
            break;
        }
        QProcess zenquil;
        startApp(zenquil, home, screen.server.display);
        app = measureStorm(screen, zenquil, home, QSize(2400, 1300));
        stopProcess(zenquil);
        state.SetIterationTime(app.fps > 0 ? 1 / app.fps : 0);
    }
    reportStorm("xterm", xterm);
    reportStorm("xterm, DejaVu Sans Mono 13 px", xtermFont);
    reportStorm("zenquil", app);
    if (!xterm.failure.isEmpty() || !xtermFont.failure.isEmpty() || !app.failure.isEmpty() || xterm.fps <= 0 ||
        xtermFont.fps <= 0 || app.fps <= 0) {
        state.SkipWithError("a client could not be measured (see above)");
        return;
    }
    state.counters["app_fps"] = app.fps;
    state.counters["xterm_fps"] = xterm.fps;
    state.counters["xterm_font_fps"] = xtermFont.fps;
    state.counters["app_over_xterm"] = app.fps / xterm.fps;
    std::printf("redraw storm, 200x50 cells each its own colours: zenquil %.1f screens/s, xterm %.1f, with the app's "
                "font %.1f; zenquil over xterm %.2f, over xterm with its font %.2f (goal >= 1)\n",
                app.fps, xterm.fps, xtermFont.fps, app.fps / xterm.fps, app.fps / xtermFont.fps);
}

// Where the echo of the keys is drawn, from a few presses whose drawings the later
// presses are then measured over; empty when nothing was drawn.
QRect echoRowOf(Probe& probe, const std::vector<KeySym>& keys)
{
    QRect row;
    for (int i = 0; i < 6; ++i) {
        QRect drawn;
        probe.press(keys[size_t(i) % keys.size()], {}, &drawn);
        if (i >= 4)
            row |= drawn;
    }
    return row;
}

constexpr int kFloodingPanes = 8;

void BM_KeyEchoBesideFloodingPanes(benchmark::State& state)
{
    Screen screen;
    if (const QString skip = screen.open(); !skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    const Flood kind = state.range(0) == 0 ? Flood::Mixed : Flood::Wide;
    const char* stream = kind == Flood::Mixed ? "mixed ASCII" : "CJK, Hangul and emoji";
    const double goal = kind == Flood::Mixed ? 1.2 : 1.5;
    const int presses = pressCount();
    Measured quiet;
    Measured flooding;
    QRect echoRow;
    int floodDrawings = 0;
    // A letter and its erasure: the echo stays on one row of the `cat` pane.
    const std::vector<KeySym> keys{XK_a, XK_BackSpace};
    for (auto _ : state) {
        AppHome home;
        if (!home.prepare(kFloodingPanes, kind)) {
            state.SkipWithError("could not prepare the private home");
            break;
        }
        QProcess zenquil;
        startApp(zenquil, home, screen.server.display);
        Probe probe(screen.x, screen.display);
        // The `cat` pane comes first: the grid's top left.
        if (!showAndFocus(probe, zenquil, 0.3, 0.22, &quiet.failure))
            break;
        echoRow = echoRowOf(probe, keys);
        if (echoRow.isEmpty()) {
            quiet.failure = "no echo was drawn";
            break;
        }
        quiet = pressAll(probe, keys, presses, echoRow);
        if (!home.startFlooding()) {
            flooding.failure = "could not write the go file";
            break;
        }
        // The others reach their flood; it is drawn meanwhile, elsewhere than the echo's row.
        floodDrawings = probe.drawingsFor(2000, echoRow);
        flooding = pressAll(probe, keys, presses, echoRow);
        probe.release();
        stopProcess(zenquil);
        state.SetIterationTime(std::max(0.0, median(flooding.latencies)) / 1e3);
    }
    std::printf("-- %s --\n", stream);
    report("echo, the other panes quiet", quiet);
    report("echo beside 8 flooding panes", flooding);
    std::printf("the echo's row: %dx%d at %d,%d; drawings elsewhere in the 2 s before the flooding presses: %d\n",
                echoRow.width(), echoRow.height(), echoRow.x(), echoRow.y(), floodDrawings);
    if (!quiet.failure.isEmpty() || !flooding.failure.isEmpty() || quiet.latencies.empty() ||
        flooding.latencies.empty()) {
        state.SkipWithError("the echo could not be measured (see above)");
        return;
    }
    const double ratio = median(flooding.latencies) / median(quiet.latencies);
    state.counters["quiet_median_ms"] = median(quiet.latencies);
    state.counters["flooding_median_ms"] = median(flooding.latencies);
    state.counters["flooding_over_quiet"] = ratio;
    state.counters["flood_drawings_2s"] = floodDrawings;
    std::printf("echo beside 8 panes flooding %s: %.2f ms, the others quiet %.2f ms, ratio %.2f (goal <= %.1f)\n",
                stream, median(flooding.latencies), median(quiet.latencies), ratio, goal);
}

// The hostile pane's sizes: its rows and columns.
constexpr QSize kHostileSizes[] = {{204, 54}, {467, 57}};

// Resizes the window until the hostile pane reports `cells` (columns x rows); the size it
// last reported goes to `got`.
bool fitHostilePane(Screen& screen, Window window, const AppHome& home, const QSize& cells, QSize* got)
{
    // Window pixels per column of the pane (both panes share the width) and per row.
    double cellWidth = 16;
    double cellHeight = 17;
    std::optional<QSize> last;
    QSize lastWindow;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::optional<QSize> size;
        QElapsedTimer waited;
        waited.start();
        while (!(size = home.hostileSize()) && waited.elapsed() < 10000)
            QThread::msleep(50);
        if (!size)
            return false;
        *got = *size;
        if (*size == cells)
            return true;
        XWindowAttributes attributes{};
        if (!screen.x.getWindowAttributes(screen.display, window, &attributes))
            return false;
        const QSize now(attributes.width, attributes.height);
        // Cell sizes from two sizes the pane had; guessed at first.
        if (last && last->width() != size->width() && lastWindow.width() != now.width())
            cellWidth = std::abs(double(now.width() - lastWindow.width()) / double(size->width() - last->width()));
        if (last && last->height() != size->height() && lastWindow.height() != now.height())
            cellHeight = std::abs(double(now.height() - lastWindow.height()) / double(size->height() - last->height()));
        last = size;
        lastWindow = now;
        const int width = now.width() + int(std::lround((cells.width() - size->width()) * cellWidth));
        const int height = now.height() + int(std::lround((cells.height() - size->height()) * cellHeight));
        QFile::remove(home.path("home/hostile-size"));
        screen.x.resizeWindow(screen.display, window, unsigned(std::max(width, 200)), unsigned(std::max(height, 200)));
        screen.x.sync(screen.display, False);
        QThread::msleep(300);
    }
    return false;
}

// The echo in a `cat` pane beside a pane that runs one hostile stream endless, at each of
// the hostile pane's sizes: with that pane quiet, then once its stream runs, in one run.
void BM_KeyEchoBesideHostileStream(benchmark::State& state)
{
    const bench::HostileStream& stream = bench::kHostileStreams[state.range(0)];
    const QSize cells = kHostileSizes[state.range(1)];
    Screen screen;
    // Room for two panes side by side, each as wide as the hostile one.
    screen.server.size = "8192x1600x24";
    if (const QString skip = screen.open(); !skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    const int presses = pressCount();
    Measured quiet;
    Measured loaded;
    QSize got;
    QRect echoRow;
    const std::vector<KeySym> keys{XK_a, XK_BackSpace};
    for (auto _ : state) {
        AppHome home;
        if (!home.prepareHostile(stream)) {
            state.SkipWithError("could not prepare the private home");
            break;
        }
        QProcess zenquil;
        startApp(zenquil, home, screen.server.display);
        Probe probe(screen.x, screen.display);
        const std::optional<Window> window = awaitWindow(probe, zenquil, &quiet.failure);
        if (!window)
            break;
        if (!fitHostilePane(screen, *window, home, cells, &got)) {
            quiet.failure = QString("the hostile pane could not be brought to %1x%2 (it is %3x%4)")
                                .arg(cells.height()).arg(cells.width()).arg(got.height()).arg(got.width());
            stopProcess(zenquil);
            break;
        }
        // The window's new size, then the `cat` pane: the left one.
        if (probe.findWindow(zenquil.processId()) != window) {
            quiet.failure = "its window changed";
            stopProcess(zenquil);
            break;
        }
        probe.focus(*window, 0.25, 0.5);
        echoRow = echoRowOf(probe, keys);
        if (echoRow.isEmpty()) {
            quiet.failure = "no echo was drawn";
            stopProcess(zenquil);
            break;
        }
        quiet = pressAll(probe, keys, presses, echoRow);
        if (!home.startFlooding()) {
            loaded.failure = "could not write the go file";
            stopProcess(zenquil);
            break;
        }
        probe.drawingsFor(2000, echoRow);
        loaded = pressAll(probe, keys, presses, echoRow);
        probe.release();
        stopProcess(zenquil);
        state.SetIterationTime(std::max(0.0, median(loaded.latencies)) / 1e3);
    }
    std::printf("-- %s, the hostile pane %dx%d --\n", stream.name, got.height(), got.width());
    report("echo, the hostile pane quiet", quiet);
    report("echo beside the hostile stream", loaded);
    if (!quiet.failure.isEmpty() || !loaded.failure.isEmpty() || quiet.latencies.empty() || loaded.latencies.empty()) {
        state.SkipWithError("the echo could not be measured (see above)");
        return;
    }
    const double ratio = median(loaded.latencies) / median(quiet.latencies);
    state.counters["quiet_median_ms"] = median(quiet.latencies);
    state.counters["loaded_median_ms"] = median(loaded.latencies);
    state.counters["loaded_over_quiet"] = ratio;
    state.counters["loaded_missed"] = loaded.missed;
    std::printf("echo beside %s at %dx%d: %.2f ms, quiet %.2f ms, ratio %.2f (goal <= 1.5), %d presses without an "
                "echo within 1 s\n",
                stream.name, got.height(), got.width(), median(loaded.latencies), median(quiet.latencies), ratio,
                loaded.missed);
}

#else

void BM_KeyToDrawing(benchmark::State& state)
{
    state.SkipWithError("skipped: built without the Xlib headers");
}

void BM_KeyEchoBesideFloodingPanes(benchmark::State& state)
{
    state.SkipWithError("skipped: built without the Xlib headers");
}

void BM_RedrawStorm(benchmark::State& state)
{
    state.SkipWithError("skipped: built without the Xlib headers");
}

void BM_KeyToDrawingOldBesideNew(benchmark::State& state)
{
    state.SkipWithError("skipped: built without the Xlib headers");
}

void BM_KeyEchoBesideHostileStream(benchmark::State& state)
{
    state.SkipWithError("skipped: built without the Xlib headers");
}

#endif

BENCHMARK(BM_KeyToDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToDrawingOldBesideNew)->Iterations(1)->UseManualTime();
BENCHMARK(BM_RedrawStorm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyEchoBesideFloodingPanes)->ArgName("wide")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyEchoBesideHostileStream)
    ->ArgNames({"stream", "size"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, bench::kHostileStreamCount - 1, 1), {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare-client") == 0)
        return runBareClient(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
