#include "support/OffscreenScreens.h"

#include "Support/JsonWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace zenquil::testing {

namespace {

struct ScreenSpec {
    const char* name;
    int x;
    int width;
    int height;
    int logicalDpi;
    double dpr;
};

// The first is Qt's default screen, unnamed.
constexpr ScreenSpec kScreens[] = {
    {"", 0, 800, 800, 96, 1.0},
    {OffscreenScreens::kSmall, 4000, 800, 500, 96, 1.0},
    {OffscreenScreens::kFullHD, 8000, 1920, 1080, 96, 1.0},
    {OffscreenScreens::kScale2, 12000, 1920, 1080, 192, 1.0},
    {OffscreenScreens::kWaylandScale2, 16000, 960, 540, 96, 2.0},
};

} // namespace

QByteArray OffscreenScreens::platformFor(const QString& folder)
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return {};
    JsonWriter writer;
    writer.beginObject();
    writer.key("screens");
    writer.beginArray();
    for (const ScreenSpec& spec : kScreens) {
        writer.beginObject();
        writer.field("name", QString::fromLatin1(spec.name));
        writer.field("x", spec.x);
        writer.field("y", 0);
        writer.field("width", spec.width);
        writer.field("height", spec.height);
        writer.field("logicalDpi", spec.logicalDpi);
        writer.field("logicalBaseDpi", 96);
        writer.field("dpr", spec.dpr);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    const QString path = folder + QStringLiteral("/offscreen-screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.take()) < 0)
        return {};
    return "offscreen:configfile=" + QFile::encodeName(path);
}

QScreen* OffscreenScreens::screen(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name))
            return screen;
    }
    return nullptr;
}

} // namespace zenquil::testing
