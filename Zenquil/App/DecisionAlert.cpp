/*
 * Builds a message box on demand and reuses it while it exists. present() either changes the texts
 * of that box or creates one, ties its buttons to their actions and opens it without blocking, so
 * the choice arrives later through signals. A finished box is deleted, which clears the guarded
 * pointer and lets the next present() build a new one.
 */
#include "App/DecisionAlert.h"

#include "Views/AlertBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace zenquil {

DecisionAlert::DecisionAlert(QString objectName, QWidget* window, QList<Button> buttons,
                             std::function<void()> onFinished)
    : objectName_(std::move(objectName))
    , window_(window)
    , buttons_(std::move(buttons))
    , onFinished_(std::move(onFinished))
{
}

QMessageBox* DecisionAlert::makeBox(const QString& objectName, QWidget* window)
{
    QMessageBox* box = AlertBox::make(window, objectName);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

void DecisionAlert::setTexts(QMessageBox* box, const QString& title, const QString& message)
{
    box->setText(title);
    // This call creates the label looked up below, so it must come first; an empty message leaves
    // no label to find.
    box->setInformativeText(message);
    // Names and git's messages are text, never markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

void DecisionAlert::present(const QString& title, const QString& message)
{
    if (box_) {
        setTexts(box_, title, message);
        return;
    }
    QMessageBox* box = makeBox(objectName_, window_);
    QList<QAbstractButton*> added;
    for (const Button& button : std::as_const(buttons_)) {
        QPushButton* pushButton = box->addButton(button.text, button.role);
        pushButton->setObjectName(button.objectName);
        if (button.isEscape)
            box->setEscapeButton(pushButton);
        // Kept in the order of buttons_, so a clicked button's index here is also the index of its
        // action.
        added.append(pushButton);
    }
    // The connections end with this object: a box its window still holds calls no one.
    connect(box, &QMessageBox::buttonClicked, this, [this, added](QAbstractButton* clicked) {
        const qsizetype index = added.indexOf(clicked);
        if (index >= 0 && buttons_.at(index).action)
            buttons_.at(index).action();
    });
    connect(box, &QDialog::finished, this, [this, box] {
        if (onFinished_)
            onFinished_();
        // Deletion is deferred because the box is still emitting this signal.
        box->deleteLater();
    });
    box_ = box;
    setTexts(box, title, message);
    box->open();
}

} // namespace zenquil
