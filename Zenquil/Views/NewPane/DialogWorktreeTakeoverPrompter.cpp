#include "Views/NewPane/DialogWorktreeTakeoverPrompter.h"

#include "Support/Async.h"
#include "Views/AlertBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace zenquil {

DialogWorktreeTakeoverPrompter::DialogWorktreeTakeoverPrompter(QWidget* parent)
    : parent_(parent)
{
}

QCoro::Task<WorktreeTakeoverPrompter::Answer> DialogWorktreeTakeoverPrompter::askToManage(QString processDirectory,
                                                                                         Answer defaultAnswer)
{
    // The sheet that asked is closed by now: the question belongs to its window.
    QWidget* owner = parent_ ? parent_->window() : nullptr;
    // Not deleted on close: the clicked button is read after "finished".
    QPointer<QMessageBox> box = AlertBox::make(owner);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Question);
    box->setText(messageText());
    box->setInformativeText(informativeText(processDirectory));
    QPushButton* manage = box->addButton(manageButtonText(), QMessageBox::AcceptRole);
    QPushButton* dontManage = box->addButton(dontManageButtonText(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(cancelButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(defaultAnswer == Answer::DontManage ? dontManage : manage);
    box->setEscapeButton(cancel);

    box->open();
    // The window may go while the question is open, and the box with it: that is a Cancel.
    co_await emissionOrDeletion(box.data(), &QDialog::finished);
    if (!box)
        co_return Answer::Cancel;
    const QAbstractButton* clicked = box->clickedButton();
    box->deleteLater();
    if (clicked == manage)
        co_return Answer::Manage;
    if (clicked == dontManage)
        co_return Answer::DontManage;
    co_return Answer::Cancel;
}

} // namespace zenquil
