#include "support/TestEnvironment.h"
#include "support/TestLog.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    zenquil::testing::initializeTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    zenquil::testing::TestLog::install();
    QCoreApplication app(argc, argv);
    // QCoreApplication re-reads the locale from the environment; pin the texts again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
