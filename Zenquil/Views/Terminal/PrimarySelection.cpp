/*
 * Keeps the selected text in the clipboard's Selection mode, or in a string of its own where the
 * platform has none.
 */
#include "Views/Terminal/PrimarySelection.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zenquil {

namespace {

class SystemPrimarySelection final : public PrimarySelection {
public:
    void setText(const QString& text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
        else
            ownText_ = text;
    }
    QString text() const override
    {
        // Makes the same check as setText(), so a read looks where the write went.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : ownText_;
    }

private:
    QString ownText_;
};

} // namespace

PrimarySelection& PrimarySelection::system()
{
    // Built on the first call and shared by later ones, ownText_ included.
    static SystemPrimarySelection selection;
    return selection;
}

} // namespace zenquil
