#pragma once

#include <QMainWindow>

namespace zenquil {

// The application's main window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace zenquil
