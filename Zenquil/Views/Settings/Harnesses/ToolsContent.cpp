/*
 * Lets the user pick a tool, switch it on or off and edit its options while it is on. update() is
 * the hub: picking a tool, a change of the active tools and a finished lookup all end there, and
 * it derives the whole page from selected_, the settings and missing_. It also decides whether the
 * current editor stays, goes or is made anew by makeEditor(). Optional lookups run as coroutines
 * and report through toolLookedUp() which tools were not found.
 */
#include "Views/Settings/Harnesses/ToolsContent.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Process/ShellResolver.h"
#include "Support/Async.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

const QList<Harness>& ToolsContent::configurableTools()
{
    return allHarnesses();
}

QString ToolsContent::commandName(Harness tool)
{
    return HarnessFacts::of(tool).program.toString();
}

QString ToolsContent::customFlagFooter(Harness tool)
{
    // The footer names the CLI, which for Claude Code is not the product's name.
    return CLIOptionsContent::customFlagFooterFor(HarnessFacts::of(tool).shortName.toString());
}

namespace {

// Everything is taken by value because the coroutine can outlive its caller: arguments are copied
// into its frame, while references could dangle after the first suspension. The QPointer turns
// null when the page is destroyed.
QCoro::Task<void> lookUpTool(QPointer<ToolsContent> page, ToolsContent::ToolLookup lookup, Harness tool,
                             QString shell, std::function<void(ToolsContent&, Harness, bool)> answer)
{
    // `lookup` stays in this coroutine's frame during the wait, so a callable that is itself a
    // coroutine keeps its captures.
    QCoro::Task<bool> looking = lookup(tool, std::move(shell));
    const bool found = co_await std::move(looking);
    // A page closed meanwhile has nothing to show.
    if (page)
        answer(*page, tool, found);
}

} // namespace

// With an empty lookup no tool is ever searched for, so missing_ stays empty and "not installed"
// stays hidden.
ToolsContent::ToolsContent(AppSettings& appSettings, QWidget* parent)
    : ToolsContent(appSettings, ToolLookup(), parent)
{
}

ToolsContent::ToolsContent(AppSettings& appSettings, ToolLookup lookup, QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(16, 12, 16, 4);
    picker->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (Harness tool : configurableTools()) {
        QToolButton* segment = SheetParts::segment(PaneSettingsSheet::harnessDisplayName(tool), this);
        segment->setObjectName(QStringLiteral("settings-tool-picker-") + harnessRawValue(tool));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(segment);
        picker->addWidget(segment);
        segments_.insert(tool, segment);
        // Each handler keeps its own copy of `tool`; the check mark is set again from selected_ in
        // update().
        connect(segment, &QToolButton::clicked, this, [this, tool] { selectTool(tool); });
    }
    layout->addLayout(picker);

    form_ = new SettingsForm(this);
    layout->addWidget(form_, 1);
    SettingsFormSection* header = form_->addSection();
    auto* headerBlock = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerBlock);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    toolName_ = SheetParts::label(QString(), TextStyle::Body, Theme::primaryLabel(), headerBlock);
    toolName_->setObjectName(QStringLiteral("settings-tool-name"));
    toolCommand_ = SheetParts::monospacedLabel(QString(), Fonts::pixelSize(TextStyle::Caption), Theme::secondaryLabel(),
                                               headerBlock);
    toolCommand_->setObjectName(QStringLiteral("settings-tool-command"));
    names->addWidget(toolName_);
    names->addWidget(toolCommand_);
    line->addLayout(names, 1);
    notInstalled_ = SheetParts::label(QStringLiteral("not installed"), TextStyle::Caption, Theme::systemRed(),
                                      headerBlock);
    notInstalled_->setObjectName(QStringLiteral("settings-tool-not-installed"));
    line->addWidget(notInstalled_, 0, Qt::AlignVCenter);
    enable_ = new QCheckBox(headerBlock);
    line->addWidget(enable_, 0, Qt::AlignVCenter);
    headerLayout->addLayout(line);
    caption_ = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel(), headerBlock);
    caption_->setObjectName(QStringLiteral("settings-tool-disabled-caption"));
    headerLayout->addWidget(caption_);
    header->addRow(headerBlock);

    // One checkbox serves all tools: selected_ is read when the box is toggled, not when the
    // connection is made.
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) { appSettings_.setActive(selected_, on); });
    connect(&appSettings_, &AppSettings::activeToolsChanged, this, &ToolsContent::update);
    // Catalog changes made outside the editor reach it here. There may be no editor, for instance
    // while the selected tool is off.
    const auto refreshEditor = [this] {
        if (editor_)
            editor_->refresh();
    };
    connect(&appSettings_, &AppSettings::cliOptionsChanged, this, refreshEditor);
    connect(&appSettings_, &AppSettings::envVarOptionsChanged, this, refreshEditor);
    update();

    // Started last, since an answer leads to update(), which touches every widget made above. The
    // shell is resolved once and shared by all lookups.
    if (lookup) {
        const QString shell = ShellResolver::resolved(appSettings_.preferredShell());
        const auto answer = [](ToolsContent& page, Harness tool, bool found) { page.toolLookedUp(tool, found); };
        for (Harness tool : configurableTools())
            startDetached(lookUpTool(QPointer<ToolsContent>(this), lookup, tool, shell, answer));
    }
}

// Answers come in any order and for any tool; missing_ remembers them until that tool is selected.
// A tool without an answer yet is not reported as missing.
void ToolsContent::toolLookedUp(Harness tool, bool found)
{
    if (found)
        missing_.remove(tool);
    else
        missing_.insert(tool);
    update();
}

void ToolsContent::selectTool(Harness tool)
{
    if (!configurableTools().contains(tool))
        return;
    selected_ = tool;
    update();
}

// Hides QWidget::update(), so calling it on this class brings the content up to date instead of
// just asking for a repaint.
void ToolsContent::update()
{
    const QString name = PaneSettingsSheet::harnessDisplayName(selected_);
    const bool on = appSettings_.activeTools().contains(harnessRawValue(selected_));
    for (auto it = segments_.cbegin(); it != segments_.cend(); ++it)
        it.value()->setChecked(it.key() == selected_);
    toolName_->setText(name);
    toolCommand_->setText(commandName(selected_));
    {
        // Moving from an active tool to an inactive one unticks the box. Without the blocker that
        // would call setActive() for the newly selected tool, as if the user had clicked.
        const QSignalBlocker block(enable_);
        enable_->setObjectName(QStringLiteral("settings-tool-enable-toggle-") + harnessRawValue(selected_));
        enable_->setAccessibleName(name);
        enable_->setChecked(on);
    }
    caption_->setText(QStringLiteral("Enable to configure ") + name + QStringLiteral(" CLI options."));
    caption_->setVisible(!on);
    // A tool that is switched off shows the caption instead, even if it was not found.
    notInstalled_->setVisible(on && missing_.contains(selected_));

    // The editor is kept while its tool stays selected and on, so switching some other tool does
    // not lose its state. Otherwise it leaves the page at once and is deleted from the event loop,
    // since one of its own signals may still be running. Clearing editor_ lets the next check make
    // a new one.
    if (editor_ && (!on || editorTool_ != selected_)) {
        editor_->hide();
        editor_->setParent(nullptr);
        editor_->deleteLater();
        editor_ = nullptr;
    }
    if (on && !editor_)
        makeEditor();
}

void ToolsContent::makeEditor()
{
    // The bindings below capture this copy, not selected_: an editor that is on its way out still
    // reads and writes its own tool. They hold the settings by pointer, so the settings must
    // outlive the editor.
    const Harness tool = selected_;
    AppSettings* settings = &appSettings_;
    CatalogBinding<CLIOptionConfig> options{[settings, tool] { return settings->cliOptions(tool); },
                                            [settings, tool](const QList<CLIOptionConfig>& value) {
                                                settings->setCliOptions(tool, value);
                                            }};
    // Leaves editor_ null, so the page shows just the header block and each later update() comes
    // back here and returns again.
    if (!HarnessFacts::of(tool).hasOptions())
        return;
    // The editors only set the catalogues; the settings writer writes their files.
    std::function<void()> onSave;

    // Stays empty for a tool without environment variables, which tells the editor there is no
    // such catalog.
    std::optional<CatalogBinding<EnvVarConfig>> envVars;
    std::function<void()> onEnvVarSave;
    std::optional<QString> envVarName;
    if (HarnessFacts::of(tool).hasEnvVars()) {
        envVars = CatalogBinding<EnvVarConfig>{[settings, tool] { return settings->envVarOptions(tool); },
                                               [settings, tool](const QList<EnvVarConfig>& value) {
                                                   settings->setEnvVarOptions(tool, value);
                                               }};
        onEnvVarSave = [] {};
        // Claude Code's variables have always been shown without a tool name.
        if (tool != Harness::Claude)
            envVarName = PaneSettingsSheet::harnessDisplayName(tool);
    }
    editor_ = new CLIOptionsContent(std::move(options), std::move(onSave), customFlagFooter(tool), std::move(envVars),
                                    std::move(onEnvVarSave), std::move(envVarName));
    // Recorded with the new editor so that update() can tell when the selection has moved on.
    editorTool_ = tool;
    form_->addBlock(editor_);
}

} // namespace zenquil
