#include "App/SettingsWindow.h"

#include "App/WindowCloseKeys.h"
#include "Views/ScreenRoom.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zenquil {

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Zenquil Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page keeps its size; on a smaller screen the window shrinks and the page scrolls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settings-window-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    page_ = new QWidget;
    page_->setMinimumSize(kSize);
    auto* pageLayout = new QVBoxLayout(page_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(page_);
    layout->addWidget(scroll);
    setFixedSize(kSize);
    ScreenRoom::follow(this, [this](const QSize& room) { setFixedSize(kSize.boundedTo(room)); });
    WindowCloseKeys::install(*this);
}

void SettingsWindow::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_)
        page_->layout()->addWidget(content_);
}

} // namespace zenquil
