/*
 * Collects a tab name, a folder and an optional base branch, then hands them to
 * WorkspaceCreation::createTab(). The text fields write into name_ and baseBranch_ through their
 * change signals, while directory_ is set from a fixed test path, an injected chooser or a
 * non-blocking file dialog. The last two answer through the same callback, which ends in
 * folderChosen(). A change of name_ or directory_ has to be followed by refresh(), since the
 * directory label, the hint and the Create button are derived from them there.
 */
#include "Views/NewTab/NewTabSheet.h"

#include "Models/AppSettings.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/TextTrim.h"
#include "Views/TruncatingLabel.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceCreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Launch argument that makes chooseDirectory() take the test workspace path instead of asking for
// a folder.
constexpr char kUITestingArgument[] = "--uitesting";
// Used both as the last part of the test path and as the suggested tab name.
constexpr char kUITestWorkspaceName[] = "UITestWorkspace";

QLabel* sectionTitle(const QString& text)
{
    return SheetParts::label(text, TextStyle::Subheadline, Theme::secondaryLabel());
}

// A chosen folder as a path without a trailing slash ("/" itself stays).
QString withoutTrailingSlash(const QString& path)
{
    // cleanPath() works on the text alone and also resolves dot parts and doubled slashes:
    // "/a/b/../c/" becomes "/a/c".
    return QDir::cleanPath(path);
}

} // namespace

// An empty Environment stands for the process's own arguments and the built-in folder dialog.
NewTabSheet::NewTabSheet(AppState& appState, AppSettings& appSettings, QWidget* parent)
    : NewTabSheet(appState, appSettings, Environment(), parent)
{
}

// The app state is kept as a plain reference and must outlive the sheet; the settings are held in
// a QPointer and tested before later use.
NewTabSheet::NewTabSheet(AppState& appState, AppSettings& appSettings, Environment environment, QWidget* parent)
    : QDialog(parent)
    , appState_(appState)
    , appSettings_(&appSettings)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("new-tab-sheet"));
    setWindowTitle(QStringLiteral("New Tab"));
    SheetParts::prepareSheet(*this);
    setFixedWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(SheetParts::label(QStringLiteral("New Tab"), TextStyle::Headline, Theme::primaryLabel()));

    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(8);
    nameSection->addWidget(sectionTitle(QStringLiteral("Name")));
    nameField_ = new QLineEdit;
    nameField_->setObjectName(QStringLiteral("new-tab-name-field"));
    nameField_->setPlaceholderText(QStringLiteral("Feature Work, Ops, etc."));
    nameSection->addWidget(nameField_);
    layout->addLayout(nameSection);

    auto* directorySection = new QVBoxLayout;
    directorySection->setSpacing(8);
    directorySection->addWidget(sectionTitle(QStringLiteral("Directory")));
    auto* directoryRow = new QHBoxLayout;
    // Eliding in the middle keeps both the start of a long path and the folder's own name
    // readable.
    directoryLabel_ = new TruncatingLabel(Qt::ElideMiddle);
    directoryLabel_->setObjectName(QStringLiteral("new-tab-directory-label"));
    directoryLabel_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    directoryRow->addWidget(directoryLabel_, 1);
    QPushButton* choose = SheetParts::button(QStringLiteral("Choose…"));
    choose->setObjectName(QStringLiteral("new-tab-choose-dir-button"));
    connect(choose, &QPushButton::clicked, this, &NewTabSheet::chooseDirectory);
    directoryRow->addWidget(choose);
    directorySection->addLayout(directoryRow);
    layout->addLayout(directorySection);

    auto* branchSection = new QVBoxLayout;
    branchSection->setSpacing(8);
    branchSection->addWidget(sectionTitle(QStringLiteral("Base Branch")));
    baseBranchField_ = new QLineEdit;
    baseBranchField_->setObjectName(QStringLiteral("new-tab-base-branch-field"));
    // Only a hint: an untouched field leaves baseBranch_ empty, and create() then passes no
    // override.
    baseBranchField_->setPlaceholderText(baseBranchPlaceholder(appSettings));
    branchSection->addWidget(baseBranchField_);
    layout->addLayout(branchSection);

    requiredHint_ = SheetParts::label(QStringLiteral("Both a name and directory are required."), TextStyle::Caption,
                                      Theme::secondaryLabel());
    requiredHint_->setObjectName(QStringLiteral("new-tab-required-hint"));
    layout->addWidget(requiredHint_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = SheetParts::button(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("new-tab-cancel-button"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    // The one default button: Return, in the fields too; disabled, Return does nothing.
    createButton_ = new QPushButton(QStringLiteral("Create"));
    createButton_->setObjectName(QStringLiteral("new-tab-create-button"));
    createButton_->setDefault(true);
    connect(createButton_, &QPushButton::clicked, this, &NewTabSheet::create);
    buttons->addWidget(createButton_);
    layout->addLayout(buttons);

    // name_ mirrors the field, so filling the field with setText() updates name_ and the form's
    // state as well.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        refresh();
    });
    // No refresh() here, because the branch is optional and has no part in canCreate().
    connect(baseBranchField_, &QLineEdit::textChanged, this, [this](const QString& text) { baseBranch_ = text; });
    // Keeps the hint current when the default branch changes while the sheet is open. The sheet is
    // the connection's context, so the connection ends with it.
    connect(&appSettings, &AppSettings::defaultBranchChanged, this, [this] {
        if (appSettings_)
            baseBranchField_->setPlaceholderText(baseBranchPlaceholder(*appSettings_));
    });
    connect(&appSettings, &AppSettings::isDefaultBranchEnabledChanged, this, [this] {
        if (appSettings_)
            baseBranchField_->setPlaceholderText(baseBranchPlaceholder(*appSettings_));
    });
    // Sets the opening state: no directory selected, the hint visible and Create disabled.
    refresh();
}

// Needs a non-empty name and a set directory; whether the folder exists on disk is not checked
// here.
bool NewTabSheet::canCreate() const
{
    // A name of spaces only counts as a name.
    return !name_.isEmpty() && directory_.has_value();
}

QString NewTabSheet::baseBranchPlaceholder(const AppSettings& settings)
{
    return QStringLiteral("Defaults to ") +
           (settings.isDefaultBranchEnabled() ? settings.defaultBranch() : QStringLiteral("global default"));
}

QString NewTabSheet::uiTestWorkspaceFolder()
{
    const QString runtime = PrivateRuntimeFolder::path();
    if (runtime.isEmpty())
        return QString();
    // The name is appended without a separator, so this relies on the runtime path ending in a
    // slash.
    return runtime + QLatin1String(kUITestWorkspaceName);
}

QFileDialog* NewTabSheet::folderDialog() const
{
    // The QPointer turns null once the dialog is deleted, which WA_DeleteOnClose brings about
    // after closing.
    return folderDialog_;
}

void NewTabSheet::chooseDirectory()
{
    // A list given in the environment replaces the process's arguments, so a test can choose
    // either branch without a relaunch.
    const QStringList arguments = environment_.launchArguments.value_or(QCoreApplication::arguments());
    if (arguments.contains(QLatin1String(kUITestingArgument))) {
        // Never created or checked: the UI tests only need a path.
        const QString folder = uiTestWorkspaceFolder();
        if (folder.isEmpty())
            return;
        directory_ = folder;
        // A name the user has already typed is kept.
        if (name_.isEmpty())
            nameField_->setText(QLatin1String(kUITestWorkspaceName));
        // With a name already present, setText() is skipped and its signal does not come, so the
        // new directory needs its own refresh.
        refresh();
        return;
    }
    // The answer may arrive after the sheet has been destroyed; the QPointer then turns it into a
    // no-op.
    QPointer<NewTabSheet> self(this);
    FolderChosen done = [self](std::optional<QString> folder) {
        if (self)
            self->folderChosen(folder);
    };
    // An injected chooser replaces the dialog entirely, so folderDialog() stays null in that case.
    if (environment_.chooseFolder)
        environment_.chooseFolder(*this, std::move(done));
    else
        openFolderDialog(std::move(done));
}

void NewTabSheet::openFolderDialog(FolderChosen done)
{
    // One dialog at a time: a second request while one is open is dropped and its callback is not
    // called.
    if (folderDialog_)
        return;
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("new-tab-folder-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // Shared by both handlers below. Accepting a folder leads to fileSelected and finished, and
    // the flag keeps the finished handler quiet once a folder has been reported.
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [done, answered](const QString& path) {
        *answered = true;
        done(path);
    });
    connect(dialog, &QDialog::finished, this, [done, answered](int result) {
        if (*answered)
            return;
        *answered = true;
        // Confirmed without a selection: no folder; anything else leaves the form alone.
        if (result == QDialog::Accepted)
            done(QString());
        else
            done(std::nullopt);
    });
    folderDialog_ = dialog;
    // open() returns at once; the answer comes later through the two signals, so nothing may be
    // read from the dialog here.
    dialog->open();
}

// Handles three outcomes: nullopt leaves the form alone, an empty string clears the directory, and
// a path replaces it.
void NewTabSheet::folderChosen(const std::optional<QString>& folder)
{
    if (!folder)
        return;
    if (folder->isEmpty()) {
        directory_.reset();
        refresh();
        return;
    }
    directory_ = withoutTrailingSlash(*folder);
    // Choosing "/home/me/app/" with no name typed gives the directory "/home/me/app" and the name
    // "app"; for "/" the file name is empty, so the tab is called "/".
    if (name_.isEmpty()) {
        const QString own = QFileInfo(*directory_).fileName();
        // The root folder has no name of its own.
        nameField_->setText(own.isEmpty() ? *directory_ : own);
    }
    refresh();
}

void NewTabSheet::create()
{
    // The method is public, so the disabled button is not its only guard; this test also makes the
    // dereference of directory_ below valid.
    if (!canCreate())
        return;
    // The branch is trimmed but the name is not: a branch of two spaces becomes no override, while
    // the name " Ops " is passed on with its spaces.
    const QString trimmed = TextTrim::whitespaceAndNewlines(baseBranch_);
    const std::optional<QString> override = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    WorkspaceCreation::createTab(appState_, name_, *directory_, override);
    accept();
}

void NewTabSheet::refresh()
{
    if (directory_) {
        directoryLabel_->setFullText(*directory_);
        SheetParts::setForeground(directoryLabel_, Theme::primaryLabel());
    } else {
        directoryLabel_->setFullText(QStringLiteral("No directory selected"));
        SheetParts::setForeground(directoryLabel_, Theme::secondaryLabel());
    }
    // Hint and button are opposites: the hint shows exactly while Create is disabled.
    requiredHint_->setVisible(!canCreate());
    createButton_->setEnabled(canCreate());
}

} // namespace zenquil
