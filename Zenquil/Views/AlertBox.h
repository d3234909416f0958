#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace zenquil {

// The application's alerts. Every alert is titled with the application's display name: a
// window without a title is named by the window system after the bare program name
// ("zenquil"), and the question itself is the alert's text.
class AlertBox {
public:
    AlertBox() = delete;

    // "Zenquil".
    static QString title();
    // A message box with that title and plain text, not shown; `objectName` when given.
    static QMessageBox* make(QWidget* parent, const QString& objectName = {});
};

} // namespace zenquil
