#include "support/TestEnvironment.h"
#include "support/TestFonts.h"
#include "support/TestLog.h"

#include "Platform/Tracing/TracingService.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <csignal>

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
    QApplication app(argc, argv);
    zenquil::testing::TestFonts::verify();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
