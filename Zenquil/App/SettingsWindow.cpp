#include "App/SettingsWindow.h"

#include "App/WindowCloseKeys.h"

#include <QVBoxLayout>

namespace zenquil {

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Zenquil Settings"));
    setFixedSize(900, 552);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowCloseKeys::install(*this);
}

void SettingsWindow::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_)
        layout()->addWidget(content_);
}

} // namespace zenquil
