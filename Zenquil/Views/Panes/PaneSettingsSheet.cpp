/*
 * Shows how one pane was launched in a read-only dialog. The facts flow one way: input() reads the
 * live pane and its terminal controller, buildSnapshot() resolves the profile, fills in
 * placeholders and sorts the environment, and build() lays the stored snapshot out once, so later
 * changes to the pane do not reach an open sheet. A text whose redacted form differs from the
 * clear one gets a toggle that swaps the two. The wrapped lines report their height for a given
 * width up through the scroll area, and showEvent() uses that to fit the window to its content
 * within the screen.
 */
#include "Views/Panes/PaneSettingsSheet.h"

#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Models/Profile.h"
#include "Workspace/Tab.h"
#include "Support/Secrets.h"
#include "Views/TruncatingLabel.h"
#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zenquil {

namespace {

// The size hints below work out heights at this width before anything has been laid out, so it
// must stay the width that build() fixes for the sheet.
constexpr int kSettingsSheetWidth = 480;

// Asks for the whole height of its content at the sheet's width, so a short sheet shows no
// scroll bar; the sheet's height bound is what makes a long one scroll.
class ContentSizedScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        // Without a widget there is nothing to measure and the base hint stands. Otherwise wrapped
        // content is measured at the width left between the two frame edges, since its own size
        // hint may assume longer lines and so too little height.
        const QWidget* content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        const int height = content->hasHeightForWidth() ? content->heightForWidth(kSettingsSheetWidth - frame)
                                                        : content->sizeHint().height();
        return QSize(kSettingsSheetWidth, height + frame);
    }
};

// Stands in for an unknown working directory, port or session ID. The string is built on the first
// call and lives on, which is why a reference can be returned.
const QString& emDash()
{
    static const QString dash(QChar(0x2014));
    return dash;
}

// Never reveals the value's length.
const QString& maskedValue()
{
    static const QString mask(8, QChar(0x2022));
    return mask;
}

QLabel* plainLabel(const QString& text, const QString& objectName = {})
{
    // Made without a parent: the layout or scroll area the label is put into takes ownership, so a
    // caller has to place it.
    auto* label = new QLabel;
    // Names, paths and arguments come from the user and from agents: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel* secondaryText(const QString& text, const QString& objectName)
{
    QLabel* label = plainLabel(text, objectName);
    Theme::setForeground(label, Theme::secondaryLabel());
    return label;
}

QLabel* codeLine(const QString& text, int pixelSize, const QString& objectName)
{
    QLabel* label = plainLabel(text, objectName);
    label->setFont(Fonts::monospaced(pixelSize));
    // Lets the user copy part of a value with the mouse, although nothing here can be edited.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    // Keeps the height-for-width that word wrap asked for: without it a long command line is
    // laid out at its preferred width's height and its last lines are cut off.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// A code line that wraps at spaces, while a word longer than the line (a path, a JSON
// configuration) makes it scroll sideways instead of running past the sheet.
class CodeLineScroller final : public QScrollArea {
public:
    explicit CodeLineScroller(QLabel* label)
        : label_(label)
    {
        setObjectName(QStringLiteral("pane-settings-code-scroller"));
        setFrameShape(QFrame::NoFrame);
        // The scroll area must not stretch the label to the viewport, because a long word needs
        // the label wider than that. fitLabel() sets its size instead.
        setWidgetResizable(false);
        // No vertical bar is needed, as heightForWidth() asks for the full height of the text.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        // The scroll area takes ownership of the label here, so label_ stays a plain pointer.
        setWidget(label);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The label's text changes when its value is revealed or masked again.
        label->installEventFilter(this);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The text is measured at the width the label will really get. With a width of 400, a
        // longest word of 600 and no margins, the label becomes 602 wide, which exceeds 400, so
        // room for the horizontal bar is added and the bar does not cover the last line.
        const int labelWidth = this->labelWidth(width);
        const int bar = labelWidth > width ? horizontalScrollBar()->sizeHint().height() : 0;
        return label_->heightForWidth(labelWidth) + bar;
    }
    // Assumes a line of 480 - 80 = 400 pixels, because a hint has no width to go by. The layout
    // asks heightForWidth() for the width it really gives.
    QSize sizeHint() const override { return QSize(kSettingsSheetWidth, heightForWidth(kSettingsSheetWidth - 80)); }
    // A minimum width of 0 lets the row be narrower than its longest word, which then scrolls. The
    // height is kept, since lines squeezed out of view could not be scrolled to.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(kSettingsSheetWidth - 80)); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // With widgetResizable off, the label does not follow the viewport by itself.
        fitLabel();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The toggle in maskableLine() sets the label's "masked" property after its text, and that
        // change arrives here as an event. The label is then refitted to the new text, and
        // updateGeometry() makes the layouts above ask for the row's height again.
        if (watched == label_ && event->type() == QEvent::DynamicPropertyChange) {
            fitLabel();
            updateGeometry();
        }
        // Must reach the base class: QScrollArea watches its widget through this same filter to
        // keep the scroll bars right when the label is resized.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // At least the longest word's width, else the line's.
    int labelWidth(int available) const
    {
        // Words are split at spaces alone, so a path or a JSON text without spaces counts as one
        // word and sets the width.
        int longest = 0;
        const QFontMetrics metrics(label_->font());
        for (const QString& word : label_->text().split(QLatin1Char(' ')))
            longest = std::max(longest, metrics.horizontalAdvance(word));
        const QMargins m = label_->contentsMargins();
        // Never narrower than the line, so short text fills it and wraps there. The label's own
        // margins and 2 pixels to spare are added to the longest word.
        return std::max(available, longest + m.left() + m.right() + 2 * label_->margin() + 2);
    }
    void fitLabel()
    {
        // Takes the viewport's width, not the scroll area's, because the viewport is where the
        // label is shown. The height must follow from the same width or the wrapped text would be
        // cut.
        const int width = labelWidth(viewport()->width());
        label_->resize(width, label_->heightForWidth(width));
    }

    QLabel* label_;
};

// A line that shows `masked` until its toggle reveals `clear`; a plain line when the two agree.
QWidget* maskableLine(const QString& clear, const QString& masked, int pixelSize, const QString& objectName)
{
    QLabel* label = codeLine(masked, pixelSize, objectName);
    // Equal texts mean nothing was redacted, so the row gets no toggle.
    if (clear == masked)
        return new CodeLineScroller(label);
    label->setProperty("masked", true);
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("pane-settings-masked-line"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new CodeLineScroller(label), 1);
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("pane-settings-reveal-button"));
    toggle->setCheckable(true);
    toggle->setText(QStringLiteral("Show"));
    toggle->setAutoRaise(true);
    // The button can be reached with the Tab key, but a click on it does not move the keyboard
    // focus.
    toggle->setFocusPolicy(Qt::TabFocus);
    // The connection holds its own copies of both texts, so revealing does not go back to the
    // snapshot. The label is the context object, which ends the connection when the label is
    // destroyed.
    QObject::connect(toggle, &QToolButton::toggled, label, [label, toggle, clear, masked](bool revealed) {
        // The text has to change before the property: the property change is what makes
        // CodeLineScroller measure the label, and in the other order it would measure the old
        // text.
        label->setText(revealed ? clear : masked);
        label->setProperty("masked", !revealed);
        toggle->setText(revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    // Keeps the toggle beside the first line when a revealed value wraps over several.
    layout->addWidget(toggle, 0, Qt::AlignTop);
    return line;
}

// One titled group of the form: a caption above a card of rows.
class Section {
public:
    // A Section is a short-lived handle for filling the card. The widgets belong to the form's
    // parent once added, so the object may go out of scope while they stay.
    Section(QVBoxLayout* form, const QString& title, const QString& name)
    {
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("pane-settings-section-") + name);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // An empty title leaves the heading out altogether, as for the row with the Close button.
        if (!title.isEmpty()) {
            QLabel* heading = secondaryText(title, QStringLiteral("pane-settings-section-title"));
            QFont font = Fonts::font(TextStyle::Caption);
            font.setWeight(Fonts::kSemibold);
            heading->setFont(font);
            column->addWidget(heading);
        }
        auto* card = new QWidget;
        // A plain widget does not paint its palette's Window colour unless it fills its
        // background, so the card colour depends on this.
        card->setAutoFillBackground(true);
        QPalette palette = card->palette();
        palette.setColor(QPalette::Window, Theme::cardBackground());
        card->setPalette(palette);
        rows_ = new QVBoxLayout(card);
        rows_->setContentsMargins(10, 6, 10, 6);
        rows_->setSpacing(6);
        column->addWidget(card);
        form->addWidget(section);
    }

    void add(QWidget* row) { rows_->addWidget(row); }
    void addLayout(QLayout* row) { rows_->addLayout(row); }

    // The label is also part of the value's object name, as in "pane-settings-value-Session ID".
    // Callers therefore pass fixed text, not a translation, so that the name is the same in every
    // language.
    void labelled(const QString& label, const QString& value)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(plainLabel(label));
        row->addStretch(1);
        // Paths and names have no break for word wrap: a long one is cut in the middle, whole
        // in the tooltip, instead of running past the card.
        auto* valueLabel = new TruncatingLabel(Qt::ElideMiddle);
        valueLabel->setObjectName(QStringLiteral("pane-settings-value-") + label);
        Theme::setForeground(valueLabel, Theme::secondaryLabel());
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ignoring the text's preferred width keeps a long path from widening the row; the label
        // takes the space it is given and shortens the text to fit.
        valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        valueLabel->setFullText(value);
        row->addWidget(valueLabel, 1);
        addLayout(row);
    }

private:
    QVBoxLayout* rows_ = nullptr;
};

// Compares whole code points. U+FF5E sorts before U+1F600 here, while QString's own order puts it
// after, because U+1F600 is stored as a surrogate pair that starts with 0xD83D. A key that is the
// beginning of another comes first.
bool scalarLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace

PaneSettingsSnapshot PaneSettingsSheet::buildSnapshot(const Input& input, const QList<Profile>& profiles)
{
    PaneSettingsSnapshot s;
    // Three outcomes: no profile ID leaves both profile fields untouched and the sheet drops the
    // section, a known ID gives the name, and an unknown one sets profileMissing.
    if (input.profileID) {
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& p) { return p.id == *input.profileID; });
        if (it != profiles.end())
            s.profileName = it->name;
        else
            s.profileMissing = true;
    }
    s.paneName = input.paneName;
    s.harness = input.harness;
    // The placeholder replaces an absent value only; a directory or shell that is set but empty is
    // passed on as it is.
    s.workingDirectory = input.workingDirectory.value_or(emDash());
    s.shell = input.shell.value_or(QStringLiteral("$SHELL"));
    s.processStateDescription = input.processStateDescription;
    s.worktreeIsManaged = input.worktreeIsManaged;
    s.configuredArgs = input.extraArgs;
    s.fullCommand = input.fullCommand;
    for (auto it = input.extraEnvVars.constBegin(); it != input.extraEnvVars.constEnd(); ++it)
        s.environmentVariables.append({it.key(), it.value()});
    // Unicode scalar order: QMap's UTF-16 order misplaces characters beyond the BMP.
    std::stable_sort(s.environmentVariables.begin(), s.environmentVariables.end(),
                     [](const auto& a, const auto& b) { return scalarLess(a.first, b.first); });
    s.opencodePort = input.opencodePort;
    s.opencodeSessionID = input.opencodeSessionID;
    return s;
}

PaneSettingsSheet::Input PaneSettingsSheet::input(const Pane& pane)
{
    Input in;
    // The controller may be null. Shell and command then stay unset, so the sheet shows "$SHELL",
    // the interactive shell text and the status "Idle".
    const TerminalController* controller = pane.terminalController().get();
    in.paneName = pane.name();
    in.harness = pane.harness();
    in.extraArgs = pane.extraArgs();
    in.extraEnvVars = pane.extraEnvVars();
    // The first source that has a directory wins: what the controller was told to start in, then
    // the pane's worktree, then the tab's directory. With none of them the field stays empty and
    // is shown as a dash.
    if (controller && controller->pendingDirectory())
        in.workingDirectory = controller->pendingDirectory();
    else if (pane.worktreeDirectory())
        in.workingDirectory = pane.worktreeDirectory();
    else if (const std::shared_ptr<Tab> tab = pane.tab())
        in.workingDirectory = tab->directory();
    in.worktreeIsManaged = pane.worktreeIsManaged();
    if (controller) {
        in.shell = controller->pendingShell();
        in.fullCommand = controller->pendingCommandArgs();
    }
    in.processStateDescription = processStateDescription(
        controller ? std::optional(controller->processState()) : std::nullopt);
    in.profileID = pane.profileID();
    in.opencodePort = pane.opencode().port;
    in.opencodeSessionID = pane.opencode().sessionID;
    return in;
}

PaneSettingsSnapshot PaneSettingsSheet::settingsSnapshot(const Pane& pane, const QList<Profile>& profiles)
{
    return buildSnapshot(input(pane), profiles);
}

QString PaneSettingsSheet::processStateDescription(const std::optional<TerminalController::ProcessState>& state)
{
    if (!state)
        return QStringLiteral("Idle");
    switch (state->kind()) {
    case TerminalController::ProcessState::Kind::Running:
        return QStringLiteral("Running (pid ") + QString::number(state->pid()) + u')';
    case TerminalController::ProcessState::Kind::Exited:
        // A process can have ended without an exit code; then no number is shown.
        if (state->exitCode())
            return QStringLiteral("Exited (code ") + QString::number(*state->exitCode()) + u')';
        return QStringLiteral("Exited");
    // Idle shares the return below with the case of no state. Without a default label, the
    // compiler can warn when a new kind is not handled.
    case TerminalController::ProcessState::Kind::Idle: break;
    }
    return QStringLiteral("Idle");
}

QString PaneSettingsSheet::harnessDisplayName(Harness harness)
{
    // The qualifier is needed: inside the class the bare name finds this method itself, and the
    // call would recurse without end.
    return zenquil::harnessDisplayName(harness);
}

PaneSettingsSheet::PaneSettingsSheet(PaneSettingsSnapshot snapshot, QWidget* parent)
    : QDialog(parent)
    , snapshot_(std::move(snapshot))
{
    build();
}

// Delegates to the snapshot constructor, so both ways of making a sheet go through the same
// build().
PaneSettingsSheet::PaneSettingsSheet(Pane& pane, AppState& appState, AppSettings& settings, QWidget* parent)
    : PaneSettingsSheet(settingsSnapshot(pane, settings.profiles()), parent)
{
    Q_UNUSED(appState);
}

void PaneSettingsSheet::build()
{
    setObjectName(QStringLiteral("pane-settings-sheet"));
    setWindowTitle(tr("Pane Settings"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSettingsSheetWidth);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    // Long environments and command lines scroll; the Close button stays in view below.
    scrollArea_ = new ContentSizedScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("pane-settings-scroll-area"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so its lines wrap to the sheet and the horizontal
    // bar can stay off.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // QScrollArea makes its widget fill its own background, so the content needs the sheet's
    // colour as well.
    content->setPalette(background);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 0);
    form->setSpacing(14);
    scrollArea_->setWidget(content);
    // The stretch gives spare height to the scroll area. The footer is a separate layout below it
    // and does not scroll.
    sheet->addWidget(scrollArea_, 1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(20, 14, 20, 16);
    footer->setSpacing(0);
    sheet->addLayout(footer);

    const PaneSettingsSnapshot& s = snapshot_;

    Section overview(form, tr("Overview"), QStringLiteral("overview"));
    overview.labelled(QStringLiteral("Pane"), s.paneName);
    overview.labelled(QStringLiteral("Harness"), harnessDisplayName(s.harness));
    overview.labelled(QStringLiteral("Working Directory"), s.workingDirectory);
    overview.labelled(QStringLiteral("Shell"), s.shell);
    overview.labelled(QStringLiteral("Status"), s.processStateDescription);

    // The section appears only when the pane names a profile, whether or not that profile still
    // exists.
    if (s.profileMissing || s.profileName) {
        Section profile(form, tr("Profile"), QStringLiteral("profile"));
        if (s.profileMissing)
            profile.add(secondaryText(tr("Profile no longer exists."), QStringLiteral("pane-settings-profile-missing")));
        else
            profile.labelled(QStringLiteral("Profile"), *s.profileName);
    }

    const int body = Fonts::pixelSize(TextStyle::Body);
    Section options(form, tr("Configured CLI Options"), QStringLiteral("options"));
    if (s.configuredArgs.isEmpty()) {
        options.add(secondaryText(tr("None"), QStringLiteral("pane-settings-options-none")));
    } else {
        // A value after a secret-bearing flag is masked on its own line.
        const QStringList shown = redactArguments(s.configuredArgs);
        // Both lists are read by the same index, so redactArguments() has to return one entry for
        // each argument, in the same order.
        for (qsizetype i = 0; i < s.configuredArgs.size(); ++i)
            options.add(maskableLine(s.configuredArgs[i], shown[i], body, QStringLiteral("pane-settings-argument")));
    }

    Section environment(form, tr("Environment Variables"), QStringLiteral("environment"));
    if (s.environmentVariables.isEmpty()) {
        environment.add(secondaryText(tr("None"), QStringLiteral("pane-settings-environment-none")));
    } else {
        const int caption = Fonts::pixelSize(TextStyle::Caption);
        for (const auto& [key, value] : s.environmentVariables) {
            const QString clear = key + u'=' + value;
            // The decision rests on the variable's name, not its value. For a name that counts as
            // secret the mask replaces even an empty value, so the row does not tell that it is
            // empty.
            const QString shown = isSecretName(key) ? key + u'=' + maskedValue() : clear;
            environment.add(
                maskableLine(clear, shown, caption, QStringLiteral("pane-settings-environment-") + key));
        }
    }

    Section command(form, tr("Full Launch Command"), QStringLiteral("command"));
    if (s.fullCommand) {
        // Redaction comes before joining, because it works on separate arguments and the joined
        // line no longer shows where one ends. The arguments are joined by plain spaces without
        // quoting, so the line is meant for reading.
        command.add(maskableLine(s.fullCommand->join(u' '), redactArguments(*s.fullCommand).join(u' '), body,
                                 QStringLiteral("pane-settings-full-command")));
    } else {
        command.add(secondaryText(tr("Interactive shell (no harness command)"),
                                  QStringLiteral("pane-settings-full-command")));
    }

    if (s.harness == Harness::OpenCode) {
        Section opencode(form, tr("OpenCode"), QStringLiteral("opencode"));
        opencode.labelled(QStringLiteral("Port"), s.opencodePort ? QString::number(*s.opencodePort) : emDash());
        opencode.labelled(QStringLiteral("Session ID"), s.opencodeSessionID.value_or(emDash()));
    }

    // Goes into the footer layout, not the form, which keeps the button outside the scroll area.
    Section actions(footer, QString(), QStringLiteral("actions"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("pane-settings-close-button"));
    // Makes the Enter key close the sheet.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    actions.addLayout(row);
    boundHeightToScreen();
}

void PaneSettingsSheet::boundHeightToScreen()
{
    // The available geometry leaves out panels and docks. Without a screen the earlier bound stays
    // in force.
    if (const QScreen* current = screen())
        setMaximumHeight(current->availableGeometry().height());
}

void PaneSettingsSheet::showEvent(QShowEvent* event)
{
    // The sheet may open on another screen than the one it was built for.
    boundHeightToScreen();
    // Height from the content, up to the screen's: Qt's own first sizing of a window stops at
    // two thirds of the screen and would make a sheet that fits scroll anyway.
    if (!testAttribute(Qt::WA_Resized)) {
        // resize() marks the widget as explicitly resized. Clearing the mark lets the next show
        // fit the content again, while a size set by a caller before the show keeps the mark and
        // is respected.
        resize(kSettingsSheetWidth, std::min(sizeHint().height(), maximumHeight()));
        setAttribute(Qt::WA_Resized, false);
    }
    // QDialog places the window in its show event, so the final size has to be set before this
    // call.
    QDialog::showEvent(event);
}

} // namespace zenquil
