/*
 * Draws the selected tool's options and variables as rows and passes each edit on to the form. A
 * row's widget signals into its edit(), which reads the form's current state, changes one field
 * and stores it; the form's change signals then reach sync(), which compares a fresh snapshot of
 * the lists with the one last drawn. If they differ, rebuild() replaces all the rows; if not, each
 * row's update() reads its state again. The disclosure buttons call rebuild() directly, since
 * opening a section changes no list. Signals are blocked while a switch is set from the form, so
 * that a redraw does not count as an edit.
 */
#include "Views/NewPane/CLIOptionsSheet.h"

#include "Support/Secrets.h"
#include "Views/NewPane/CLIOptionValueField.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"
#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/NewPaneFormModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// The id serves as both the visible text and the accessible name; secondary only dims the text,
// for rows from the hidden lists.
QCheckBox* flagToggle(const QString& id, bool secondary)
{
    auto* toggle = new QCheckBox;
    toggle->setText(id);
    toggle->setAccessibleName(id);
    toggle->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption)));
    if (secondary)
        SheetParts::setForeground(toggle, Theme::secondaryLabel());
    // Expanding sideways lets the switch share the row's width with the value beside it, as both
    // are added with a stretch of 1.
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return toggle;
}

// Text and icon are left to the caller, because they depend on whether the section is open.
QToolButton* disclosure(const QString& name)
{
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFont(Fonts::font(TextStyle::Subheadline));
    SheetParts::setForeground(b, Theme::secondaryLabel());
    return b;
}

// Hands the new column back through rows so that the caller can fill it. The returned widget has
// no parent until the caller adds it to a layout.
QWidget* section(QVBoxLayout*& rows)
{
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    rows = column;
    return w;
}

} // namespace

// One option: its switch, its value field and, for a hidden one, "Show in all profiles".
class CLIOptionsSheet::OptionRow final : public QWidget {
public:
    // An empty onAddToGlobal means that no button is made and addButton_ stays null. The hidden
    // argument changes only the colour of the switch.
    OptionRow(NewPaneFormModel& form, const CLIOptionConfig& option, bool hidden,
              std::function<void()> onAddToGlobal)
        : form_(&form)
        , option_(option)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // This first read only feeds the field's constructor; the switch gets its state from the
        // update() call at the end.
        const OptionState state = form.optionState(option);
        toggle_ = flagToggle(option.id, hidden);
        row->addWidget(toggle_, 1);
        field_ = new CLIOptionValueField(option, state.value, state.values, state.enabled);
        field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(field_, 1);
        if (onAddToGlobal) {
            addButton_ = SheetParts::linkButton(QStringLiteral("Show in all profiles"));
            // The callback is captured by copy, since the constructor's parameter is gone by the
            // time the button is pressed.
            connect(addButton_, &QPushButton::clicked, this, [onAddToGlobal] { onAddToGlobal(); });
            row->addWidget(addButton_);
        }
        // Each change writes the whole record back: read, change one field, store.
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { edit([on](OptionState& s) { s.enabled = on; }); });
        // Capturing v by reference is enough here: edit() runs the change before it returns, while
        // the signal's argument is still alive.
        connect(field_, &CLIOptionValueField::valueEdited, this,
                [this](const QString& v) { edit([&v](OptionState& s) { s.value = v; }); });
        connect(field_, &CLIOptionValueField::valuesEdited, this,
                [this](const QStringList& v) { edit([&v](OptionState& s) { s.values = v; }); });
        update();
    }

    // Hides QWidget::update(), which is not virtual: a call through a QWidget pointer would only
    // schedule a repaint and leave the row's state stale.
    void update()
    {
        if (!form_)
            return;
        const OptionState state = form_->optionState(option_);
        {
            // setChecked() emits toggled when the state changes, and that would run edit() and
            // write to the form in the middle of a refresh.
            const QSignalBlocker blocker(toggle_);
            toggle_->setChecked(state.enabled);
        }
        // Needs no blocker, as setState() redraws the field without reporting an edit.
        field_->setState(state.value, state.values, state.enabled);
        if (addButton_)
            addButton_->setVisible(state.enabled);
    }

private:
    // Starts from the form's present state, not from what the widgets show, so the fields that are
    // not being changed keep their values. With enabled true and value "x", switching off stores
    // enabled false and value "x", so the text is not lost with the switch.
    template <class Change>
    void edit(Change change)
    {
        if (!form_)
            return;
        OptionState state = form_->optionState(option_);
        change(state);
        form_->setOptionState(option_.id, state);
    }

    // Turns null when the form is destroyed, which is why update() and edit() test it before each
    // use.
    QPointer<NewPaneFormModel> form_;
    // A copy, not a reference into the sheet's built_ lists: sync() replaces those while the old
    // rows still wait for their deletion.
    const CLIOptionConfig option_;
    QCheckBox* toggle_ = nullptr;
    CLIOptionValueField* field_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

// One variable: its switch (with the note for variables the application sets), its value
// (masked behind a per-row reveal when the name looks secret) and, for a hidden one,
// "Show in all profiles".
class CLIOptionsSheet::EnvVarRow final : public QWidget {
public:
    // Lays out like an option row, but with a plain text field as the value and a column under the
    // switch that has room for the note.
    EnvVarRow(NewPaneFormModel& form, const EnvVarConfig& variable, bool hidden, std::function<void()> onAddToGlobal)
        : form_(&form)
        , variable_(variable)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* label = new QWidget;
        auto* labelColumn = new QVBoxLayout(label);
        labelColumn->setContentsMargins(0, 0, 0, 0);
        labelColumn->setSpacing(2);
        toggle_ = flagToggle(variable.id, hidden);
        // Set once and for all: update() changes only the checked state, so the switch of an
        // application-controlled variable stays locked while still showing whether it is on.
        toggle_->setEnabled(!variable.isAppControlled);
        labelColumn->addWidget(toggle_);
        if (variable.isAppControlled)
            labelColumn->addWidget(
                SheetParts::label(QStringLiteral("Controlled by Zenquil"), TextStyle::Caption2, Theme::secondaryLabel()));
        row->addWidget(label, 1);

        auto* valueBox = new QWidget;
        auto* valueRow = new QHBoxLayout(valueBox);
        valueRow->setContentsMargins(0, 0, 0, 0);
        valueRow->setSpacing(4);
        valueField_ = new QLineEdit;
        valueField_->setPlaceholderText(QStringLiteral("Value"));
        valueRow->addWidget(valueField_, 1);
        if (isSecretName(variable.id)) {
            // Starts hidden: a token typed here is not left readable over a shoulder.
            valueField_->setEchoMode(QLineEdit::Password);
            reveal_ = new QToolButton;
            reveal_->setObjectName(QStringLiteral("new-pane-env-var-reveal-button"));
            reveal_->setCheckable(true);
            reveal_->setAutoRaise(true);
            reveal_->setText(QStringLiteral("Show"));
            // Changes only how the text is drawn; the value and the form are not touched. The
            // choice lives in this row alone, so a rebuild of the sheet masks the value again.
            connect(reveal_, &QToolButton::toggled, this, [this](bool revealed) {
                valueField_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
                reveal_->setText(revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
            });
            valueRow->addWidget(reveal_);
        }
        row->addWidget(valueBox, 1);
        // A variable the application controls gets no button even when a callback was passed in.
        if (onAddToGlobal && !variable.isAppControlled) {
            addButton_ = SheetParts::linkButton(QStringLiteral("Show in all profiles"));
            connect(addButton_, &QPushButton::clicked, this, [onAddToGlobal] { onAddToGlobal(); });
            row->addWidget(addButton_);
        }
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { edit([on](OptionState& s) { s.enabled = on; }); });
        // textEdited fires for the user's typing but not for setText(), so the refresh in update()
        // does not come back as an edit and needs no blocker.
        connect(valueField_, &QLineEdit::textEdited, this,
                [this](const QString& v) { edit([&v](OptionState& s) { s.value = v; }); });
        update();
    }

    void update()
    {
        if (!form_)
            return;
        const OptionState state = form_->envVarState(variable_);
        {
            const QSignalBlocker blocker(toggle_);
            toggle_->setChecked(state.enabled);
        }
        // setText() moves the cursor to the end, so it is skipped when nothing differs. Typing "b"
        // between "a" and "c" stores "abc" in the form; the refresh that follows finds "abc" in
        // the field already and leaves the cursor after the "b".
        if (valueField_->text() != state.value)
            valueField_->setText(state.value);
        // The value can be edited only while the variable is on, and not at all when the
        // application controls it.
        valueField_->setEnabled(state.enabled && !variable_.isAppControlled);
        if (addButton_)
            addButton_->setVisible(state.enabled);
    }

private:
    // Same read, change and store as in OptionRow, but on the form's variable states.
    template <class Change>
    void edit(Change change)
    {
        if (!form_)
            return;
        OptionState state = form_->envVarState(variable_);
        change(state);
        form_->setEnvVarState(variable_.id, state);
    }

    QPointer<NewPaneFormModel> form_;
    const EnvVarConfig variable_;
    QCheckBox* toggle_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QToolButton* reveal_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

// Either callback may be empty; the rows then come without their "Show in all profiles" button.
// The frame around the scroll area is built once here, and only the scroll area's content is
// replaced later.
CLIOptionsSheet::CLIOptionsSheet(NewPaneFormModel& form, AddCLIOptionToGlobal onAddCLIOptionToGlobal,
                                 AddEnvVarToGlobal onAddEnvVarToGlobal, QWidget* parent)
    : QDialog(parent)
    , form_(&form)
    , onAddCLIOptionToGlobal_(std::move(onAddCLIOptionToGlobal))
    , onAddEnvVarToGlobal_(std::move(onAddEnvVarToGlobal))
{
    setObjectName(QStringLiteral("new-pane-cli-options-sheet"));
    setWindowTitle(QStringLiteral("CLI Options"));
    SheetParts::prepareSheet(*this);
    setFixedSize(620, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addWidget(SheetParts::label(QStringLiteral("CLI Options"), TextStyle::Headline, Theme::primaryLabel()));

    scrollArea_ = new QScrollArea;
    scrollArea_->setObjectName(QStringLiteral("new-pane-cli-options-content-scroll-view"));
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scrollArea_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("new-pane-cli-options-done-button"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    layout->addLayout(bottom);

    // The braced list compiles only because these signals share one member pointer type; a signal
    // with other parameters needs a connect of its own. Several may fire for one change, which
    // costs little, as sync() rebuilds only when the lists differ.
    for (auto signal : {&NewPaneFormModel::optionStatesChanged, &NewPaneFormModel::envVarStatesChanged,
                        &NewPaneFormModel::selectedHarnessChanged, &NewPaneFormModel::selectedProfileIDChanged,
                        &NewPaneFormModel::derivedStateChanged})
        connect(&form, signal, this, &CLIOptionsSheet::sync);
    // The first call always builds, because isBuilt_ is still false.
    sync();
}

CLIOptionsSheet::~CLIOptionsSheet() = default;

// Takes the snapshot that sync() compares and rebuild() draws from. Without a form it returns the
// defaults, with all four lists empty.
CLIOptionsSheet::Lists CLIOptionsSheet::currentLists() const
{
    Lists lists;
    if (!form_)
        return lists;
    lists.harness = form_->selectedHarness();
    lists.visibleCLIOptions = form_->visibleCLIOptions();
    lists.hiddenCLIOptions = form_->hiddenCLIOptions();
    lists.visibleEnvVars = form_->visibleEnvVars();
    lists.hiddenEnvVarOptions = form_->hiddenEnvVarOptions();
    return lists;
}

void CLIOptionsSheet::sync()
{
    const Lists lists = currentLists();
    // isBuilt_ is tested as well because the first snapshot may equal the default built_, for
    // instance when the default harness has no options; without it nothing would be drawn, not
    // even the notice. Order counts in the comparison, so a reordered list also rebuilds.
    if (!isBuilt_ || lists != built_) {
        built_ = lists;
        rebuild();
        return;
    }
    // The same widgets stay in place, so keyboard focus and the scroll position survive an edit.
    for (OptionRow* row : optionRows_)
        row->update();
    for (EnvVarRow* row : envVarRows_)
        row->update();
}

// Draws from built_ and the two disclosure flags, so a caller with new lists must store them in
// built_ first, as sync() does.
void CLIOptionsSheet::rebuild()
{
    isBuilt_ = true;
    // These lists hold plain pointers to rows that are about to be deleted, so they are emptied
    // before anything else can walk them.
    optionRows_.clear();
    envVarRows_.clear();
    // The old rows go later: a row's own button may be reporting the press that led here.
    if (QWidget* old = scrollArea_->takeWidget())
        old->deleteLater();
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // With the form gone there is nothing to bind rows to, and an empty page takes the place of
    // the old one.
    if (!form_) {
        scrollArea_->setWidget(content_);
        return;
    }
    NewPaneFormModel& form = *form_;
    const Lists& lists = built_;
    const auto rowsBox = [](QVBoxLayout* sectionColumn) {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(6);
        sectionColumn->addLayout(rows);
        return rows;
    };

    if (!lists.visibleCLIOptions.isEmpty()) {
        QVBoxLayout* s = nullptr;
        column->addWidget(section(s));
        s->addWidget(SheetParts::label(QStringLiteral("Options shown for this pane"), TextStyle::Subheadline,
                                       Theme::secondaryLabel()));
        QVBoxLayout* rows = rowsBox(s);
        // Rows in this section get an empty callback, so they have no button to add them to all
        // profiles.
        for (const CLIOptionConfig& option : lists.visibleCLIOptions) {
            auto* row = new OptionRow(form, option, false, {});
            optionRows_ << row;
            rows->addWidget(row);
        }
    }
    if (!lists.hiddenCLIOptions.isEmpty()) {
        QVBoxLayout* s = nullptr;
        column->addWidget(section(s));
        QToolButton* button = disclosure(QStringLiteral("new-pane-show-hidden-options-button"));
        button->setText(showHiddenOptions_ ? QStringLiteral("Fewer options") : QStringLiteral("Show all options"));
        button->setIcon(SymbolIcon::icon(showHiddenOptions_ ? u"chevron.down" : u"chevron.right",
                                         Theme::secondaryLabel()));
        // The flag belongs to the sheet, so it outlasts the button, which is replaced by the very
        // rebuild it starts. Calling sync() would not do here: the lists are unchanged, so it
        // would only refresh the existing rows.
        connect(button, &QToolButton::clicked, this, [this] {
            showHiddenOptions_ = !showHiddenOptions_;
            rebuild();
        });
        s->addWidget(button, 0, Qt::AlignLeft);
        // While the section is closed its rows are not created at all, so optionRows_ then holds
        // just the visible options.
        if (showHiddenOptions_) {
            s->addWidget(SheetParts::label(
                QStringLiteral("Options not shown by default are still applied when enabled in the selected profile."),
                TextStyle::Caption, Theme::tertiaryLabel()));
            QVBoxLayout* rows = rowsBox(s);
            for (const CLIOptionConfig& option : lists.hiddenCLIOptions) {
                // Stays empty, and the row without a button, unless the option's isAvailable is
                // false and the presenter gave a callback. The lambda copies the option because
                // the loop variable refers into built_, which a later sync() overwrites.
                std::function<void()> add;
                if (!option.isAvailable && onAddCLIOptionToGlobal_)
                    add = [this, option] { onAddCLIOptionToGlobal_(option); };
                auto* row = new OptionRow(form, option, true, add);
                optionRows_ << row;
                rows->addWidget(row);
            }
        }
    }
    // Variables need both a harness that has them and a list with entries, so no heading stands
    // over an empty section.
    if (HarnessFacts::of(lists.harness).hasEnvVars() && !lists.visibleEnvVars.isEmpty()) {
        QVBoxLayout* s = nullptr;
        column->addWidget(section(s));
        s->addWidget(
            SheetParts::label(QStringLiteral("Environment Variables"), TextStyle::Subheadline, Theme::secondaryLabel()));
        QVBoxLayout* rows = rowsBox(s);
        for (const EnvVarConfig& variable : lists.visibleEnvVars) {
            auto* row = new EnvVarRow(form, variable, false, {});
            envVarRows_ << row;
            rows->addWidget(row);
        }
    }
    if (HarnessFacts::of(lists.harness).hasEnvVars() && !lists.hiddenEnvVarOptions.isEmpty()) {
        QVBoxLayout* s = nullptr;
        column->addWidget(section(s));
        QToolButton* button = disclosure(QStringLiteral("new-pane-show-hidden-env-vars-button"));
        button->setText(showHiddenEnvVars_ ? QStringLiteral("Fewer environment variables")
                                           : QStringLiteral("Show all environment variables"));
        button->setIcon(SymbolIcon::icon(showHiddenEnvVars_ ? u"chevron.down" : u"chevron.right",
                                         Theme::secondaryLabel()));
        // Works like the options' disclosure but with its own flag, so opening one section leaves
        // the other as it was.
        connect(button, &QToolButton::clicked, this, [this] {
            showHiddenEnvVars_ = !showHiddenEnvVars_;
            rebuild();
        });
        s->addWidget(button, 0, Qt::AlignLeft);
        if (showHiddenEnvVars_) {
            QVBoxLayout* rows = rowsBox(s);
            for (const EnvVarConfig& variable : lists.hiddenEnvVarOptions) {
                // The same conditions as for options apply here, and EnvVarRow adds one more by
                // refusing the button for application-controlled variables.
                std::function<void()> add;
                if (!variable.isAvailable && onAddEnvVarToGlobal_)
                    add = [this, variable] { onAddEnvVarToGlobal_(variable); };
                auto* row = new EnvVarRow(form, variable, true, add);
                envVarRows_ << row;
                rows->addWidget(row);
            }
        }
    }
    // All four lists must be empty. With hidden options alone, the page shows their disclosure
    // button and no notice.
    if (lists.visibleCLIOptions.isEmpty() && lists.hiddenCLIOptions.isEmpty() && lists.visibleEnvVars.isEmpty()
        && lists.hiddenEnvVarOptions.isEmpty())
        column->addWidget(SheetParts::label(noOptionsNotice(), TextStyle::Subheadline, Theme::secondaryLabel()));
    // The page is stretched to fill the scroll area, so this takes up the spare height and keeps
    // short content at the top.
    column->addStretch(1);
    // The scroll area takes ownership and would delete a page it still held at once; taking the
    // old one out first is what lets it be deleted later.
    scrollArea_->setWidget(content_);
}

} // namespace zenquil
