#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace zenquil {

// One window-modal alert with a headline, a plain-text message and fixed buttons, shown at most
// once at a time over its window: a second request while it is up only changes its texts.
// The flows that own one decide what the buttons do.
class DecisionAlert : public QObject {
    Q_OBJECT
public:
    struct Button {
        QString text;
        QMessageBox::ButtonRole role;
        QString objectName;
        std::function<void()> action;
        // Escape presses this one.
        bool isEscape = false;
    };

    // `onFinished` runs when the alert goes away, whichever way.
    DecisionAlert(QString objectName, QWidget* window, QList<Button> buttons, std::function<void()> onFinished);

    // Opens the alert, or shows the new texts in the one that is up.
    void present(const QString& title, const QString& message);
    // The alert while it is up, null otherwise.
    QMessageBox* box() const { return box_; }

    // A new window-modal application alert, not yet open.
    static QMessageBox* makeBox(const QString& objectName, QWidget* window);
    static void setTexts(QMessageBox* box, const QString& title, const QString& message);

private:
    QString objectName_;
    QPointer<QWidget> window_;
    QList<Button> buttons_;
    std::function<void()> onFinished_;
    QPointer<QMessageBox> box_;
};

} // namespace zenquil
