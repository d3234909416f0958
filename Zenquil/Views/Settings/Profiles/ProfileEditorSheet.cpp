/*
 * Runs the dialog that creates or edits a profile. The name, tool, option and variable drafts and
 * status line layout are held in the sheet; the rows write into the drafts through bindings, and
 * save() builds a Profile from them for the save handler. "Show in all profiles" is different: it
 * changes the application's catalog at once. The sheet listens for catalog and tool changes and
 * answers with rebuild(), which discards the section widgets and makes new ones from the drafts,
 * so edits outlive the widgets.
 */
#include "Views/Settings/Profiles/ProfileEditorSheet.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Models/ProfileSnapshotBuilder.h"
#include "Support/TextTrim.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Settings/Profiles/ProfileEditorEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenOptionRow.h"
#include "Views/Settings/Profiles/ProfileEditorOptionRow.h"
#include "Views/Settings/Profiles/ProfileEditorRowParts.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"
#include "Views/Theme.h"
#include "Workspace/AppState.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

const QString kSectionCaption =
    QStringLiteral("Checked options appear in the New Pane sheet so you can adjust them each time you start a pane.");

// Passing `owner` to the constructor installs the layout on it, which is what lets
// replaceContent() reach it later through holder->layout().
QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* wrappingLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = SheetParts::label(text, style, Theme::secondaryLabel(), parent);
    label->setWordWrap(true);
    return label;
}

// The rows of one list, scrolling once they are taller than `maxHeight`.
QScrollArea* rowsArea(const QList<QWidget*>& rows, int maxHeight, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    // Neither the body nor the rows have a parent yet: addWidget() gives the rows to the body, and
    // setWidget() gives the body to the scroll area.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    QVBoxLayout* layout = stack(body, 6);
    for (QWidget* row : rows)
        layout->addWidget(row);
    // Takes up spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // The layout has to be on the body before this call, or the scroll area would not show it.
    area->setWidget(body);
    // Measured once, when the list is built. With a limit of 160, three rows of 24 with gaps of 6
    // need 84 and fit; ten such rows need 294, so the area stays at 160 and scrolls.
    area->setFixedHeight(qMin(body->sizeHint().height(), maxHeight));
    return area;
}

// The caption above the visible rows, over their "show on new pane" switches.
QHBoxLayout* showOnPaneHeader(QWidget* section)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addStretch(1);
    QLabel* mark = SheetParts::label(QStringLiteral("Show on new pane"), TextStyle::Caption, Theme::secondaryLabel(), section);
    mark->setToolTip(ProfileEditorRowParts::showOnPaneTooltip());
    header->addWidget(mark);
    return header;
}

// The flat button that shows or hides the entries hidden from every profile.
QPushButton* hiddenEntriesToggle(bool shown, const QString& objectName, QWidget* section)
{
    auto* expand = new QPushButton(shown ? QStringLiteral("Fewer options") : QStringLiteral("Show all options"), section);
    expand->setObjectName(objectName);
    expand->setFlat(true);
    // Push buttons in a dialog are auto-default and would take Return while focused; this leaves
    // Return to Save.
    expand->setAutoDefault(false);
    expand->setFont(Fonts::font(TextStyle::Caption));
    SheetParts::setForeground(expand, Theme::secondaryLabel());
    return expand;
}

} // namespace

// Fills the drafts first, then builds the fixed widgets from them, connects the signals and
// finally builds the replaceable sections. `harness_` reads the member `profile_`, since the
// parameter has been moved from; `profile_` must therefore stay declared ahead of it.
ProfileEditorSheet::ProfileEditorSheet(std::optional<Profile> profile, AppSettings& appSettings, AppState& appState,
                                       SaveHandler onSave, QWidget* parent)
    : QDialog(parent)
    , profile_(std::move(profile))
    , appSettings_(appSettings)
    , appState_(appState)
    , onSave_(std::move(onSave))
    , harness_(profile_ ? profile_->harness : Harness::Claude)
{
    if (profile_) {
        seedFromProfile(*profile_);
    } else {
        // A new profile starts with Claude if that tool is active, otherwise with the first active
        // one; with no active tool it stays Claude. This is settled before initializeFromGlobal(),
        // which reads the catalogs of `harness_`.
        const QList<Harness> tools = activeToolList();
        if (!tools.contains(harness_))
            harness_ = tools.isEmpty() ? Harness::Claude : tools.first();
        initializeFromGlobal();
    }
    // A profile that brings its own layout counts as seeded, so switching the custom status line
    // off and on does not replace that layout with the global one.
    didSeedCustomStatusLineFromGlobal_ = profile_ && profile_->statusLineConfig.has_value();

    setWindowTitle(profile_ ? QStringLiteral("Edit Profile") : QStringLiteral("New Profile"));
    SheetParts::prepareSheet(*this);
    setMinimumSize(620, 420);
    resize(620, 560);

    QVBoxLayout* outer = stack(this, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profile-editor-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(20);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    title_ = SheetParts::label(windowTitle(), TextStyle::Headline, Theme::primaryLabel(), content);
    title_->setObjectName(QStringLiteral("profile-editor-title"));
    column_->addWidget(title_);

    auto* nameSection = new QWidget(content);
    QVBoxLayout* nameLayout = stack(nameSection, 8);
    nameLayout->addWidget(SheetParts::label(QStringLiteral("Profile Name"), TextStyle::Subheadline,
                                            Theme::secondaryLabel(), nameSection));
    nameField_ = new QLineEdit(nameSection);
    nameField_->setObjectName(QStringLiteral("profile-editor-name-field"));
    nameField_->setPlaceholderText(QStringLiteral("Complex Task, Quick Side Quest, …"));
    nameField_->setText(name_);
    nameLayout->addWidget(nameField_);
    column_->addWidget(nameSection);

    auto* toolSection = new QWidget(content);
    QVBoxLayout* toolLayout = stack(toolSection, 8);
    toolLayout->addWidget(
        SheetParts::label(QStringLiteral("Harness"), TextStyle::Subheadline, Theme::secondaryLabel(), toolSection));
    // The holders keep a fixed place in the column, so a section replaced later returns to the
    // same position.
    pickerHolder_ = new QWidget(toolSection);
    stack(pickerHolder_, 0);
    toolLayout->addWidget(pickerHolder_);
    column_->addWidget(toolSection);

    optionsHolder_ = new QWidget(content);
    stack(optionsHolder_, 0);
    column_->addWidget(optionsHolder_);
    envVarsHolder_ = new QWidget(content);
    stack(envVarsHolder_, 0);
    column_->addWidget(envVarsHolder_);

    auto* customToggleBlock = new QWidget(content);
    QVBoxLayout* customToggleLayout = stack(customToggleBlock, 4);
    customStatusLineToggle_ = new QCheckBox(QStringLiteral("Custom Status Line"), customToggleBlock);
    customStatusLineToggle_->setObjectName(QStringLiteral("profile-editor-custom-status-line-toggle"));
    customStatusLineToggle_->setFont(Fonts::font(TextStyle::Subheadline));
    SheetParts::setForeground(customStatusLineToggle_, Theme::primaryLabel());
    // Set before the signal is connected, so opening a profile with a custom layout does not run
    // the slot; the block is built at the end of the constructor.
    customStatusLineToggle_->setChecked(useCustomStatusLine_);
    customToggleLayout->addWidget(customStatusLineToggle_);
    customToggleLayout->addWidget(wrappingLabel(
        QStringLiteral("Override the global status line for panes using this profile."), TextStyle::Caption,
        customToggleBlock));
    column_->addWidget(customToggleBlock);

    statusLineHolder_ = new QWidget(content);
    stack(statusLineHolder_, 0);
    column_->addWidget(statusLineHolder_);
    column_->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    SheetParts::setForeground(divider, Theme::quaternaryLabel());
    outer->addWidget(divider);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 24, 24, 24);
    bar->addStretch(1);
    cancelButton_ = SheetParts::button(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("profile-editor-cancel-button"));
    // Cancel drops the drafts with the sheet, but entries already shown in all profiles stay
    // shown.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancelButton_);
    // Return anywhere in the sheet presses Save; while it is disabled Return does nothing.
    saveButton_ = new QPushButton(QStringLiteral("Save"), this);
    saveButton_->setObjectName(QStringLiteral("profile-editor-save-button"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &ProfileEditorSheet::save);
    bar->addWidget(saveButton_);
    outer->addLayout(bar);

    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        saveButton_->setEnabled(isValid());
    });
    // The name was set before textChanged was connected, so the button needs this first check; a
    // new profile opens with Save disabled while its name is empty.
    saveButton_->setEnabled(isValid());
    connect(customStatusLineToggle_, &QCheckBox::toggled, this, &ProfileEditorSheet::setUseCustomStatusLine);

    // These signals also cover changes made from this sheet through "Show in all profiles": the
    // entry then moves from the hidden list to the visible one.
    connect(&appSettings_, &AppSettings::cliOptionsChanged, this, &ProfileEditorSheet::rebuild);
    connect(&appSettings_, &AppSettings::envVarOptionsChanged, this, &ProfileEditorSheet::rebuild);
    connect(&appSettings_, &AppSettings::activeToolsChanged, this, &ProfileEditorSheet::rebuild);

    rebuild();
    // Separate from rebuild(), so a catalog change leaves the layout editor and its state in
    // place.
    rebuildStatusLineBlock();
}

ProfileEditorSheet::~ProfileEditorSheet() = default;

// ---- Derived values ----

QList<Harness> ProfileEditorSheet::activeToolList() const
{
    return appSettings_.activeHarnesses();
}

QList<CLIOptionConfig> ProfileEditorSheet::activeOptions() const
{
    return appSettings_.cliOptions(harness_);
}

// An empty list for a tool without variables lets callers loop over the result without asking
// first.
QList<EnvVarConfig> ProfileEditorSheet::currentEnvVarOptions() const
{
    return hasEnvVarCatalog(harness_) ? appSettings_.envVarOptions(harness_) : QList<EnvVarConfig>{};
}

bool ProfileEditorSheet::hasEnvVarCatalog(Harness harness)
{
    return HarnessFacts::of(harness).hasEnvVars();
}

// A name of blanks alone is refused, while " Work " passes and is stored by buildProfile() as
// "Work".
bool ProfileEditorSheet::isValid() const
{
    return !TextTrim::whitespaceAndNewlines(name_).isEmpty();
}

// ---- Filling the drafts ----

void ProfileEditorSheet::seedFromProfile(const Profile& profile)
{
    name_ = profile.name;
    // Reads the catalog of `harness_`, which the constructor has already taken from this profile.
    const QList<CLIOptionConfig> options = activeOptions();
    QSet<QString> visibleOptions;
    for (const CLIOptionConfig& option : options) {
        if (option.isAvailable)
            visibleOptions.insert(option.id);
    }
    for (const ProfileCLIOption& stored : profile.cliOptions) {
        // Stays null when the catalog no longer lists the stored option. The draft is made and
        // kept either way; the pointer refers into `options`, which lives until this method
        // returns.
        const CLIOptionConfig* entry = nullptr;
        for (const CLIOptionConfig& option : options) {
            if (option.id == stored.id) {
                entry = &option;
                break;
            }
        }
        optionStates_.insert(stored.id, stored.draft(entry));
        // An option that is on but not visible opens the hidden part, so the user sees what the
        // profile really turns on. An id missing from the catalog counts as not visible too; a
        // hidden option that is off leaves the part closed.
        if (stored.isEnabled && !visibleOptions.contains(stored.id))
            showHiddenOptions_ = true;
    }

    QSet<QString> visibleEnvVars;
    for (const EnvVarConfig& variable : currentEnvVarOptions()) {
        if (variable.isAvailable)
            visibleEnvVars.insert(variable.id);
    }
    // Kept whatever the tool: saving decides what a tool without variables stores.
    for (const ProfileEnvVar& stored : profile.envVars) {
        // The members are, in order, the enabled state, the value, the value list, which a
        // variable leaves empty, and the pane mark.
        envVarStates_.insert(stored.id, ProfileOptionDraft{stored.isEnabled, stored.value, {}, stored.showOnPaneCreate});
        if (stored.isEnabled && !visibleEnvVars.contains(stored.id))
            showHiddenEnvVars_ = true;
    }

    if (profile.statusLineConfig) {
        useCustomStatusLine_ = true;
        statusLineConfig_ = *profile.statusLineConfig;
    }
}

// Discards all drafts and starts again from the catalog of the current tool. Just the visible
// entries get a draft; for a hidden one, value() in the row's binding returns a
// default-constructed draft until the first edit inserts one. Options start without a value,
// variables with their default value.
void ProfileEditorSheet::initializeFromGlobal()
{
    optionStates_.clear();
    for (const CLIOptionConfig& option : activeOptions()) {
        if (option.isAvailable)
            optionStates_.insert(option.id, ProfileOptionDraft{option.isDefaultEnabled, {}, {}, false});
    }
    envVarStates_.clear();
    for (const EnvVarConfig& variable : currentEnvVarOptions()) {
        if (variable.isAvailable)
            envVarStates_.insert(variable.id, ProfileOptionDraft{variable.isDefaultEnabled, variable.defaultValue, {}, false});
    }
}

// ---- Actions ----

void ProfileEditorSheet::selectHarness(Harness harness)
{
    // The click may have changed the segment's checked state although the tool is the same, so the
    // picker is drawn again from `harness_`; the drafts are left alone.
    if (harness == harness_) {
        rebuildPicker();
        return;
    }
    // Must be set first, because the two calls below read it. Drafts are not kept per tool:
    // switching to another one and back gives the catalog defaults, not the earlier edits. The
    // name and the status line choice stay.
    harness_ = harness;
    initializeFromGlobal();
    rebuild();
    // The layout editor's item choices follow the tool; its layout stays.
    if (layoutEditor_)
        layoutEditor_->setFilterCLI(harness_);
}

// Copies the global layout the first time the switch goes on, and not again. In a new profile,
// switching on copies it; after some edits, switching off and on finds the flag set and shows the
// edited layout. Switching off removes the block but keeps `statusLineConfig_`.
void ProfileEditorSheet::setUseCustomStatusLine(bool on)
{
    if (on != useCustomStatusLine_) {
        useCustomStatusLine_ = on;
        if (on && !didSeedCustomStatusLineFromGlobal_) {
            statusLineConfig_ = appSettings_.statusLineConfig();
            didSeedCustomStatusLineFromGlobal_ = true;
        }
        rebuildStatusLineBlock();
    }
    // Matters when the call does not come from the checkbox itself; blocking its signal keeps this
    // method from being entered a second time.
    if (customStatusLineToggle_->isChecked() != on) {
        const QSignalBlocker block(customStatusLineToggle_);
        customStatusLineToggle_->setChecked(on);
    }
}

// Does not turn the custom status line on. While it is off there is no editor to refresh, and
// buildProfile() leaves the layout out.
void ProfileEditorSheet::setStatusLineConfig(const StatusLineConfig& config)
{
    statusLineConfig_ = config;
    if (layoutEditor_)
        layoutEditor_->refresh();
}

// Affects the display alone: collapsing removes the rows, while their drafts stay in
// `optionStates_`.
void ProfileEditorSheet::setShowHiddenOptions(bool on)
{
    if (on == showHiddenOptions_)
        return;
    showHiddenOptions_ = on;
    rebuild();
}

void ProfileEditorSheet::setShowHiddenEnvVars(bool on)
{
    if (on == showHiddenEnvVars_)
        return;
    showHiddenEnvVars_ = on;
    rebuild();
}

// Marks the option as available in the application's catalog straight away, without waiting for
// Save. An unknown id changes nothing, as the setter is called just when an entry matches.
void ProfileEditorSheet::showOptionInAllProfiles(const QString& optionID)
{
    const Harness tool = harness_;
    if (tool == Harness::Shell)
        return;
    // Works on a copy, because the setter takes the complete list; the other entries go back
    // unchanged and in the same order.
    QList<CLIOptionConfig> catalog = appSettings_.cliOptions(tool);
    for (CLIOptionConfig& option : catalog) {
        if (option.id == optionID) {
            option.isAvailable = true;
            appSettings_.setCliOptions(tool, catalog);
            break;
        }
    }
}

// The counterpart for variables. It leaves the draft untouched, so a variable that was on with a
// value keeps both when its row moves to the visible list.
void ProfileEditorSheet::showEnvVarInAllProfiles(const QString& envVarID)
{
    const Harness tool = harness_;
    if (!hasEnvVarCatalog(tool))
        return;
    QList<EnvVarConfig> catalog = appSettings_.envVarOptions(tool);
    for (EnvVarConfig& variable : catalog) {
        if (variable.id == envVarID) {
            variable.isAvailable = true;
            appSettings_.setEnvVarOptions(tool, catalog);
            break;
        }
    }
}

// Builds the result from the drafts without changing the sheet. An edited profile keeps its id; a
// new one gets a fresh id on each call, so two calls give two different profiles.
Profile ProfileEditorSheet::buildProfile() const
{
    Profile built;
    built.id = profile_ ? profile_->id : QUuid::createUuid();
    built.name = TextTrim::whitespaceAndNewlines(name_);
    built.harness = harness_;
    built.cliOptions = ProfileSnapshotBuilder::cliOptions(activeOptions(), optionStates_);
    // For a tool without variables the list stays empty, even if `envVarStates_` still holds some
    // from the stored profile.
    if (hasEnvVarCatalog(harness_))
        built.envVars = ProfileSnapshotBuilder::environmentVariables(currentEnvVarOptions(), envVarStates_);
    if (useCustomStatusLine_)
        built.statusLineConfig = statusLineConfig_;
    return built;
}

void ProfileEditorSheet::save()
{
    if (!isValid())
        return;
    // A local copy stays valid even if the handler deletes the sheet. After the handler returns,
    // members may be used only once `self` has been found non-null.
    const Profile built = buildProfile();
    QPointer<ProfileEditorSheet> self(this);
    if (onSave_)
        onSave_(built);
    // The handler may have closed the sheet with its page.
    if (self && isVisible())
        accept();
}

// Compares with the profile as the sheet received it, not with the drafts, because runNow() names
// a saved profile and a field id. A field that was added or changed in this sheet therefore gives
// false, and so does everything in a new profile.
bool ProfileEditorSheet::isRunNowAvailable(const CustomStatusLineField& field) const
{
    if (!profile_ || !profile_->statusLineConfig)
        return false;
    const std::optional<CustomStatusLineField> saved = profile_->statusLineConfig->customField(field.id);
    return saved && *saved == field;
}

// A profile that is still being created has no saved field to run, so the result is empty.
std::optional<QString> ProfileEditorSheet::runNow(const QString& fieldID)
{
    if (!profile_)
        return std::nullopt;
    return appState_.runSavedStatusLineFieldNow(fieldID, profile_->id, appSettings_);
}

// ---- Drawing ----

QList<ProfileEditorOptionRowBase*> ProfileEditorSheet::optionRows() const
{
    // The rows sit inside nested scroll areas, which findChildren() searches because it is
    // recursive by default. Collapsed hidden entries have no rows and are missing from the result.
    return optionsSection_ ? optionsSection_->findChildren<ProfileEditorOptionRowBase*>() :
                             QList<ProfileEditorOptionRowBase*>{};
}

QList<ProfileEditorEnvVarRowBase*> ProfileEditorSheet::envVarRows() const
{
    return envVarsSection_ ? envVarsSection_->findChildren<ProfileEditorEnvVarRowBase*>() :
                             QList<ProfileEditorEnvVarRowBase*>{};
}

// Puts the cursor in the name field on the first show. Spontaneous events come from the window
// system, for instance when a minimised window returns, and must not pull the focus away from
// another field.
void ProfileEditorSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || focusedOnce_)
        return;
    focusedOnce_ = true;
    nameField_->setFocus(Qt::OtherFocusReason);
}

// Swaps the content of a holder and updates the caller's pointer through the reference. The old
// widget is detached at once but deleted later, because the call often starts in a click on a
// button inside it; deleting it directly would destroy the sender during its own signal.
void ProfileEditorSheet::replaceContent(QWidget* holder, QWidget*& current, QWidget* replacement)
{
    if (current) {
        current->hide();
        current->setParent(nullptr);
        current->deleteLater();
    }
    current = replacement;
    if (replacement)
        holder->layout()->addWidget(replacement);
    // An empty holder is hidden, so the column does not add its spacing of 20 around nothing.
    holder->setVisible(replacement != nullptr);
}

// The drafts are the source for the new rows, so typed values survive, while the focus and scroll
// position inside the old sections do not. The status line block is left out.
void ProfileEditorSheet::rebuild()
{
    rebuildPicker();
    replaceContent(optionsHolder_, optionsSection_, makeOptionsSection());
    replaceContent(envVarsHolder_, envVarsSection_, makeEnvVarsSection());
}

void ProfileEditorSheet::rebuildPicker()
{
    auto* picker = new QWidget;
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    picker->setAccessibleName(QStringLiteral("Harness"));
    for (Harness tool : activeToolList()) {
        QToolButton* segment = SheetParts::segment(PaneSettingsSheet::harnessDisplayName(tool), picker);
        segment->setObjectName(QStringLiteral("profile-editor-harness-") + harnessRawValue(tool));
        // A stored tool that is off leaves no segment selected.
        segment->setChecked(tool == harness_);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // `tool` is captured by value, since the loop variable is gone by the time of the click.
        connect(segment, &QToolButton::clicked, this, [this, tool] { selectHarness(tool); });
        row->addWidget(segment);
    }
    replaceContent(pickerHolder_, picker_, picker);
    pickerHolder_->show();
}

// Returns null when the catalog is empty, which makes replaceContent() hide the holder. The rows
// come from the catalog and keep its order, so a stored option that the catalog lacks has a draft
// but no row.
QWidget* ProfileEditorSheet::makeOptionsSection()
{
    QList<CLIOptionConfig> visible;
    QList<CLIOptionConfig> hidden;
    for (const CLIOptionConfig& option : activeOptions())
        (option.isAvailable ? visible : hidden).append(option);
    if (visible.isEmpty() && hidden.isEmpty())
        return nullptr;

    // Connects a row to its entry in `optionStates_`. The id is captured by value because the
    // binding outlives the loop that creates it. Going through the map on each read, instead of
    // holding a reference into it, keeps the binding valid when entries are inserted or the map is
    // cleared.
    auto binding = [this](const QString& id) {
        return ValueBinding<ProfileOptionDraft>{[this, id] { return optionStates_.value(id); },
                                                [this, id](const ProfileOptionDraft& d) { optionStates_.insert(id, d); }};
    };

    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("profile-editor-options-section"));
    QVBoxLayout* layout = stack(section, 8);
    layout->addWidget(SheetParts::label(QStringLiteral("CLI Options"), TextStyle::Subheadline, Theme::secondaryLabel(), section));
    layout->addWidget(wrappingLabel(kSectionCaption, TextStyle::Caption, section));
    if (!visible.isEmpty()) {
        layout->addLayout(showOnPaneHeader(section));
        QList<QWidget*> rows;
        for (const CLIOptionConfig& option : visible)
            rows.append(new ProfileEditorOptionRow(option, binding(option.id)));
        layout->addWidget(rowsArea(rows, 160, section));
    }
    if (!hidden.isEmpty()) {
        QPushButton* expand = hiddenEntriesToggle(showHiddenOptions_, QStringLiteral("profile-editor-show-hidden-options-button"), section);
        connect(expand, &QPushButton::clicked, this, [this] { setShowHiddenOptions(!showHiddenOptions_); });
        layout->addWidget(expand, 0, Qt::AlignLeft);
        // Collapsed entries get no widgets, but buildProfile() still receives their drafts.
        if (showHiddenOptions_) {
            QList<QWidget*> rows;
            for (const CLIOptionConfig& option : hidden) {
                // Copied because `option` refers into the local list `hidden`, which no longer
                // exists when the button is clicked.
                const QString id = option.id;
                rows.append(new ProfileEditorHiddenOptionRow(option, binding(id), [this, id] { showOptionInAllProfiles(id); }));
            }
            layout->addWidget(rowsArea(rows, 160, section));
        }
    }
    return section;
}

// Follows the same steps as the options section, with a lower limit of 120 for each list. There
// are two ways to get null: the tool has no variables at all, or its catalog is empty.
QWidget* ProfileEditorSheet::makeEnvVarsSection()
{
    if (!hasEnvVarCatalog(harness_))
        return nullptr;
    QList<EnvVarConfig> visible;
    QList<EnvVarConfig> hidden;
    for (const EnvVarConfig& variable : currentEnvVarOptions())
        (variable.isAvailable ? visible : hidden).append(variable);
    if (visible.isEmpty() && hidden.isEmpty())
        return nullptr;

    // Same kind of binding, but into `envVarStates_`, so an option and a variable with the same id
    // do not share a draft.
    auto binding = [this](const QString& id) {
        return ValueBinding<ProfileOptionDraft>{[this, id] { return envVarStates_.value(id); },
                                                [this, id](const ProfileOptionDraft& d) { envVarStates_.insert(id, d); }};
    };

    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("profile-editor-env-vars-section"));
    QVBoxLayout* layout = stack(section, 8);
    layout->addWidget(
        SheetParts::label(QStringLiteral("Environment Variables"), TextStyle::Subheadline, Theme::secondaryLabel(), section));
    layout->addWidget(wrappingLabel(kSectionCaption, TextStyle::Caption, section));
    if (!visible.isEmpty()) {
        layout->addLayout(showOnPaneHeader(section));
        QList<QWidget*> rows;
        for (const EnvVarConfig& variable : visible)
            rows.append(new ProfileEditorEnvVarRow(variable, binding(variable.id)));
        layout->addWidget(rowsArea(rows, 120, section));
    }
    if (!hidden.isEmpty()) {
        QPushButton* expand = hiddenEntriesToggle(showHiddenEnvVars_, QStringLiteral("profile-editor-show-hidden-env-vars-button"), section);
        connect(expand, &QPushButton::clicked, this, [this] { setShowHiddenEnvVars(!showHiddenEnvVars_); });
        layout->addWidget(expand, 0, Qt::AlignLeft);
        if (showHiddenEnvVars_) {
            QList<QWidget*> rows;
            for (const EnvVarConfig& variable : hidden) {
                const QString id = variable.id;
                rows.append(new ProfileEditorHiddenEnvVarRow(variable, binding(id), [this, id] { showEnvVarInAllProfiles(id); }));
            }
            // The visible and hidden lists scroll separately, so a long hidden list does not push
            // the visible rows out of reach.
            layout->addWidget(rowsArea(rows, 120, section));
        }
    }
    return section;
}

// The pointer is cleared first because the editor belongs to the block about to go; otherwise
// selectHarness() could call a deleted widget once the block is off. When the custom layout is on,
// makeStatusLineBlock() sets it again before the swap.
void ProfileEditorSheet::rebuildStatusLineBlock()
{
    layoutEditor_ = nullptr;
    replaceContent(statusLineHolder_, statusLineBlock_, useCustomStatusLine_ ? makeStatusLineBlock() : nullptr);
}

QWidget* ProfileEditorSheet::makeStatusLineBlock()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("profile-editor-status-line-block"));
    QVBoxLayout* layout = stack(block, 8);
    layout->addWidget(wrappingLabel(QStringLiteral("Customize facts and rows for panes created with this profile. GitHub PR "
                                                   "tracking still follows Settings → Status Line → GitHub PR Tracking."),
                                    TextStyle::Caption, block));

    // The layout lives in the sheet until Save: the editor's changes persist nothing.
    ValueBinding<StatusLineConfig> binding{[this] { return statusLineConfig_; },
                                           [this](const StatusLineConfig& config) { statusLineConfig_ = config; }};
    // Both handlers stay empty for a new profile, which has no saved fields to run.
    StatusLineConfigLayoutEditor::RunNowHandler onRunNow;
    StatusLineConfigLayoutEditor::RunNowAvailability isRunNowAvailable;
    if (profile_) {
        onRunNow = [this](const QString& fieldID) { return runNow(fieldID); };
        // The `this->` is needed: the local variable of the same name hides the method.
        isRunNowAvailable = [this](const CustomStatusLineField& field) { return this->isRunNowAvailable(field); };
    }
    // Takes the tool as it is now; later changes reach the editor through setFilterCLI() in
    // selectHarness(). The block is its parent, so both are deleted together.
    layoutEditor_ = new StatusLineConfigLayoutEditor(std::move(binding), harness_, StatusLineEditorPhases(3), [] {},
                                                     std::move(onRunNow), std::move(isRunNowAvailable), block);
    layout->addWidget(layoutEditor_);
    return block;
}

} // namespace zenquil
