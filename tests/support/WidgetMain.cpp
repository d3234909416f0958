#include "support/TestEnvironment.h"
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
    // As main.cpp does.
    zenquil::TracingService::installStatusLineMigrationReporter();
    ::testing::InitGoogleTest(&argc, argv);
    zenquil::testing::TestLog::install();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
