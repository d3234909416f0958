#include "Views/NewPane/DialogWorktreeTakeoverPrompter.h"

#include <QCoroSignal>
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
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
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

    Answer answer = Answer::Cancel;
    QObject::connect(box.data(), &QMessageBox::buttonClicked, box.data(),
                     [&answer, manage, dontManage](QAbstractButton* clicked) {
                         if (clicked == manage)
                             answer = Answer::Manage;
                         else if (clicked == dontManage)
                             answer = Answer::DontManage;
                     });
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    co_return answer;
}

} // namespace zenquil
