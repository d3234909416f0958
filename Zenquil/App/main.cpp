#include "App/MainWindow.h"
#include "App/UnixSignalWatcher.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A closed reader must give EPIPE, never kill us.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zenquil"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zenquil"));
    QApplication::setOrganizationName(QStringLiteral("zenquil"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.talmoro.zenquil"));

    zenquil::UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &zenquil::UnixSignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });

    zenquil::MainWindow window;
    window.show();
    return app.exec();
}
