#include "support/OffscreenScreens.h"
#include "support/TestEnvironment.h"
#include "support/TestFonts.h"
#include "support/TestLog.h"

#include "Platform/Tracing/TracingService.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zenquil::testing::initializeTestProcess();
    // What every drawing and measure of text uses, on any machine.
    zenquil::testing::TestFonts::install();
    // As main.cpp does.
    zenquil::TracingService::installStatusLineMigrationReporter();
    ::testing::InitGoogleTest(&argc, argv);
    zenquil::testing::TestLog::install();
    // The geometry tests' screens beside the default one (in the private home made above).
    const QByteArray platform = zenquil::testing::OffscreenScreens::platformFor(QDir::homePath());
    std::vector<char*> arguments(argv, argv + argc);
    QByteArray platformOption("-platform");
    QByteArray platformValue = platform;
    if (!platform.isEmpty()) {
        arguments.push_back(platformOption.data());
        arguments.push_back(platformValue.data());
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    zenquil::testing::TestFonts::verify();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
