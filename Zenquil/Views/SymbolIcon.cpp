#include "Views/SymbolIcon.h"

#include "Models/IconRegistry.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <optional>

namespace zenquil {

namespace {

// Symbols the views draw that no layout or custom field can store. The build copies the files
// named here into the resources (Zenquil/CMakeLists.txt).
struct ViewSymbol {
    const char* symbol;
    const char* svgFile;
};
constexpr ViewSymbol kViewSymbols[] = {
    {"xmark", "x-lg.svg"},
    {"xmark.circle.fill", "x-circle-fill.svg"},
    {"checkmark", "check-lg.svg"},
    {"plus", "plus-lg.svg"},
    {"octagon", "octagon.svg"},
    {"exclamationmark.triangle.fill", "exclamation-triangle-fill.svg"},
    {"arrow.up.forward.square", "box-arrow-up-right.svg"},
    {"rectangle.split.2x2", "grid.svg"},
    {"bubble.left.and.bubble.right", "chat-left-text.svg"},
    {"gearshape", "gear.svg"},
    {"arrow.clockwise", "arrow-clockwise.svg"},
    {"waveform.path.ecg", "activity.svg"},
    {"tray", "inbox.svg"},
    {"chevron.left", "chevron-left.svg"},
    // The settings sidebar and the About page.
    {"square.split.2x1", "layout-split.svg"},
    {"person.crop.rectangle.stack", "person-vcard.svg"},
    {"wrench.and.screwdriver", "tools.svg"},
    {"chart.bar", "bar-chart.svg"},
    {"ladybug", "bug.svg"},
    {"arrow.up.circle.fill", "arrow-up-circle-fill.svg"},
    // The Harnesses page.
    {"trash", "trash.svg"},
    {"plus.circle", "plus-circle.svg"},
    {"minus.circle", "dash-circle.svg"},
    {"eye", "eye.svg"},
    {"eye.slash", "eye-slash.svg"},
    // The Profiles page.
    {"ellipsis.circle", "three-dots.svg"},
    // The custom status-line field sheet.
    {"chevron.up.chevron.down", "chevron-expand.svg"},
    {"play.fill", "play-fill.svg"},
    // The status-line layout editor.
    {"chevron.up", "chevron-up.svg"},
    {"chevron.down", "chevron-down.svg"},
    {"minus.circle.fill", "dash-circle-fill.svg"},
    {"pencil", "pencil.svg"},
    // The setup wizard's welcome page.
    {"wand.and.stars", "magic.svg"},
};

std::optional<QString> svgPath(QStringView symbol)
{
    std::optional<QString> file = IconRegistry::svgFileName(symbol);
    if (!file) {
        for (const ViewSymbol& entry : kViewSymbols) {
            if (symbol == QLatin1String(entry.symbol)) {
                file = QString::fromLatin1(entry.svgFile);
                break;
            }
        }
    }
    if (!file)
        return std::nullopt;
    return IconRegistry::resourceFolder() + QLatin1Char('/') + *file;
}

// The SVG text per symbol, read once; bootstrap icons draw in currentColor.
const QByteArray* svgData(QStringView symbol)
{
    static QHash<QString, QByteArray> cache;
    const QString key = symbol.toString();
    auto it = cache.find(key);
    if (it == cache.end()) {
        QByteArray data;
        if (const std::optional<QString> path = svgPath(symbol)) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
        }
        it = cache.insert(key, data);
    }
    return it->isEmpty() ? nullptr : &*it;
}

} // namespace

QStringList SymbolIcon::symbols()
{
    QStringList names;
    for (const IconRegistry::Entry& entry : IconRegistry::entries())
        names.append(entry.symbol);
    for (const ViewSymbol& entry : kViewSymbols)
        names.append(QString::fromLatin1(entry.symbol));
    return names;
}

bool SymbolIcon::isAvailable(QStringView symbol)
{
    return svgData(symbol) != nullptr;
}

QPixmap SymbolIcon::pixmap(QStringView symbol, const QColor& tint, QSize size, qreal devicePixelRatio)
{
    const QByteArray* data = svgData(symbol);
    if (!data || size.isEmpty())
        return {};
    QByteArray tinted = *data;
    tinted.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(tinted);
    if (!renderer.isValid())
        return {};
    QPixmap result(size * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(tint.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return result;
}

QIcon SymbolIcon::icon(QStringView symbol, const QColor& tint)
{
    if (!svgData(symbol))
        return {};
    // Drawn once per symbol and tint: every pane header asks for the same few, and each
    // drawing parses the SVG five times.
    static QHash<QString, QIcon> drawn;
    const QString key = symbol.toString() + QLatin1Char('|') + tint.name(QColor::HexArgb);
    if (const auto it = drawn.constFind(key); it != drawn.cend())
        return *it;
    QIcon result;
    for (int side : {12, 16, 24, 32, 48})
        result.addPixmap(pixmap(symbol, tint, QSize(side, side)));
    drawn.insert(key, result);
    return result;
}

} // namespace zenquil
