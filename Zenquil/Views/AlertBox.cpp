/*
 * Builds titled message boxes and hands them back unshown, owned by the parent if one is given.
 */
#include "Views/AlertBox.h"

#include "Platform/Build/BuildInfo.h"

#include <QMessageBox>

namespace zenquil {

QString AlertBox::title()
{
    return QString::fromLatin1(BuildInfo::kDisplayName);
}

QMessageBox* AlertBox::make(QWidget* parent, const QString& objectName)
{
    auto* box = new QMessageBox(parent);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    box->setWindowTitle(title());
    // Otherwise Qt may take text such as "<b>" for markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace zenquil
