#include "Views/NewPane/DialogWorktreeTakeoverPrompter.h"

#include "Support/NextEmission.h"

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
    // Not deleted on close: the wake-up after "finished" is queued on the box itself, and a
    // box deleted meanwhile would take it along and leave the setup waiting for ever.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setText(messageText());
    box->setInformativeText(informativeText(processDirectory));
    QPushButton* manage = box->addButton(manageButtonText(), QMessageBox::AcceptRole);
    QPushButton* dontManage = box->addButton(dontManageButtonText(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(cancelButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(defaultAnswer == Answer::DontManage ? dontManage : manage);
    box->setEscapeButton(cancel);

    box->open();
    co_await NextEmission(box.data(), &QDialog::finished);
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
