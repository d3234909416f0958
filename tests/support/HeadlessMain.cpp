#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    zenquil::testing::initializeTestProcess();
    QCoreApplication app(argc, argv);
    // QCoreApplication re-reads the locale from the environment; pin the texts again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
