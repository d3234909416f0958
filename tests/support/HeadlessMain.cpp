#include "support/TestEnvironment.h"
#include "support/TestLog.h"

#ifdef ZENQUIL_TEST_MAIN_WITH_CORE
#include "Platform/Tracing/TracingService.h"
#endif

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    zenquil::testing::initializeTestProcess();
#ifdef ZENQUIL_TEST_MAIN_WITH_CORE
    // As main.cpp does: programs over the core decode layouts the way the application does.
    zenquil::TracingService::installStatusLineMigrationReporter();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    zenquil::testing::TestLog::install();
    QCoreApplication app(argc, argv);
    // QCoreApplication re-reads the locale from the environment; pin the texts again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
