/*
 * Gives geometry tests a fixed set of offscreen screens by running them again in a child process.
 * ranInAProcessWithThem() starts the same executable, filtered to the current test, with kVariable
 * set to 1. In that child, platformFor() turns the kScreens table into a JSON file and returns the
 * platform name pointing at it, which must be in place before the application object exists. The
 * child's test then finds its screens through screen() and carries on with its body.
 */
#include "support/OffscreenScreens.h"

#include "Support/JsonWriter.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace zenquil::testing {

namespace {

constexpr char kVariable[] = "ZENQUIL_TEST_SCREENS";

struct ScreenSpec {
    const char* name;
    // Left edges lie 4000 apart, wider than any screen here: full-hd ends at 9920 and the next
    // starts at 12000.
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
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen" || qgetenv(kVariable) != "1")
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
        // Scale is logicalDpi over this base: 192 / 96 = 2 for kScale2, while kWaylandScale2 stays
        // at 1 and carries its 2 in dpr.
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

bool OffscreenScreens::ranInAProcessWithThem()
{
    // Also ends the recursion: the child finds this screen and starts no further process.
    if (screen(kSmall))
        return false;
    // Null outside a running test, so call this only from a test body.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZENQUIL_TEST_TIME_SCALE"), QString::number(testTimeScale()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))});
    const bool finished = child.waitForFinished(scaledDeadlineMs(120000));
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << output.toStdString();
    // True even if the child failed; the expectation above has recorded that, and the caller
    // should just return.
    return true;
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
