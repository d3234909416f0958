/*
 * Builds a dialog for a new pane's priority, agent control and scrollback, and writes each edit
 * straight into the form, so "Done" has nothing left to save. The application settings decide what
 * is offered: whether the priority switch shows, and whether agent control is a switch or a fixed
 * statement. refresh() rereads form and settings into the switches and labels whenever either
 * reports a change. The scrollback editor has its own path, with value and typed text passed both
 * ways, and is replaced when the default scrollback changes.
 */
#include "Views/NewPane/MoreSettingsSheet.h"

#include "Models/AgentControlSettings.h"
#include "Models/AppSettings.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/ScrollbackLimitEditor.h"
#include "Views/Theme.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/NewPaneFormModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// A checkbox whose label is a title over a note.
QWidget* labelledToggle(QCheckBox*& toggle, const QString& objectName, const QString& title, TextStyle titleStyle,
                        const QString& note)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Handed back through the reference so that the caller can connect it; the returned box is
    // what gets shown or hidden as a whole.
    toggle = new QCheckBox;
    toggle->setObjectName(objectName);
    // The checkbox has no text of its own, as the title is a separate label, so a screen reader
    // needs the name set here.
    toggle->setAccessibleName(title);
    // Keeps the box level with the title instead of centred against title and note together.
    row->addWidget(toggle, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SheetParts::label(title, titleStyle, Theme::primaryLabel()));
    texts->addWidget(SheetParts::label(note, TextStyle::Caption, Theme::secondaryLabel()));
    row->addLayout(texts, 1);
    return box;
}

// Raises only the first character and leaves the rest alone: "fooBar" becomes "FooBar". Empty text
// comes back empty.
QString capitalised(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace

// Creates the widgets blank, then fills and connects them; their texts, checks and visibility come
// from refresh() at the end.
MoreSettingsSheet::MoreSettingsSheet(NewPaneFormModel& form, AppSettings& settings, QWidget* parent)
    : QDialog(parent)
    , form_(&form)
    , settings_(&settings)
{
    setObjectName(QStringLiteral("new-pane-advanced-settings-sheet"));
    setWindowTitle(QStringLiteral("More Settings"));
    SheetParts::prepareSheet(*this);
    setFixedSize(420, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addWidget(SheetParts::label(QStringLiteral("More Settings"), TextStyle::Headline, Theme::primaryLabel()));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("new-pane-advanced-settings-content-scroll-view"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    prioritySection_ = labelledToggle(priorityToggle_, QStringLiteral("new-pane-priority-toggle"),
                                      QStringLiteral("Priority Pane"), TextStyle::Subheadline,
                                      QStringLiteral("Priority notifications jump to the top of the sidebar."));
    column->addWidget(prioritySection_);
    // Must follow labelledToggle(), which is what sets priorityToggle_.
    connect(priorityToggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (form_)
            form_->setIsPriority(on);
    });

    auto* agentControl = new QWidget;
    auto* agentColumn = new QVBoxLayout(agentControl);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(8);
    agentColumn->addWidget(
        SheetParts::label(QStringLiteral("Agent Control"), TextStyle::Subheadline, Theme::secondaryLabel()));
    agentControlToggleBox_ =
        labelledToggle(agentControlToggle_, QStringLiteral("new-pane-agent-control-toggle"),
                       QStringLiteral("Zenquil control"), TextStyle::Body,
                       QStringLiteral("Allow this pane to use the app-owned control surface."));
    agentColumn->addWidget(agentControlToggleBox_);
    connect(agentControlToggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (form_)
            form_->setAgentControlInjectionEnabled(on);
    });
    // Stands in for the switch above: refresh() shows one of the two and hides the other,
    // depending on the policy.
    policyStatus_ = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel());
    policyStatus_->setObjectName(QStringLiteral("new-pane-agent-control-policy-status"));
    agentColumn->addWidget(policyStatus_);
    scopeLine_ = SheetParts::label(QString(), TextStyle::Caption, Theme::tertiaryLabel());
    agentColumn->addWidget(scopeLine_);
    column->addWidget(agentControl);

    auto* scrollback = new QWidget;
    // Kept as a member because rebuildScrollbackEditor() adds each new editor to it, below the
    // heading.
    scrollbackColumn_ = new QVBoxLayout(scrollback);
    scrollbackColumn_->setContentsMargins(0, 0, 0, 0);
    scrollbackColumn_->setSpacing(8);
    scrollbackColumn_->addWidget(
        SheetParts::label(QStringLiteral("Scrollback History"), TextStyle::Subheadline, Theme::secondaryLabel()));
    column->addWidget(scrollback);
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("new-pane-advanced-settings-done-button"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    layout->addLayout(bottom);

    // Can run only now that scrollbackColumn_ exists, since the editor is placed in it.
    rebuildScrollbackEditor();
    for (auto signal : {&AppSettings::isPriorityNotificationsEnabledChanged,
                        &AppSettings::agentControlInjectionPolicyChanged, &AppSettings::agentControlScopeChanged})
        connect(&settings, signal, this, &MoreSettingsSheet::refresh);
    // The editor's inherited count is fixed when it is made.
    connect(&settings, &AppSettings::defaultScrollbackChanged, this, &MoreSettingsSheet::rebuildScrollbackEditor);
    for (auto signal : {&NewPaneFormModel::isPriorityChanged, &NewPaneFormModel::agentControlInjectionEnabledChanged})
        connect(&form, signal, this, &MoreSettingsSheet::refresh);
    // The comparison ends the round trip: a value that came from the editor and is already shown
    // there is not set a second time.
    connect(&form, &NewPaneFormModel::scrollbackOverrideChanged, this, [this] {
        if (form_ && scrollbackEditor_ && scrollbackEditor_->value() != form_->scrollbackOverride())
            scrollbackEditor_->setValue(form_->scrollbackOverride());
    });
    // The same guard for the typed count, which the editor sends to the form on each change and
    // would otherwise get back.
    connect(&form, &NewPaneFormModel::scrollbackLinesTextChanged, this, [this] {
        if (form_ && scrollbackEditor_ && scrollbackEditor_->finiteLinesText() != form_->scrollbackLinesText())
            scrollbackEditor_->setFiniteLinesText(form_->scrollbackLinesText());
    });
    refresh();
}

MoreSettingsSheet::~MoreSettingsSheet() = default;

// Only moves state from form and settings into the widgets, so it may be called at any time and as
// often as needed.
void MoreSettingsSheet::refresh()
{
    if (!form_ || !settings_)
        return;
    prioritySection_->setVisible(settings_->isPriorityNotificationsEnabled());
    {
        // Without the blocker, setChecked() could emit toggled and write the value back into the
        // form while it is being read.
        const QSignalBlocker blocker(priorityToggle_);
        priorityToggle_->setChecked(form_->isPriority());
    }
    const AgentControlInjectionPolicy policy = settings_->agentControlInjectionPolicy();
    const bool asks = isAskPolicy(policy);
    // The user gets a switch only under a policy that asks; otherwise the policy has decided, and
    // the status line says how.
    agentControlToggleBox_->setVisible(asks);
    {
        const QSignalBlocker blocker(agentControlToggle_);
        agentControlToggle_->setChecked(form_->agentControlInjectionEnabled());
    }
    policyStatus_->setVisible(!asks);
    // Every policy other than Always gets the "disabled" wording. That includes one that asks, but
    // then the line is hidden.
    policyStatus_->setText(policy == AgentControlInjectionPolicy::Always
                               ? QStringLiteral("Zenquil control will be enabled.")
                               : QStringLiteral("Zenquil control will be disabled."));
    scopeLine_->setText(QStringLiteral("Scope: ") + capitalised(agentControlScopeRawValue(settings_->agentControlScope())));
}

void MoreSettingsSheet::rebuildScrollbackEditor()
{
    if (!form_ || !settings_)
        return;
    // Null on the first call from the constructor. Later the old editor is deleted once control
    // returns to the event loop, and the member already points to its successor.
    if (scrollbackEditor_)
        scrollbackEditor_->deleteLater();
    scrollbackEditor_ = new ScrollbackLimitEditor(
        form_->scrollbackOverride(), true, settings_->defaultScrollback(), QStringLiteral("new-pane-scrollback"),
        [this](const std::optional<ScrollbackLimit>& value) {
            // The editor can outlive the form, so the callback tests for it on each call.
            if (!form_)
                return;
            // The form is updated first and the editor is then given the same value; an empty
            // optional takes this path like any other value.
            form_->setScrollbackOverride(value);
            if (scrollbackEditor_)
                scrollbackEditor_->setValue(value);
        });
    // A count typed earlier and not applied is still there; otherwise the editor's own.
    if (!form_->scrollbackLinesText().isEmpty())
        scrollbackEditor_->setFiniteLinesText(form_->scrollbackLinesText());
    // Connected after the earlier text was put back, so restoring it is not reported to the form
    // as typing. Each new editor needs its own connection, as the old one ends with the old
    // editor.
    connect(scrollbackEditor_, &ScrollbackLimitEditor::finiteLinesTextChanged, this, [this](const QString& text) {
        if (form_)
            form_->setScrollbackLinesText(text);
    });
    scrollbackColumn_->addWidget(scrollbackEditor_);
}

} // namespace zenquil
