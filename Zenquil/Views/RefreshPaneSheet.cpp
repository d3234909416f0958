/*
 * Builds a small window-modal dialog with two large choice buttons and a Cancel button, and turns
 * a click into one of two callbacks given at construction. Helpers make the labels and buttons,
 * and the constructor lays them out and connects them. A choice goes through choose(), which locks
 * the weak pane pointer, runs the matching callback and then accepts the dialog, while Cancel
 * rejects it without a callback.
 */
#include "Views/RefreshPaneSheet.h"

#include "Workspace/Pane.h"
#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

QLabel* refreshLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Pane names come from the user and from agents: never interpret them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void useSecondaryStyle(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel());
    label->setPalette(palette);
}

// A full-width button whose label is a title above a caption, both at the leading edge.
QPushButton* choiceButton(const QString& title, const QString& caption, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    // The button has no text of its own, only child labels, so assistive tools need the title set
    // here.
    button->setAccessibleName(title);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(10, 6, 10, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = refreshLabel(title, button);
    QFont titleFont = Fonts::font(TextStyle::Body);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    QLabel* captionLabel = refreshLabel(caption, button);
    captionLabel->setFont(Fonts::font(TextStyle::Caption));
    useSecondaryStyle(captionLabel);
    for (QLabel* label : {titleLabel, captionLabel}) {
        // The whole rectangle, labels included, is the button's hit area.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    row->addLayout(texts);
    row->addStretch(1);
    button->setMinimumHeight(row->sizeHint().height());
    return button;
}

} // namespace

RefreshPaneSheet::RefreshPaneSheet(const std::shared_ptr<Pane>& pane, PaneAction onQuickRefresh,
                                   PaneAction onRefreshWithSettings, QWidget* parent)
    : QDialog(parent)
    , pane_(pane)
    , onQuickRefresh_(std::move(onQuickRefresh))
    , onRefreshWithSettings_(std::move(onRefreshWithSettings))
{
    setObjectName(QStringLiteral("refresh-pane-sheet"));
    setWindowTitle(tr("Refresh Pane"));
    setWindowModality(Qt::WindowModal);
    // With margins of 24 on each side, 320 leaves 272 for the texts, and the subtitle wraps at
    // that width.
    setFixedWidth(320);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QLabel* title = refreshLabel(tr("Refresh Pane"), this);
    title->setObjectName(QStringLiteral("refresh-pane-title"));
    title->setFont(Fonts::font(TextStyle::Headline));
    layout->addWidget(title);

    // A null pane gives an empty name here, and choose() then finds nothing to lock and only
    // closes the sheet.
    QLabel* subtitle = refreshLabel(subtitleText(pane ? pane->name() : QString()), this);
    subtitle->setObjectName(QStringLiteral("refresh-pane-subtitle"));
    subtitle->setFont(Fonts::font(TextStyle::Subheadline));
    subtitle->setWordWrap(true);
    useSecondaryStyle(subtitle);
    layout->addWidget(subtitle);

    auto* choices = new QVBoxLayout;
    choices->setSpacing(8);
    quickButton_ = choiceButton(tr("Refresh and Continue"), tr("Restart with the same settings and --continue"),
                                QStringLiteral("refresh-pane-quick"), this);
    settingsButton_ = choiceButton(tr("Refresh with New Settings…"), tr("Reconfigure CLI options before restarting"),
                                   QStringLiteral("refresh-pane-settings"), this);
    // Return runs the quick refresh.
    quickButton_->setDefault(true);
    quickButton_->setAutoDefault(true);
    // QDialog hands the default role to a focused auto-default button, so this is switched off
    // here and on Cancel to leave Return with the quick refresh. Space still presses the focused
    // button.
    settingsButton_->setAutoDefault(false);
    choices->addWidget(quickButton_);
    choices->addWidget(settingsButton_);
    layout->addLayout(choices);

    auto* cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("refresh-pane-cancel"));
    cancelButton_->setAutoDefault(false);
    cancelRow->addWidget(cancelButton_);
    layout->addLayout(cancelRow);

    connect(quickButton_, &QPushButton::clicked, this, [this] { choose(onQuickRefresh_); });
    connect(settingsButton_, &QPushButton::clicked, this, [this] { choose(onRefreshWithSettings_); });
    // Escape rejects the dialog as well: both only dismiss.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QString RefreshPaneSheet::subtitleText(const QString& paneName)
{
    return tr("Restart \"%1\" with a fresh environment.").arg(paneName);
}

// Works on a locked pointer, which keeps the pane alive for the length of the callback. If the
// pane is gone or the callback is empty, nothing is reported, yet the sheet still closes. The
// callback must leave the sheet alive, since accept() follows it.
void RefreshPaneSheet::choose(const PaneAction& action)
{
    // The presenter hears the choice while the sheet is still up.
    if (const std::shared_ptr<Pane> pane = pane_.lock(); pane && action)
        action(*pane);
    accept();
}

} // namespace zenquil
