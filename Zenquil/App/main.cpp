#include "App/AppController.h"
#include "App/SingleInstanceServer.h"
#include "App/UnixSignalWatcher.h"
#include "Services/BuildInfo.h"
#include "Services/DevelopmentRun/RecursiveDevelopmentRunContext.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // A closed reader must give EPIPE, never kill us.
    std::signal(SIGPIPE, SIG_IGN);

    // Before anything exists: an invalid development-run launch ends here with its message.
    const auto developmentRun = zenquil::RecursiveDevelopmentRunContext::validateProcessLaunch();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zenquil"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(zenquil::BuildInfo::kDisplayName));
    QApplication::setOrganizationName(QStringLiteral("zenquil"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zenquil::BuildInfo::kBundleIdentifier));

    // Another launch while one runs only brings the running one forward. It does so before
    // anything else, so it leaves no file, marker, trace or log line behind.
    if (zenquil::SingleInstanceServer::notifyRunningInstance(zenquil::SingleInstanceServer::socketPath(false)))
        return 0;

    zenquil::UnixSignalWatcher signalWatcher;
    zenquil::AppController::Options options;
    options.developmentRun = developmentRun;
    zenquil::AppController controller(zenquil::ShellServices{}, options);
    QObject::connect(&signalWatcher, &zenquil::UnixSignalWatcher::terminationRequested, &controller,
                     &zenquil::AppController::requestTermination);

    zenquil::SingleInstanceServer instanceServer;
    if (instanceServer.listen(zenquil::SingleInstanceServer::socketPath(true)))
        QObject::connect(&instanceServer, &zenquil::SingleInstanceServer::showRequested, &controller,
                         &zenquil::AppController::handleReopen);
    else
        std::fputs("zenquil: no private runtime folder; another launch will start a second instance\n", stderr);

    QTimer::singleShot(0, &controller, &zenquil::AppController::didFinishLaunching);
    return app.exec();
}
