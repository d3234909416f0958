/*
 * Builds and runs the dialog for creating or refreshing a pane, with the form model as the single
 * source of truth. User input goes into the form through its setters; the form's change signals
 * lead back to refresh(), which redraws the widgets from the form. The constructor creates the
 * form, builds the widgets, connects the signals and draws once, in that order, because the later
 * steps use what the earlier ones made. Submission passes the form to a callback, and the sheet
 * closes when the form asks for dismissal. Background lookups and sub-sheets hold guarded
 * pointers, since either side may be gone first.
 */
#include "Views/NewPane/NewPaneSheet.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Models/Profile.h"
#include "Models/ProfileSnapshotBuilder.h"
#include "Platform/Process/ShellResolver.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "Views/NewPane/CLIOptionsSheet.h"
#include "Views/NewPane/MoreSettingsSheet.h"
#include "Views/NewPane/SaveProfileSheet.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/NewPaneFormModel.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// A whole-width card that is one button: icon, title over detail, chevron.
class CardButton final : public QPushButton {
public:
    // Builds the card and hands its two text labels back through the reference parameters, so the
    // caller can fill them later. The labels belong to the button once its layout takes them in,
    // so the caller's pointers are valid only while the card exists.
    CardButton(const QString& objectName, const QString& symbol, QLabel*& title, QLabel*& detail)
    {
        setObjectName(objectName);
        // An auto-default button becomes the dialog's default while it has focus. Left on, Return
        // would press a focused card instead of the open button.
        setAutoDefault(false);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QColor outline = [] {
            QColor c = Theme::primaryLabel();
            c.setAlphaF(0.10f);
            return c;
        }();
        // The selector names this object, so the style stays on this one card. The two-string
        // arg() fills %1 and %2 together, then each following arg() takes the lowest number left:
        // red, green and blue as 0 to 255, alpha as a fraction.
        setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid rgba(%3,%4,%5,%6); "
                                     "border-radius: 6px; }")
                          .arg(objectName, Theme::cardBackground().name())
                          .arg(outline.red())
                          .arg(outline.green())
                          .arg(outline.blue())
                          .arg(outline.alphaF()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(symbol, Theme::secondaryLabel(), QSize(16, 16), devicePixelRatioF()));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = SheetParts::label(QString(), TextStyle::Subheadline, Theme::primaryLabel());
        detail = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel());
        detail->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel;
        chevron->setPixmap(SymbolIcon::pixmap(u"chevron.right", Theme::secondaryLabel(), QSize(10, 10),
                                              devicePixelRatioF()));
        row->addWidget(chevron);
        // The labels only draw: a press anywhere on the card is the button's.
        for (QLabel* l : {icon, title, detail, chevron})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // QPushButton computes its size from its own text and icon, and both are empty here. With a
    // fixed vertical policy the height comes straight from this hint, so without the layout's size
    // the card would be too low for its labels.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
};

// Returns a parentless box whose first row is the heading, and points `column` at its layout for
// the caller to fill. The caller must put the box into a layout, which then owns it. buildLayout()
// reuses one `column` variable, so a section has to be filled before the next call redirects it.
QWidget* sectionBox(const QString& heading, QVBoxLayout*& column)
{
    auto* box = new QWidget;
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SheetParts::label(heading, TextStyle::Subheadline, Theme::secondaryLabel()));
    return box;
}

} // namespace

// The form is a child of the sheet and is destroyed with it, which is why `form_` can be a plain
// pointer here while the detached lookups need a guarded one. The settings are not owned, so they
// are held through a QPointer and checked before use.
NewPaneSheet::NewPaneSheet(std::shared_ptr<Tab> tab, std::shared_ptr<Pane> refreshingPane, AppState& appState,
                           AppSettings& appSettings, Submit submit, QWidget* parent)
    : QDialog(parent)
    , appSettings_(&appSettings)
    , form_(new NewPaneFormModel(appState, appSettings, std::move(tab), std::move(refreshingPane), this))
    , submit_(std::move(submit))
{
    setObjectName(QStringLiteral("new-pane-sheet"));
    setWindowTitle(form_->isRefreshing() ? QStringLiteral("Refresh Pane") : QStringLiteral("New Pane"));
    SheetParts::prepareSheet(*this);
    setFixedWidth(460);
    buildLayout();

    // The listed signals share one member-pointer type, which lets a single loop connect them. One
    // user action may emit several of them, so refresh() must give the same result when it runs
    // repeatedly.
    for (auto signal :
         {&NewPaneFormModel::sessionInputChanged, &NewPaneFormModel::selectedHarnessChanged,
          &NewPaneFormModel::selectedProfileIDChanged, &NewPaneFormModel::optionStatesChanged,
          &NewPaneFormModel::envVarStatesChanged, &NewPaneFormModel::isPriorityChanged,
          &NewPaneFormModel::agentControlInjectionEnabledChanged, &NewPaneFormModel::scrollbackOverrideChanged,
          &NewPaneFormModel::scrollbackLinesTextChanged, &NewPaneFormModel::derivedStateChanged})
        connect(form_, signal, this, &NewPaneSheet::refresh);
    // The summary of the settings card reads the scope-free settings the form does not watch.
    connect(&appSettings, &AppSettings::defaultScrollbackChanged, this, &NewPaneSheet::refresh);
    connect(form_, &NewPaneFormModel::dismissRequested, this, [this] {
        // A sub-sheet that leads here closes before its parent does.
        closeSubSheets();
        accept();
    });
    // None of the signals has fired yet, so this first call fills the labels and pickers that
    // buildLayout() left empty.
    refresh();
}

NewPaneSheet::~NewPaneSheet() = default;

// Null when no such sheet exists. The guarded pointer clears itself on deletion, which happens
// from the event loop after the sheet finishes, so a sheet that has just closed can still be
// returned for a moment.
CLIOptionsSheet* NewPaneSheet::cliOptionsSheet() const
{
    return cliOptionsSheet_;
}

MoreSettingsSheet* NewPaneSheet::moreSettingsSheet() const
{
    return moreSettingsSheet_;
}

SaveProfileSheet* NewPaneSheet::saveProfileSheet() const
{
    return saveProfileSheet_;
}

// The returned function shares ownership of the flow, so the flow lives at least as long as the
// sheet's copy of the callback.
NewPaneSheet::Submit NewPaneSheet::flowSubmit(std::shared_ptr<PaneCreationFlow> flow)
{
    return [flow](NewPaneFormModel& form) { startDetached(flow->submit(form)); };
}

namespace {

// Takes its arguments by value because the caller does not wait: they are kept in the coroutine's
// frame until the answer arrives. That includes `lookup`, whose captures a coroutine lambda may
// still be using while it is suspended.
QCoro::Task<void> lookUpTool(QPointer<NewPaneFormModel> form, NewPaneSheet::ToolLookup lookup, Harness tool,
                             QString shell)
{
    QCoro::Task<bool> looking = lookup(tool, std::move(shell));
    const bool found = co_await std::move(looking);
    // The sheet and its form may have been destroyed during the wait, so the pointer is tested
    // after the await and not before it.
    if (form)
        form->setToolFound(tool, found);
}

QCoro::Task<void> listCheckouts(QPointer<NewPaneFormModel> form, NewPaneSheet::CheckoutLookup lookup)
{
    // The optional keeps a failed listing apart from a successful empty one: an empty list is
    // still passed to the form, a failure passes nothing.
    std::optional<QList<GitWorktreeListEntry>> checkouts;
    try {
        QCoro::Task<QList<GitWorktreeListEntry>> listing = lookup();
        checkouts = co_await std::move(listing);
    } catch (...) {
        // Not a repository, or git failed: the creation says why, if it comes to that.
    }
    if (form && checkouts)
        form->setCheckouts(*checkouts);
}

} // namespace

// Does nothing for an empty function or for a refreshing pane.
void NewPaneSheet::lookUpCheckouts(CheckoutLookup lookup)
{
    if (lookup && !form_->isRefreshing())
        startDetached(listCheckouts(QPointer<NewPaneFormModel>(form_), std::move(lookup)));
}

void NewPaneSheet::lookUpTools(ToolLookup lookup)
{
    if (!lookup || !appSettings_)
        return;
    // The shell is resolved once, so all lookups of this call use the same one. They run
    // independently and may finish in any order; each result carries its own tool, so the order
    // does not matter. `lookup` is copied for each start because the next round needs it again.
    const QString shell = ShellResolver::resolved(appSettings_->preferredShell());
    for (Harness tool : form_->activeToolList())
        startDetached(lookUpTool(QPointer<NewPaneFormModel>(form_), lookup, tool, shell));
}

QString NewPaneSheet::displayName(Harness harness)
{
    return PaneSettingsSheet::harnessDisplayName(harness);
}

// Creates the widgets once, from the constructor. Text and visibility that depend on the form's
// state are left to refresh(); only what depends on the refreshing mode is settled here.
void NewPaneSheet::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The height follows the content, never compressed.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    const bool refreshing = form_->isRefreshing();

    title_ = SheetParts::label(refreshing ? QStringLiteral("Refresh Pane") : QStringLiteral("New Pane"),
                               TextStyle::Headline, Theme::primaryLabel());
    layout->addWidget(title_);

    QVBoxLayout* column = nullptr;
    profileSection_ = sectionBox(QStringLiteral("Profile"), column);
    profilePicker_ = new QComboBox;
    profilePicker_->setObjectName(QStringLiteral("new-pane-profile-picker"));
    profilePicker_->setAccessibleName(QStringLiteral("Profile"));
    profilePicker_->setFixedWidth(180);
    column->addWidget(profilePicker_, 0, Qt::AlignLeft);
    // Only the user's choice re-applies a profile, not the list being rebuilt.
    connect(profilePicker_, &QComboBox::activated, this, [this](int index) {
        // The "Custom" row carries no data, so its QVariant is invalid and becomes nullopt,
        // meaning no profile. Any other row yields the UUID stored by rebuildProfilePicker().
        const QVariant id = profilePicker_->itemData(index);
        form_->chooseProfile(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
        focusSessionField();
    });
    layout->addWidget(profileSection_);

    toolSection_ = sectionBox(QStringLiteral("Harness"), column);
    toolPicker_ = new QWidget;
    toolPicker_->setObjectName(QStringLiteral("new-pane-cli-picker"));
    toolPicker_->setAccessibleName(QStringLiteral("Harness"));
    // Stays empty until rebuildToolPicker() adds the segments. That method casts this layout back
    // to QHBoxLayout, so the type here must match.
    auto* segments = new QHBoxLayout(toolPicker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    toolGroup_ = new QButtonGroup(toolPicker_);
    toolGroup_->setExclusive(true);
    column->addWidget(toolPicker_, 0, Qt::AlignLeft);
    noToolsNotice_ = new QWidget;
    auto* notice = new QHBoxLayout(noToolsNotice_);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    auto* warning = new QLabel;
    warning->setPixmap(SymbolIcon::pixmap(u"exclamationmark.triangle", Theme::secondaryLabel(), QSize(12, 12)));
    notice->addWidget(warning);
    auto* text = new QHBoxLayout;
    text->setSpacing(0);
    text->addWidget(SheetParts::label(QStringLiteral("No tools are active. Enable a tool in "), TextStyle::Subheadline,
                                      Theme::secondaryLabel()));
    text->addWidget(SheetParts::label(QStringLiteral("Settings → Harnesses"), TextStyle::Subheadline, Theme::accent()));
    notice->addLayout(text);
    notice->addStretch(1);
    column->addWidget(noToolsNotice_);
    layout->addWidget(toolSection_);

    QWidget* session = sectionBox(QStringLiteral("Session, branch, or worktree"), column);
    sessionField_ = new QLineEdit;
    sessionField_->setObjectName(QStringLiteral("new-pane-name-field"));
    sessionField_->setPlaceholderText(QStringLiteral("auth-refactor, origin/feature, my-worktree, …"));
    sessionField_->setEnabled(!refreshing);
    // textEdited reports typing but not setText(), so refresh() can write the form's value into
    // the field without sending it back to the form.
    connect(sessionField_, &QLineEdit::textEdited, form_, &NewPaneFormModel::setSessionInput);
    column->addWidget(sessionField_);
    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    notes->addWidget(SheetParts::label(QStringLiteral("Session name, branch ref, or worktree."), TextStyle::Caption,
                                       Theme::tertiaryLabel()));
    worktreePreview_ =
        SheetParts::monospacedLabel(QString(), Fonts::pixelSize(TextStyle::Caption), Theme::tertiaryLabel());
    worktreePreview_->setWordWrap(true);
    notes->addWidget(worktreePreview_);
    validationError_ = SheetParts::label(QString(), TextStyle::Caption, Theme::systemRed());
    validationError_->setObjectName(QStringLiteral("new-pane-name-error"));
    validationError_->setWordWrap(true);
    notes->addWidget(validationError_);
    column->addLayout(notes);
    layout->addWidget(session);

    optionsSection_ = sectionBox(QStringLiteral("CLI Options"), column);
    optionsCard_ = new CardButton(QStringLiteral("new-pane-cli-options-button"), QStringLiteral("slider.horizontal.3"),
                                  optionsTitle_, optionsDetail_);
    // Caps the detail at two lines of its font: with a line spacing of 15 pixels the label gets at
    // most 30, and longer text is cut off instead of stretching the card.
    optionsDetail_->setMaximumHeight(optionsDetail_->fontMetrics().lineSpacing() * 2);
    connect(optionsCard_, &QPushButton::clicked, this, &NewPaneSheet::showCLIOptions);
    column->addWidget(optionsCard_);
    layout->addWidget(optionsSection_);

    QWidget* settings = sectionBox(QStringLiteral("Pane Settings"), column);
    // The title never changes after this, so a local pointer is enough. The detail label is kept
    // as a member because refresh() rewrites it.
    QLabel* settingsTitle = nullptr;
    auto* settingsCard = new CardButton(QStringLiteral("new-pane-more-settings-button"), QStringLiteral("gearshape"),
                                        settingsTitle, settingsDetail_);
    settingsTitle->setText(QStringLiteral("More Settings"));
    connect(settingsCard, &QPushButton::clicked, this, &NewPaneSheet::showMoreSettings);
    column->addWidget(settingsCard);
    layout->addWidget(settings);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = SheetParts::button(QStringLiteral("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("new-pane-cancel-button"));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancelButton_);
    // A refresh has no save button, and `saveProfileButton_` stays null for the sheet's whole
    // life. Code that uses it has to test for that.
    if (!refreshing) {
        saveProfileButton_ = SheetParts::button(QStringLiteral("Save Profile & Create"));
        saveProfileButton_->setObjectName(QStringLiteral("new-pane-save-profile-button"));
        connect(saveProfileButton_, &QPushButton::clicked, this, &NewPaneSheet::showSaveProfile);
        buttons->addWidget(saveProfileButton_);
    }
    // The one default button: Return anywhere in the sheet, the session field included, and
    // nothing while it is disabled.
    openButton_ = new QPushButton(refreshing ? QStringLiteral("Refresh") : QStringLiteral("Create Pane"));
    openButton_->setObjectName(QStringLiteral("new-pane-open-button"));
    openButton_->setDefault(true);
    connect(openButton_, &QPushButton::clicked, this, &NewPaneSheet::create);
    buttons->addWidget(openButton_);
    layout->addLayout(buttons);
}

void NewPaneSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Preparing the form again then would act on a sheet the user is already working in.
    if (event->spontaneous())
        return;
    form_->prepareForPresentation();
    refresh();
    // The focus is set shortly after the show event has been handled. The sheet is the timer's
    // context object, so nothing is called if it is deleted first. A refreshing sheet skips this
    // because its field is disabled.
    if (!form_->isRefreshing())
        QTimer::singleShot(100, this, &NewPaneSheet::focusSessionField);
}

void NewPaneSheet::focusSessionField()
{
    if (sessionField_->isEnabled())
        sessionField_->setFocus(Qt::OtherFocusReason);
}

// Keeps the segments in step with the active tools. refresh() calls this on every form change, so
// the buttons are replaced only when the list differs in content or order.
void NewPaneSheet::rebuildToolPicker()
{
    const QList<Harness> tools = form_->activeToolList();
    // `builtTools_` starts out empty, so an empty first list would look already built. The flag
    // lets the first call through regardless.
    if (builtToolsOnce_ && tools == builtTools_)
        return;
    builtToolsOnce_ = true;
    builtTools_ = tools;
    // Old buttons leave the group at once, so they no longer take part in its exclusive check, but
    // are deleted later: a rebuild may be running inside the click handler of one of them.
    for (QAbstractButton* b : std::as_const(toolButtons_)) {
        toolGroup_->removeButton(b);
        b->deleteLater();
    }
    toolButtons_.clear();
    auto* segments = static_cast<QHBoxLayout*>(toolPicker_->layout());
    for (Harness harness : tools) {
        QToolButton* b = SheetParts::segment(displayName(harness));
        b->setObjectName(QStringLiteral("new-pane-cli-picker-") + harnessRawValue(harness));
        toolGroup_->addButton(b);
        segments->addWidget(b);
        toolButtons_.insert(harness, b);
        // A click by the user; the form's own changes only move the check.
        connect(b, &QToolButton::clicked, this, [this, harness] {
            // Clicking the tool that is already selected does not choose it again; it just returns
            // the focus to the session field.
            if (form_->selectedHarness() != harness)
                form_->chooseHarness(harness);
            focusSessionField();
        });
    }
}

// Refills the list from the settings on each refresh and then restores the selection. Signals are
// blocked so that clearing and refilling do not look like changes of the current row.
void NewPaneSheet::rebuildProfilePicker()
{
    const QSignalBlocker blocker(profilePicker_);
    profilePicker_->clear();
    profilePicker_->addItem(QStringLiteral("Custom"));
    const QList<Harness> tools = form_->activeToolList();
    for (const Profile& profile : appSettings_ ? appSettings_->profiles() : QList<Profile>{}) {
        // Profiles of inactive tools are left out, so a row number is not an index into the
        // settings' list. Rows must be identified by the stored id.
        if (!tools.contains(profile.harness))
            continue;
        profilePicker_->addItem(profile.name + QStringLiteral(" (") + displayName(profile.harness) + u')',
                                QVariant::fromValue(profile.id));
    }
    // Row 0 is "Custom" and also the fallback. With profiles A, B and C where B's tool is
    // inactive, the rows are Custom, A, C: selecting C gives 2, while B is not found, findData()
    // returns -1 and the index becomes 0.
    int index = 0;
    if (const std::optional<QUuid>& id = form_->selectedProfileID()) {
        const int found = profilePicker_->findData(QVariant::fromValue(*id));
        index = found >= 0 ? found : 0;
    }
    profilePicker_->setCurrentIndex(index);
}

// Redraws the sheet from the form and the settings without changing either, so it can be connected
// to any of their change signals. If the settings are gone, the sheet stays as last drawn.
void NewPaneSheet::refresh()
{
    if (!appSettings_)
        return;
    const bool refreshing = form_->isRefreshing();
    const QList<Harness> tools = form_->activeToolList();
    const std::optional<QUuid>& profileID = form_->selectedProfileID();

    // The profile section appears when at least one profile belongs to an active tool, or when a
    // profile is selected. The second case matters because a selected profile hides the tool
    // section below: the picker has to stay visible so that "Custom" can still be chosen.
    bool profileOfActiveTool = false;
    for (const Profile& profile : appSettings_->profiles())
        profileOfActiveTool = profileOfActiveTool || tools.contains(profile.harness);
    profileSection_->setVisible(!refreshing && (profileOfActiveTool || profileID.has_value()));
    rebuildProfilePicker();

    toolSection_->setVisible(!profileID.has_value());
    rebuildToolPicker();
    toolPicker_->setVisible(!tools.isEmpty());
    noToolsNotice_->setVisible(tools.isEmpty());
    // value() gives null when the selected tool has no button, for instance because it is no
    // longer active. Otherwise checking the button also unchecks the previous one through the
    // exclusive group.
    if (QAbstractButton* b = toolButtons_.value(form_->selectedHarness())) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = toolGroup_->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // the moment it takes to leave no tool marked.
        toolGroup_->setExclusive(false);
        checked->setChecked(false);
        toolGroup_->setExclusive(true);
    }

    // setText() moves the cursor to the end and drops the undo history. While the user types, the
    // form's signal leads back here with the same text; without the comparison, a letter inserted
    // in the middle would throw the cursor to the end.
    if (sessionField_->text() != form_->sessionInput())
        sessionField_->setText(form_->sessionInput());
    worktreePreview_->setText(form_->worktreePathPreview());
    const std::optional<QString> error = form_->validationError();
    validationError_->setVisible(error.has_value());
    validationError_->setText(error.value_or(QString()));

    // Environment variables count only for a tool that supports them. With no CLI options and two
    // variables, the section shows if hasEnvVars() is true and hides if it is false.
    const bool hasOptions = !form_->activeOptions().isEmpty()
                            || (HarnessFacts::of(form_->selectedHarness()).hasEnvVars()
                                && !form_->currentEnvVarOptions().isEmpty());
    optionsSection_->setVisible(hasOptions);
    const PaneCreationSummary summary = form_->paneCreationSummary();
    optionsTitle_->setText(summary.title());
    optionsDetail_->setText(summary.detail());
    settingsDetail_->setText(form_->advancedSettingsSummary());

    const bool canSubmit = form_->canSubmit();
    openButton_->setEnabled(canSubmit);
    // Saving needs a submittable form that holds something new. Without a profile the button
    // follows canSubmit; with an untouched profile it is disabled, and with a modified one it is
    // enabled again.
    if (saveProfileButton_)
        saveProfileButton_->setEnabled(canSubmit && (!profileID || form_->isFormModifiedFromProfile()));
}

// Checks canSubmit itself because saveProfileAndCreate() also calls it, not just the open button.
// It does not close the sheet: that happens when the form emits dismissRequested.
void NewPaneSheet::create()
{
    if (!form_->canSubmit() || !submit_)
        return;
    submit_(*form_);
}

void NewPaneSheet::showCLIOptions()
{
    if (cliOptionsSheet_)
        return;
    // The callbacks capture this sheet without a guard, which holds because the sub-sheet is its
    // child and cannot outlive it.
    cliOptionsSheet_ = new CLIOptionsSheet(
        *form_, [this](const CLIOptionConfig& option) { addCLIOptionToGlobal(option); },
        [this](const EnvVarConfig& variable) { addEnvVarToGlobal(variable); }, this);
    // Deleting the finished sheet clears the guarded pointer, and that is what lets the guard
    // above pass the next time. open() returns at once, so the result arrives through `finished`
    // and not as a return value.
    connect(cliOptionsSheet_, &QDialog::finished, cliOptionsSheet_, &QObject::deleteLater);
    cliOptionsSheet_->open();
}

// Opens at most one settings sheet at a time. Changes made there go into the shared form, whose
// signals then update the summary on this sheet's card.
void NewPaneSheet::showMoreSettings()
{
    if (moreSettingsSheet_ || !appSettings_)
        return;
    moreSettingsSheet_ = new MoreSettingsSheet(*form_, *appSettings_, this);
    connect(moreSettingsSheet_, &QDialog::finished, moreSettingsSheet_, &QObject::deleteLater);
    moreSettingsSheet_->open();
}

void NewPaneSheet::showSaveProfile()
{
    // The button's enabled state doubles as the rule for saving, so a direct call is refused under
    // the same conditions as a click. For a refreshing pane there is no button and the call does
    // nothing.
    if (saveProfileSheet_ || !saveProfileButton_ || !saveProfileButton_->isEnabled())
        return;
    const std::optional<Profile> selected = form_->selectedProfile();
    // The selected profile's name is offered as the starting name; without a profile it is an
    // empty string.
    saveProfileSheet_ = new SaveProfileSheet(selected ? selected->name : QString(), form_->selectedHarness(),
                                             [this](const QString& name) { saveProfileAndCreate(name); }, this);
    connect(saveProfileSheet_, &QDialog::finished, saveProfileSheet_, &QObject::deleteLater);
    saveProfileSheet_->open();
}

// Collects the form's values into drafts keyed by option id, lets the snapshot builder turn them
// into profile entries, then stores and selects the profile before creating the pane.
void NewPaneSheet::saveProfileAndCreate(const QString& name)
{
    if (!appSettings_)
        return;
    const std::optional<Profile> selected = form_->selectedProfile();
    const Harness harness = form_->selectedHarness();

    QHash<QString, ProfileOptionDraft> optionDrafts;
    const QMap<QString, OptionState>& optionStates = form_->optionStates();
    for (const CLIOptionConfig& option : form_->activeOptions()) {
        ProfileOptionDraft draft;
        // An option without a recorded state keeps the draft's default values, but still gets a
        // draft.
        if (const auto it = optionStates.find(option.id); it != optionStates.end()) {
            draft.enabled = it->enabled;
            draft.value = it->value;
            draft.values = it->values;
        }
        // `showOnPaneCreate` is taken from the selected profile's entry with the same id. Without
        // a profile, or for an option the profile lacks, the draft's default stands.
        if (selected) {
            for (const ProfileCLIOption& entry : selected->cliOptions) {
                if (entry.id == option.id) {
                    draft.showOnPaneCreate = entry.showOnPaneCreate;
                    break;
                }
            }
        }
        optionDrafts.insert(option.id, draft);
    }
    Profile profile;
    // A fresh id makes this a separate profile: the one it was based on stays unchanged, even if
    // both have the same name.
    profile.id = Uuid::create();
    profile.name = name;
    profile.harness = harness;
    profile.cliOptions = ProfileSnapshotBuilder::cliOptions(form_->activeOptions(), optionDrafts);
    // For a tool without environment variables the profile's list is left as default-constructed.
    if (HarnessFacts::of(harness).hasEnvVars()) {
        QHash<QString, ProfileOptionDraft> envDrafts;
        const QMap<QString, OptionState>& envStates = form_->envVarStates();
        for (const EnvVarConfig& variable : form_->currentEnvVarOptions()) {
            ProfileOptionDraft draft;
            if (const auto it = envStates.find(variable.id); it != envStates.end()) {
                draft.enabled = it->enabled;
                draft.value = it->value;
            }
            if (selected) {
                for (const ProfileEnvVar& entry : selected->envVars) {
                    if (entry.id == variable.id) {
                        draft.showOnPaneCreate = entry.showOnPaneCreate;
                        break;
                    }
                }
            }
            envDrafts.insert(variable.id, draft);
        }
        profile.envVars = ProfileSnapshotBuilder::environmentVariables(form_->currentEnvVarOptions(), envDrafts);
    }
    // The list is copied, extended and set as a whole. The profile must be in the settings before
    // its id is selected, because the selection triggers lookups by id, such as the one in
    // rebuildProfilePicker(), which would otherwise fall back to "Custom".
    QList<Profile> profiles = appSettings_->profiles();
    profiles.append(profile);
    appSettings_->setProfiles(profiles);
    form_->setSelectedProfileID(profile.id);
    // The settings writer writes the profiles; a failed write keeps the profile for this run
    // and the pane is created all the same.
    create();
}

// Marks the option as available in the selected tool's catalog by editing a copy and setting it
// back. It changes an existing entry and never adds one: for an unknown id the catalog is written
// back as it was. The shell is skipped.
void NewPaneSheet::addCLIOptionToGlobal(const CLIOptionConfig& option)
{
    if (!appSettings_)
        return;
    const Harness harness = form_->selectedHarness();
    if (harness == Harness::Shell)
        return;
    QList<CLIOptionConfig> catalog = appSettings_->cliOptions(harness);
    for (CLIOptionConfig& entry : catalog) {
        if (entry.id == option.id) {
            entry.isAvailable = true;
            break;
        }
    }
    appSettings_->setCliOptions(harness, catalog);
}

void NewPaneSheet::addEnvVarToGlobal(const EnvVarConfig& variable)
{
    if (!appSettings_)
        return;
    const Harness harness = form_->selectedHarness();
    // Here the tool's support for environment variables decides, not whether it is the shell. The
    // rest works like addCLIOptionToGlobal().
    if (!HarnessFacts::of(harness).hasEnvVars())
        return;
    QList<EnvVarConfig> catalog = appSettings_->envVarOptions(harness);
    for (EnvVarConfig& entry : catalog) {
        if (entry.id == variable.id) {
            entry.isAvailable = true;
            break;
        }
    }
    appSettings_->setEnvVarOptions(harness, catalog);
}

void NewPaneSheet::closeSubSheets()
{
    // The explicit element type converts three different guarded pointers to one base pointer; a
    // deleted or never opened sheet comes out as null.
    for (QDialog* sheet : std::initializer_list<QDialog*>{cliOptionsSheet_, moreSettingsSheet_, saveProfileSheet_}) {
        // A sheet that has finished but is not yet deleted is hidden, so the visibility test keeps
        // it from finishing twice. done() emits `finished`, which schedules deletion for later; a
        // save sheet whose callback led here therefore survives until that callback returns.
        if (sheet && sheet->isVisible())
            sheet->done(QDialog::Accepted);
    }
}

} // namespace zenquil
