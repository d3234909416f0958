#include "App/MainWindow.h"

namespace zenquil {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Zenquil"));
    setMinimumSize(900, 600);
    resize(1200, 800);
}

} // namespace zenquil
