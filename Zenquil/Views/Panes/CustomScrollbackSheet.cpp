#include "Views/Panes/CustomScrollbackSheet.h"

#include "Views/Fonts.h"
#include "Views/ScrollbackLimitEditor.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kSheetWidth = 420;
constexpr int kPadding = 24;

} // namespace

CustomScrollbackSheet::CustomScrollbackSheet(const std::optional<ScrollbackLimit>& draft, const QString& linesText,
                                             const ScrollbackLimit& globalDefault, ApplyHandler onApply,
                                             QWidget* parent)
    : QDialog(parent)
    , draft_(draft)
    , linesText_(linesText)
    , onApply_(std::move(onApply))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Pane Scrollback History"));
    setFixedWidth(kSheetWidth);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(20);

    auto* title = new QLabel(tr("Pane Scrollback History"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::font(TextStyle::Headline));
    layout->addWidget(title);

    editor_ = new ScrollbackLimitEditor(
        draft_, true, globalDefault, QStringLiteral("pane-scrollback"),
        [this](const std::optional<ScrollbackLimit>& value) {
            draft_ = value;
            editor_->setValue(value);
        },
        this);
    // A lines field that appears shows the draft's count; otherwise the editor keeps our text
    // for when it appears.
    if (draft_ && !draft_->isUnlimited())
        linesText_ = editor_->finiteLinesText();
    else
        editor_->setFiniteLinesText(linesText_);
    connect(editor_, &ScrollbackLimitEditor::finiteLinesTextChanged, this,
            [this](const QString& text) { linesText_ = text; });
    layout->addWidget(editor_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setDefault(true);
    connect(applyButton, &QPushButton::clicked, this, &CustomScrollbackSheet::apply);
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton);
    layout->addLayout(buttons);
}

std::optional<ScrollbackLimit> CustomScrollbackSheet::requestedLimit(const std::optional<ScrollbackLimit>& draft,
                                                                     const QString& linesText)
{
    if (draft && !draft->isUnlimited()) {
        if (const std::optional<qint64> typed = ScrollbackLimit::parseLineCount(linesText))
            return ScrollbackLimit::finite(ScrollbackLimit::clamp(*typed));
    }
    return draft;
}

void CustomScrollbackSheet::apply()
{
    const std::optional<ScrollbackLimit> requested = requestedLimit(draft_, linesText_);
    const ApplyHandler handler = onApply_;
    // Closed first: a reduction then asks over the pane, not over this sheet.
    accept();
    if (handler)
        handler(requested);
}

} // namespace zenquil
