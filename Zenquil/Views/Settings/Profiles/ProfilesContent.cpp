/*
 * Draws the saved profiles as a list in a settings form and carries out what the user does with
 * them. Buttons and menus report a profile's id to the action methods, which look up its current
 * place and change the list through AppSettings::modifyProfiles. They do not touch the widgets:
 * refresh, connected to profilesChanged, builds the list section anew. Creating and editing go
 * through a ProfileEditorSheet, whose save handler leads to merge; a sheet still open is raised or
 * replaced rather than joined by a second one.
 */
#include "Views/Settings/Profiles/ProfilesContent.h"

#include "Models/AppSettings.h"
#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Settings/Profiles/ProfileEditorSheet.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Walks the list from the front and gives the first match, or nothing for an unknown id. The index
// holds until the list changes, so callers look it up right before use instead of keeping it.
std::optional<qsizetype> indexOf(const QList<Profile>& profiles, const QUuid& id)
{
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id == id)
            return i;
    }
    return std::nullopt;
}

// Adds a plain "s" unless n is 1: 1 gives "1 flag", 3 gives "3 flags", 0 would give "0 flags". The
// noun must therefore form its plural that way.
QString counted(qsizetype n, const char* noun)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

// Secondary caption text on a rounded quaternary fill.
QLabel* badge(const QString& text, const QString& objectName, QWidget* parent)
{
    QLabel* label = SheetParts::label(text, TextStyle::Caption2, Theme::secondaryLabel(), parent);
    label->setObjectName(objectName);
    // The colour is written into the style sheet as text, alpha included, so it stays as it was
    // when the badge was built.
    const QColor fill = Theme::quaternaryLabel();
    label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); border-radius: 4px; "
                                        "padding: 8px 5px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha()));
    return label;
}

// The tint is picked from `enabled` once, here. Calling setEnabled later would leave the old
// colour, so a changed state needs a new button, which refresh provides by rebuilding the rows.
QToolButton* arrowButton(const char* symbol, const QString& accessibleName, const QString& objectName, bool enabled,
                         QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    const QIcon icon = SymbolIcon::icon(QString::fromLatin1(symbol), enabled ? Theme::secondaryLabel() : Theme::tertiaryLabel());
    // Without an icon the name becomes the visible text, so the button is not left blank.
    if (icon.isNull())
        button->setText(accessibleName);
    else
        button->setIcon(icon);
    button->setEnabled(enabled);
    return button;
}

} // namespace

ProfilesContent::ProfilesContent(AppSettings& appSettings, AppState& appState, QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
    , appState_(appState)
{
    // A plain child widget does not paint the palette's Window colour by itself; without this the
    // colour set below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new SettingsForm(this);
    layout->addWidget(form_);

    // The holder keeps the list's place above the "New Profile" section. refresh swaps the section
    // inside it, and the rest of the form stays as built here.
    auto* holder = new QWidget;
    listHolder_ = new QVBoxLayout(holder);
    listHolder_->setContentsMargins(0, 0, 0, 0);
    form_->addBlock(holder);

    SettingsFormSection* actions = form_->addSection();
    auto* newProfile = new QPushButton(QStringLiteral("New Profile"));
    newProfile->setObjectName(QStringLiteral("profile-new-button"));
    newProfile->setFlat(true);
    // Keeps Return, pressed elsewhere in a surrounding dialog, from triggering this button.
    newProfile->setAutoDefault(false);
    newProfile->setIcon(SymbolIcon::icon(u"plus", Theme::accent()));
    newProfile->setCursor(Qt::PointingHandCursor);
    SheetParts::setForeground(newProfile, Theme::accent());
    connect(newProfile, &QPushButton::clicked, this, &ProfilesContent::createNew);
    auto* newRow = new QWidget;
    auto* newLayout = new QHBoxLayout(newRow);
    newLayout->setContentsMargins(8, 4, 8, 4);
    newLayout->addWidget(newProfile);
    newLayout->addStretch(1);
    actions->addRow(newRow);

    connect(&appSettings_, &AppSettings::profilesChanged, this, &ProfilesContent::refresh);
    // The signal reports later changes, so the first drawing is asked for here. It needs
    // listHolder_, which must be set by now.
    refresh();
}

ProfilesContent::~ProfilesContent() = default;

// The sheet may already be closed and awaiting deletion, so a non-null result does not mean that
// an editor is on screen; openEditor also checks isVisible().
ProfileEditorSheet* ProfilesContent::editor() const
{
    return editor_;
}

// Counts enabled entries and leaves out a kind that has none. Five options with two enabled plus
// one enabled variable give "2 flags, 1 env var"; with nothing enabled the result is empty.
QString ProfilesContent::summary(const Profile& profile)
{
    qsizetype flags = 0;
    for (const ProfileCLIOption& option : profile.cliOptions)
        flags += option.isEnabled ? 1 : 0;
    qsizetype envVars = 0;
    for (const ProfileEnvVar& variable : profile.envVars)
        envVars += variable.isEnabled ? 1 : 0;
    QStringList parts;
    if (flags > 0)
        parts.append(counted(flags, "flag"));
    if (envVars > 0)
        parts.append(counted(envVars, "env var"));
    return parts.join(QStringLiteral(", "));
}

QString ProfilesContent::badgeText(Harness harness)
{
    return PaneSettingsSheet::harnessDisplayName(harness);
}

// ---- Actions ----

void ProfilesContent::swap(const QUuid& id, qsizetype offset)
{
    const std::optional<qsizetype> index = indexOf(appSettings_.profiles(), id);
    if (!index)
        return;
    // With three profiles, moving up from 0 gives -1 and moving down from 2 gives 3; both are
    // refused. The arrows are disabled at the ends, but a direct call can still get here.
    const qsizetype other = *index + offset;
    if (other < 0 || other >= appSettings_.profiles().size())
        return;
    appSettings_.modifyProfiles([&](QList<Profile>& profiles) { profiles.swapItemsAt(*index, other); });
}

void ProfilesContent::moveUp(const QUuid& id)
{
    swap(id, -1);
}

void ProfilesContent::moveDown(const QUuid& id)
{
    swap(id, 1);
}

void ProfilesContent::duplicate(const QUuid& id)
{
    const std::optional<qsizetype> index = indexOf(appSettings_.profiles(), id);
    if (!index)
        return;
    Profile copy = appSettings_.profiles().at(*index);
    // The copy needs an id of its own: lookups go by id and stop at the first match, so with a
    // shared one, edits to the copy would land on the original.
    copy.id = Uuid::create();
    // Names are not made unique. Duplicating "Work" twice gives two "Work Copy" entries, each
    // appended at the end of the list.
    copy.name += QStringLiteral(" Copy");
    appSettings_.modifyProfiles([&copy](QList<Profile>& profiles) { profiles.append(copy); });
}

void ProfilesContent::remove(const QUuid& id)
{
    // An unknown id ends here, without a call to modifyProfiles.
    if (!indexOf(appSettings_.profiles(), id))
        return;
    appSettings_.modifyProfiles(
        [&id](QList<Profile>& profiles) { profiles.removeIf([&id](const Profile& p) { return p.id == id; }); });
}

void ProfilesContent::edit(const QUuid& id)
{
    const std::optional<qsizetype> index = indexOf(appSettings_.profiles(), id);
    if (!index)
        return;
    openEditor(appSettings_.profiles().at(*index));
}

void ProfilesContent::createNew()
{
    openEditor(std::nullopt);
}

// Takes a saved profile into the list. The lookup runs on the list at the time of saving, so a
// profile moved while its editor was open is replaced at its new place.
void ProfilesContent::merge(const Profile& profile)
{
    appSettings_.modifyProfiles([&profile](QList<Profile>& profiles) {
        const std::optional<qsizetype> index = indexOf(profiles, profile.id);
        // An id not found is appended: a new profile, or one deleted while it was being edited,
        // which thereby returns at the end.
        if (index)
            profiles[*index] = profile;
        else
            profiles.append(profile);
    });
}

void ProfilesContent::openEditor(std::optional<Profile> profile)
{
    // Must be read before `profile` is moved into the sheet below. A new profile has no identity,
    // and two empty optionals compare equal, so a second "New Profile" raises the sheet already
    // open.
    const std::optional<QUuid> identity = profile ? std::optional<QUuid>(profile->id) : std::nullopt;
    // A saved or cancelled editor is only waiting to be deleted.
    if (editor_ && editor_->isVisible()) {
        // The same request shows the editor already open; another replaces it.
        if (editorProfileID_ == identity) {
            editor_->raise();
            editor_->activateWindow();
            return;
        }
        // Closing does not save, so the drafts in the replaced sheet are lost.
        editor_->close();
        editor_->deleteLater();
    }
    // The sheet keeps the handler; the guarded pointer turns null if this widget is destroyed, and
    // merge is then skipped.
    QPointer<ProfilesContent> self(this);
    auto* sheet = new ProfileEditorSheet(std::move(profile), appSettings_, appState_,
                                         [self](const Profile& saved) {
                                             if (self)
                                                 self->merge(saved);
                                         },
                                         this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    editorProfileID_ = identity;
    // Returns at once, without waiting for the user; the result arrives later through the handler.
    sheet->open();
}

// ---- Drawing ----

void ProfilesContent::refresh()
{
    if (listSection_) {
        // A row's own button or menu may be reporting the change that redraws the list.
        listSection_->hide();
        // Takes the old section out of the layout and the widget tree at once. Until its deletion
        // it would otherwise stand beside the new one, and a search by object name could find a
        // row twice.
        listSection_->setParent(nullptr);
        listSection_->deleteLater();
        listSection_ = nullptr;
    }
    const QList<Profile>& profiles = appSettings_.profiles();
    SettingsFormSection* section = nullptr;
    if (profiles.isEmpty()) {
        section = new SettingsFormSection(QString(), QString());
        section->setObjectName(QStringLiteral("profile-empty-state"));
        auto* empty = new QWidget;
        auto* stack = new QVBoxLayout(empty);
        stack->setContentsMargins(0, 12, 0, 12);
        stack->setSpacing(8);
        auto* symbol = new QLabel(empty);
        const int size = 36;
        const QPixmap pixmap = SymbolIcon::pixmap(u"person.crop.rectangle.stack", Theme::quaternaryLabel(),
                                                  QSize(size, size), devicePixelRatioF());
        if (!pixmap.isNull())
            symbol->setPixmap(pixmap);
        stack->addWidget(symbol, 0, Qt::AlignHCenter);
        stack->addWidget(SheetParts::label(QStringLiteral("No profiles yet"), TextStyle::Body, Theme::secondaryLabel(), empty),
                         0, Qt::AlignHCenter);
        QLabel* hint = SheetParts::label(
            QStringLiteral("Create a profile to save your preferred CLI configuration for quick reuse."), TextStyle::Caption,
            Theme::tertiaryLabel(), empty);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        stack->addWidget(hint);
        section->addRow(empty);
    } else {
        section = new SettingsFormSection(QStringLiteral("Profiles"), QString());
        section->setObjectName(QStringLiteral("profile-list"));
        // Index and count decide which arrows a row enables, so a move or removal can affect
        // neighbouring rows too; rebuilding them together keeps this right.
        for (qsizetype i = 0; i < profiles.size(); ++i)
            section->addRow(makeRow(profiles[i], i, profiles.size()));
    }
    listSection_ = section;
    listHolder_->addWidget(section);
}

QWidget* ProfilesContent::makeRow(const Profile& profile, qsizetype index, qsizetype count)
{
    const QString key = Uuid::format(profile.id);
    // The handlers below capture this copy, since `profile` is a reference that may be gone when a
    // button is clicked. They hold the id rather than the index, which may have shifted.
    const QUuid id = profile.id;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("profile-row-") + key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    QLabel* name = SheetParts::label(profile.name, TextStyle::Body, Theme::primaryLabel(), row);
    name->setObjectName(QStringLiteral("profile-name-") + key);
    QFont nameFont = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    titleLine->addWidget(name);
    titleLine->addWidget(badge(badgeText(profile.harness), QStringLiteral("profile-tool-badge-") + key, row));
    if (profile.statusLineConfig)
        titleLine->addWidget(badge(QStringLiteral("Custom status line"), QStringLiteral("profile-status-line-badge-") + key, row));
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    QLabel* summaryLabel = SheetParts::label(summary(profile), TextStyle::Caption, Theme::secondaryLabel(), row);
    summaryLabel->setObjectName(QStringLiteral("profile-summary-") + key);
    text->addWidget(summaryLabel);
    layout->addLayout(text, 1);

    // Of three rows, the first has "Move Up" disabled and the last "Move Down" (2 + 1 < 3 is
    // false). A single row has both disabled.
    QToolButton* up = arrowButton("chevron.up", QStringLiteral("Move Up"), QStringLiteral("profile-move-up-") + key,
                                  index > 0, row);
    connect(up, &QToolButton::clicked, this, [this, id] { moveUp(id); });
    layout->addWidget(up);
    QToolButton* down = arrowButton("chevron.down", QStringLiteral("Move Down"),
                                    QStringLiteral("profile-move-down-") + key, index + 1 < count, row);
    connect(down, &QToolButton::clicked, this, [this, id] { moveDown(id); });
    layout->addWidget(down);

    auto* actions = new QToolButton(row);
    actions->setObjectName(QStringLiteral("profile-actions-menu-") + key);
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setFixedWidth(24);
    actions->setAccessibleName(QStringLiteral("Actions"));
    const QIcon more = SymbolIcon::icon(u"ellipsis.circle", Theme::secondaryLabel());
    if (more.isNull())
        actions->setText(QStringLiteral("…"));
    else
        actions->setIcon(more);
    actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // setMenu does not take ownership; the button as parent makes the menu go away with its row.
    auto* menu = new QMenu(actions);
    QAction* editAction = menu->addAction(QStringLiteral("Edit"));
    // The action names carry no key and repeat in each row, so an action has to be looked up
    // through its own row's menu.
    editAction->setObjectName(QStringLiteral("profile-edit-action"));
    connect(editAction, &QAction::triggered, this, [this, id] { edit(id); });
    QAction* duplicateAction = menu->addAction(QStringLiteral("Duplicate"));
    duplicateAction->setObjectName(QStringLiteral("profile-duplicate-action"));
    connect(duplicateAction, &QAction::triggered, this, [this, id] { duplicate(id); });
    menu->addSeparator();
    QAction* deleteAction = menu->addAction(QStringLiteral("Delete"));
    deleteAction->setObjectName(QStringLiteral("profile-delete-action"));
    // Deletes at once, with no question asked first.
    connect(deleteAction, &QAction::triggered, this, [this, id] { remove(id); });
    actions->setMenu(menu);
    layout->addWidget(actions);
    return row;
}

} // namespace zenquil
