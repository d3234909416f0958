/*
 * Drives the setup wizard page by page through its buttons, and checks the step on show, the
 * drafts it holds, and the settings and files it writes. The fixture stands in for the probes that
 * look for agent tools and, unless `realEditors` is set, for the status line and profiles editors,
 * whose fakes hand their draft binding or settings to the test. The usual order is to set the
 * fixture's fields, call `makeWizard()`, walk to a page, act, and then read files through `file()`
 * or `exists()`, which wait for the settings writer first.
 */
#include "Views/Onboarding/OnboardingWizardView.h"

#include "Models/AppSettings.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"
#include "Views/IndicatorContrast.h"
#include "Views/Onboarding/OnboardingDrafts.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/Profiles/ProfilesContent.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"
#include "Views/ScreenRoom.h"
#include "Views/Theme.h"
#include "Views/WindowPlacement.h"
#include "Workspace/AppState.h"
#include "support/OffscreenScreens.h"
#include "support/ScopedSettingsWriter.h"
#include "support/SilentProbes.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using Step = OnboardingWizardView::Step;

// Replaces SHELL for the lifetime of the object. The old state is read in the initialiser list,
// before the body overwrites it. The environment belongs to the whole process, so nested objects
// must go in reverse order.
class ScopedShellVariable {
public:
    explicit ScopedShellVariable(const QByteArray& value)
        : had_(qEnvironmentVariableIsSet("SHELL"))
        , old_(qgetenv("SHELL"))
    {
        qputenv("SHELL", value);
    }
    ~ScopedShellVariable()
    {
        // An unset variable and an empty one both read as an empty array. Without `had_`, a SHELL
        // that was unset before would come back as set but empty.
        if (had_)
            qputenv("SHELL", old_);
        else
            qunsetenv("SHELL");
    }

private:
    bool had_;
    QByteArray old_;
};

// Expected file contents come from the config type's own writer. A comparison with them checks
// which entries and values were saved, not the JSON spelling itself.
QByteArray compactArray(const QList<CLIOptionConfig>& options)
{
    JsonWriter writer;
    CLIOptionConfig::writeJsonArray(writer, options);
    return writer.take();
}

QByteArray compactArray(const QList<EnvVarConfig>& variables)
{
    JsonWriter writer;
    EnvVarConfig::writeJsonArray(writer, variables);
    return writer.take();
}

// The member order matters: `home` and `shellVariable` are in place before the state objects are
// built, and `writer`, which is made from `settings`, is destroyed before it. The wizards refer to
// these members and must go first; the tests keep them in locals.
class OnboardingWizardViewTest : public ::testing::Test {
protected:
    OnboardingWizardViewTest() { SettingsPersistence::resetRejectedFilesForTesting(); }

    std::unique_ptr<OnboardingWizardView> makeWizard()
    {
        // What a test stored first is the launch's state; what follows is written.
        if (!writer)
            writer = std::make_unique<testing::ScopedSettingsWriter>(settings);
        OnboardingWizardView::Environment environment;
        environment.probeLimit = std::chrono::milliseconds(probeLimitMs);
        // A test's own `probe` wins. The default notes the shell it was asked to use and finds
        // exactly the programs in `installedPrograms`. It never awaits, so it is finished with its
        // captured `this` before it could be suspended.
        environment.probe = probe ? probe : [this](QString shell, QString program) -> QCoro::Task<bool> {
            probedShells << shell;
            co_return installedPrograms.contains(program);
        };
        // The editor factories stay unset here, which gives the wizard its real editors. This is
        // also the only branch that passes `parentWindow`, so a test that sets a parent must set
        // `realEditors` too.
        if (realEditors) {
            auto wizard =
                std::make_unique<OnboardingWizardView>(appState, settings, std::move(environment), parentWindow);
            wizard->show();
            return wizard;
        }
        environment.editors.makeStatusLineEditor = [this](ValueBinding<StatusLineConfig> draft, QWidget* parent) {
            // Keeps the binding that a real editor would get, so a test can read and change the
            // draft as if it were that editor. Each new fake replaces the binding of the one
            // before.
            statusLineDraft = draft;
            auto* editor = new QLabel(QStringLiteral("layout editor"), parent);
            editor->setObjectName(QStringLiteral("fake-statusline-editor"));
            return editor;
        };
        environment.editors.makeProfilesContent = [this](AppState&, AppSettings& s, QWidget* parent) {
            // The address is kept so that a test can prove the page was handed the application's
            // settings themselves and not a copy.
            profilesSettings = &s;
            auto* list = new QLabel(QStringLiteral("profiles"), parent);
            list->setObjectName(QStringLiteral("fake-profiles-content"));
            return list;
        };
        auto wizard = std::make_unique<OnboardingWizardView>(appState, settings, std::move(environment));
        wizard->show();
        return wizard;
    }

    // Searches the current page only, so a control on another page is not found by mistake. Null
    // when there is no page or no match. A null QString as the name matches by type alone.
    template <class T = QPushButton>
    static T* control(const OnboardingWizardView& wizard, const QString& name)
    {
        return wizard.currentPage() ? wizard.currentPage()->findChild<T*>(name) : nullptr;
    }
    // Clicking a disabled button does nothing in Qt, so the state is asserted first. An ASSERT
    // leaves only this helper and not its caller, which is why the loops below look at
    // `HasFatalFailure()`.
    static void click(const OnboardingWizardView& wizard, const char* name)
    {
        QPushButton* button = control(wizard, QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // isVisible() needs the parents to be visible too, so this holds only while the wizard itself
    // is shown. A control that is not on the page counts as not shown.
    static bool shown(const OnboardingWizardView& wizard, const char* name)
    {
        QWidget* w = control<QWidget>(wizard, QString::fromLatin1(name));
        return w && w->isVisible();
    }

    // Walks forward with the default choices until `target` is shown.
    void walkTo(OnboardingWizardView& wizard, Step target)
    {
        // Each round presses the one button that leads on, and the step is read anew. There is no
        // way back, so a target that was already passed ends the walk at Profiles and not in an
        // endless loop.
        while (wizard.step() != target) {
            switch (wizard.step()) {
            case Step::Welcome: click(wizard, "onboarding-setup-button"); break;
            case Step::Shell: click(wizard, "onboarding-shell-continue-button"); break;
            case Step::Tools:
                // The Done button stays disabled until the detection is over, so clicking earlier
                // would fail.
                waitForDetection(wizard);
                // Adds ticks to those the detection has set; it never removes one. With the
                // default empty `installedPrograms`, only the tools in `toTick` end up ticked.
                for (Harness tool : toTick)
                    control<QCheckBox>(wizard, QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool))
                        ->setChecked(true);
                click(wizard, "onboarding-done-button");
                break;
            // The two editor pages differ: the status line is saved, while the flags page is
            // skipped. Walking past the flags therefore leaves no option files, and tests that
            // want them stop there and press Save themselves.
            case Step::StatusLine: click(wizard, "onboarding-statusline-save-button"); break;
            case Step::CliFlags: click(wizard, "onboarding-cliflags-skip-button"); break;
            case Step::Profiles: return;
            }
            // A failed click leaves the step as it was, and the loop would repeat it forever.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    static void waitForDetection(OnboardingWizardView& wizard)
    {
        // Once the detection is over its signal has gone, and a spy connected now would wait in
        // vain until the deadline.
        if (!wizard.isDetecting())
            return;
        QSignalSpy finished(&wizard, &OnboardingWizardView::detectionFinished);
        ASSERT_TRUE(finished.wait(zenquil::testing::scaledDeadlineMs(5000)));
    }

    // The files once the changes made so far are written.
    QByteArray file(const char* name) const
    {
        testing::ScopedSettingsWriter::waitForInstalledWriter();
        return testing::readFile(SettingsPersistence::filePath(name));
    }
    bool exists(const char* name) const
    {
        // Without the wait, a file whose write is still pending would look absent, and checks that
        // nothing was saved would pass too early.
        testing::ScopedSettingsWriter::waitForInstalledWriter();
        return QFile::exists(SettingsPersistence::filePath(name));
    }

    testing::ScopedTestHome home;
    // A made-up path that the tests expect both in the label of the auto-detect entry and as the
    // shell passed to the probes.
    ScopedShellVariable shellVariable{"/bin/login-shell"};
    AppState appState;
    AppSettings settings;
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    HarnessDetector::ProbeRunner probe;
    QStringList installedPrograms;
    QStringList probedShells;
    // Ten seconds, far beyond what the default probe needs, so the limit plays no part unless a
    // test lowers it before `makeWizard()`.
    int probeLimitMs = 10000;
    QList<Harness> toTick;
    bool realEditors = false;
    // The window the wizard is a sheet of, as the main window is in the application.
    QWidget* parentWindow = nullptr;
    ValueBinding<StatusLineConfig> statusLineDraft;
    AppSettings* profilesSettings = nullptr;
};

// ---- Frame ----

TEST_F(OnboardingWizardViewTest, SkipOnTheWelcomePageRecordsCompletionAndWritesNothingElse)
{
    auto wizard = makeWizard();
    // Connected before the click, since Skip closes the wizard during the click itself.
    QSignalSpy accepted(wizard.get(), &QDialog::accepted);
    click(*wizard, "onboarding-skip-button");
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(settings.hasCompletedOnboarding());
    EXPECT_EQ(file(SettingsPersistence::onboardingFile), QByteArray(R"({"completed":true})"));
    // Readable and writable by the owner, with no rights for group or others.
    EXPECT_EQ(testing::fileMode(SettingsPersistence::filePath(SettingsPersistence::onboardingFile)), 0600);
    // Skipping must not store the defaults of the pages it jumps over, so the shell and tools
    // files do not exist at all.
    EXPECT_FALSE(exists(SettingsPersistence::shellFile));
    EXPECT_FALSE(exists(SettingsPersistence::activeToolsFile));
}

TEST_F(OnboardingWizardViewTest, EachPageTakesItsSizeAndThereIsNoWayBackOrOut)
{
    auto wizard = makeWizard();
    QSignalSpy steps(wizard.get(), &OnboardingWizardView::stepChanged);
    QList<Step> seen;
    for (;;) {
        const OnboardingWizardView::StepLayout layout = OnboardingWizardView::stepLayouts().value(wizard->step());
        // Lets pending layout work finish, as the sizes read below are only settled after it.
        QCoreApplication::processEvents();
        // One size for every step, the tallest's, where the screen has the room.
        EXPECT_EQ(wizard->size(), OnboardingWizardView::sheetSize().boundedTo(ScreenRoom::of(wizard.get())));
        // Each step lies in it at its own width, and as tall as it asks.
        const QWidget* page = wizard->currentPage();
        EXPECT_GE(page->width(), layout.minWidth) << int(wizard->step());
        if (layout.maxWidth) {
            EXPECT_EQ(page->width(), *layout.maxWidth) << int(wizard->step());
        }
        if (layout.fixedSheetHeight) {
            // The wizard may be lower than the height a step asks for. A step asking for 700 in a
            // wizard 600 high has to fill only 600.
            EXPECT_GE(page->height(), std::min(int(*layout.fixedSheetHeight), wizard->height())) << int(wizard->step());
        }
        for (QPushButton* button : wizard->findChildren<QPushButton*>()) {
            EXPECT_NE(button->text(), QStringLiteral("Back"));
            // Push buttons in a QDialog are auto-default unless told otherwise, and Return would
            // then press one. Both properties must be off on each button, or a Return typed in a
            // field could move the wizard on.
            EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
        }
        // Escape never closes it.
        QTest::keyClick(wizard.get(), Qt::Key_Escape);
        EXPECT_TRUE(wizard->isVisible());
        seen << wizard->step();
        if (wizard->step() == Step::Profiles)
            break;
        const Step before = wizard->step();
        // Relies on the Step values being consecutive in page order, so that adding one gives the
        // next page.
        walkTo(*wizard, Step(int(before) + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(seen, (QList<Step>{Step::Welcome, Step::Shell, Step::Tools, Step::StatusLine, Step::CliFlags,
                                 Step::Profiles}));
    // Six pages make five changes; the first page is already there when the spy is connected.
    EXPECT_EQ(steps.count(), 5);
    EXPECT_EQ(OnboardingWizardView::stepLayouts().size(), 6);
    EXPECT_EQ(OnboardingWizardView::stepLayouts().value(Step::StatusLine),
              (OnboardingWizardView::StepLayout{760, 760, std::nullopt, 700, 420, std::nullopt}));
    EXPECT_EQ(OnboardingWizardView::stepLayouts().value(Step::Profiles),
              (OnboardingWizardView::StepLayout{760, 760, std::nullopt, std::nullopt, std::nullopt, 380}));

    // The profiles page ends only through Finish.
    EXPECT_FALSE(control(*wizard, QStringLiteral("onboarding-profiles-skip-button")));
    EXPECT_EQ(profilesSettings, &settings);
    click(*wizard, "onboarding-profiles-finish-button");
    EXPECT_EQ(file(SettingsPersistence::onboardingFile), QByteArray(R"({"completed":true})"));
}

// The status-line step used to grow past the bottom of a laptop screen, out of reach of Save.
TEST_F(OnboardingWizardViewTest, EveryStepFitsTheScreenWithItsButtonsInReach)
{
    // The fake editors are single labels and would fit anywhere; only the real ones are tall
    // enough to put the footer at risk.
    realEditors = true;
    auto wizard = makeWizard();
    const QRect screen = wizard->screen()->availableGeometry();
    for (;;) {
        SCOPED_TRACE(OnboardingWizardView::title(wizard->step()).toStdString());
        QCoreApplication::processEvents();
        EXPECT_LE(wizard->height(), screen.height());
        EXPECT_LE(wizard->width(), screen.width());
        // Grown from where the previous step stood, it is still wholly on the screen.
        EXPECT_TRUE(screen.contains(wizard->frameGeometry()));
        // What the step cannot do without: little enough for a 1280 x 720 screen.
        EXPECT_LE(wizard->currentPage()->minimumSizeHint().height(), 720 - ScreenRoom::kUnreportedPanels);
        EXPECT_LE(wizard->currentPage()->minimumSizeHint().width(), 1280);
        // The tall steps scroll their content; the footer stays inside the wizard.
        for (QWidget* footer : wizard->currentPage()->findChildren<QWidget*>(QStringLiteral("onboarding-footer-bar"))) {
            for (QPushButton* button : footer->findChildren<QPushButton*>()) {
                // A button's own position is relative to its parent, so it is mapped to the wizard
                // before the two rectangles are compared.
                const QRect where(button->mapTo(wizard.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(wizard->rect().contains(where)) << button->objectName().toStdString();
            }
        }
        if (wizard->step() == Step::Profiles)
            break;
        walkTo(*wizard, Step(int(wizard->step()) + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
}

// On Wayland a window is never moved once shown, and one that grows does so from where it
// stands: at 1920 x 1080 the tall steps' Skip and Save went below the screen's edge. The wizard
// takes the tallest step's size before it is shown, and every step fits in it.
TEST_F(OnboardingWizardViewTest, TheWizardComesUpWholeOnEveryScreenAndNeverMovesOrGrowsAfterwards)
{
    // When the helper reports that the test ran in a process with these screens, there is nothing
    // left to do in this one.
    if (testing::OffscreenScreens::ranInAProcessWithThem())
        return;
    realEditors = true;
    WindowPlacement placement;
    // Installed before the first window is created, and alive until the end of the test, so it
    // covers the windows of each round.
    placement.install();
    for (const char* name : {testing::OffscreenScreens::kSmall, testing::OffscreenScreens::kFullHD,
                             testing::OffscreenScreens::kScale2, testing::OffscreenScreens::kWaylandScale2}) {
        SCOPED_TRACE(name);
        QScreen* onScreen = testing::OffscreenScreens::screen(name);
        ASSERT_TRUE(onScreen);
        QWidget mainWindow(nullptr, Qt::Window);
        mainWindow.setScreen(onScreen);
        mainWindow.move(onScreen->availableGeometry().topLeft());
        // The parent nearly fills its screen: an available area of 1920 x 1080 gives a window of
        // 1912 x 1020.
        mainWindow.resize(onScreen->availableGeometry().size() - QSize(8, 60));
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        parentWindow = &mainWindow;
        auto wizard = makeWizard();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        QCoreApplication::processEvents();
        // Makes sure the parent really landed on the intended screen; otherwise the checks on the
        // wizard would be measuring a different one.
        ASSERT_EQ(mainWindow.screen()->name(), onScreen->name());
        EXPECT_EQ(wizard->screen()->name(), onScreen->name());
        const QRect area = onScreen->availableGeometry();
        // Taken once, right after the wizard came up. Every later step is compared with this one
        // rectangle, so both a move and a change of size show up.
        const QRect shown = wizard->frameGeometry();
        EXPECT_TRUE(area.contains(shown)) << shown.y() << " " << shown.height();
        // The full sheet size is demanded on this screen only; on the others it is enough that the
        // wizard lies inside the available area.
        if (qstrcmp(name, testing::OffscreenScreens::kFullHD) == 0) {
            EXPECT_EQ(wizard->size(), OnboardingWizardView::sheetSize());
        }
        for (;;) {
            SCOPED_TRACE(OnboardingWizardView::title(wizard->step()).toStdString());
            QCoreApplication::processEvents();
            EXPECT_EQ(wizard->frameGeometry(), shown) << "moved or resized after it was shown";
            for (QWidget* footer : wizard->currentPage()->findChildren<QWidget*>(QStringLiteral("onboarding-footer-bar"))) {
                for (QPushButton* button : footer->findChildren<QPushButton*>()) {
                    const QRect where(button->mapTo(wizard.get(), QPoint(0, 0)), button->size());
                    EXPECT_TRUE(wizard->rect().contains(where)) << button->objectName().toStdString();
                }
            }
            // HasFailure() covers the whole test so far. After one failed check the walk stops
            // here, also on the screens that follow, so the same fault is not reported for page
            // after page.
            if (wizard->step() == Step::Profiles || HasFailure())
                break;
            walkTo(*wizard, Step(int(wizard->step()) + 1));
            ASSERT_FALSE(HasFatalFailure());
        }
        wizard.reset();
        // `mainWindow` ends with this round, and the fixture must not keep a pointer to it. The
        // wizard is its child and is deleted first, while its parent still exists.
        parentWindow = nullptr;
    }
}

// ---- Shell ----

TEST_F(OnboardingWizardViewTest, TheShellChoiceIsSavedTrimmedAndIsTheShellDetectionProbesWith)
{
    // `stored` is the setting after Continue and `probedWith` the shell the probes then get. In
    // the padded case only the outer blanks go and the space in "my shell" stays; three blanks
    // become "", which means auto-detect and so the shell from SHELL. The bytes show that slashes
    // are written as "\/".
    struct Case {
        const char* name;
        bool other;
        const char* typed;
        const char* stored;
        const char* probedWith;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"auto-detect", false, "", "", "/bin/login-shell", R"({"preferredShell":""})"},
        {"other, padded", true, "  /opt/my shell/zsh \n", "/opt/my shell/zsh", "/opt/my shell/zsh",
         R"({"preferredShell":"\/opt\/my shell\/zsh"})"},
        {"other, blank", true, "   ", "", "/bin/login-shell", R"({"preferredShell":""})"},
    };
    for (const Case& c : cases) {
        // An old value is stored in each round, so the picker can be seen to ignore it, and the
        // auto-detect case has to overwrite it with an empty string.
        settings.setPreferredShell(QStringLiteral("/bin/old"));
        // The list grows with each wizard, and the count of four below refers to this round alone.
        probedShells.clear();
        auto wizard = makeWizard();
        click(*wizard, "onboarding-setup-button");
        auto* picker = control<QComboBox>(*wizard, QStringLiteral("onboarding-shell-picker"));
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->currentIndex(), 0) << "starts on auto-detect whatever is stored";
        EXPECT_EQ(picker->itemText(0), QStringLiteral("Auto-detect (/bin/login-shell)"));
        EXPECT_EQ(picker->itemText(picker->count() - 1), QStringLiteral("Other…"));
        EXPECT_FALSE(shown(*wizard, "onboarding-shell-custom-field"));
        if (c.other) {
            // "Other…" is addressed as the last entry, because the number of common shells before
            // it is not fixed.
            picker->setCurrentIndex(picker->count() - 1);
            EXPECT_TRUE(shown(*wizard, "onboarding-shell-custom-field")) << c.name;
            control<QLineEdit>(*wizard, QStringLiteral("onboarding-shell-custom-field"))
                ->setText(QString::fromUtf8(c.typed));
        }
        click(*wizard, "onboarding-shell-continue-button");
        EXPECT_EQ(wizard->step(), Step::Tools);
        EXPECT_EQ(settings.preferredShell(), QString::fromUtf8(c.stored)) << c.name;
        EXPECT_EQ(file(SettingsPersistence::shellFile), c.bytes) << c.name;
        waitForDetection(*wizard);
        EXPECT_EQ(probedShells.size(), 4) << "one probe per agent tool";
        for (const QString& shell : probedShells)
            EXPECT_EQ(shell, QString::fromUtf8(c.probedWith)) << c.name;
    }
}

TEST_F(OnboardingWizardViewTest, TheCommonShellsAreOfferedInOrderBetweenAutoDetectAndOther)
{
    auto wizard = makeWizard();
    click(*wizard, "onboarding-setup-button");
    auto* picker = control<QComboBox>(*wizard, QStringLiteral("onboarding-shell-picker"));
    const QStringList common = ShellResolver::commonShells();
    // Auto-detect comes first and "Other…" last, so there are two more entries than common shells,
    // and shell i sits at index i + 1.
    ASSERT_EQ(picker->count(), common.size() + 2);
    for (int i = 0; i < common.size(); ++i) {
        EXPECT_EQ(picker->itemText(i + 1), common[i]);
        EXPECT_EQ(picker->itemData(i + 1).toString(), common[i]);
    }
    // The list may be empty on some machines, and then index 1 would be "Other…".
    if (!common.isEmpty()) {
        picker->setCurrentIndex(1);
        click(*wizard, "onboarding-shell-continue-button");
        EXPECT_EQ(settings.preferredShell(), common.first());
    }
}

// ---- Tools ----

TEST_F(OnboardingWizardViewTest, DetectedToolsArePreCheckedAndContinueWaitsForTheDetection)
{
    // A probed program need not be named after its tool: finding "agent" is what ticks Cursor.
    installedPrograms = {QStringLiteral("codex"), QStringLiteral("agent")};
    auto wizard = makeWizard();
    walkTo(*wizard, Step::Tools);
    EXPECT_TRUE(wizard->detectionRan());
    waitForDetection(*wizard);
    EXPECT_FALSE(shown(*wizard, "onboarding-detecting-indicator"));
    for (Harness tool : allHarnesses()) {
        auto* toggle = control<QCheckBox>(*wizard, QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool));
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isChecked(), tool == Harness::Codex || tool == Harness::Cursor) << toggle->text().toStdString();
    }
    EXPECT_EQ(wizard->checkedTools(), (HarnessSet{Harness::Codex, Harness::Cursor}));
    EXPECT_TRUE(control(*wizard, QStringLiteral("onboarding-done-button"))->isEnabled());
}

// A tool that was not found is an unchecked box on the wizard's dark page: its outline must
// stand out from the page, as a checked one does.
TEST_F(OnboardingWizardViewTest, AnUncheckedToolsBoxStandsOutFromTheDarkPage)
{
    // The colours are what is being tested, so the application's own theme must be in place before
    // the wizard is built.
    Theme::applyApplicationTheme(*qApp);
    installedPrograms = {QStringLiteral("codex")};
    auto wizard = makeWizard();
    walkTo(*wizard, Step::Tools);
    waitForDetection(*wizard);
    for (Harness tool : {Harness::Claude, Harness::Codex}) {
        SCOPED_TRACE(harnessRawValue(tool).toStdString());
        auto* toggle = control<QCheckBox>(*wizard, QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool));
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isChecked(), tool == Harness::Codex);
        QStyleOptionButton option;
        // The box is located through the style, as it has to be found inside the toggle's picture.
        // The style needs the toggle's own geometry and state for that, which initFrom copies into
        // the option.
        option.initFrom(toggle);
        const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle);
        const QImage image = toggle->grab().toImage();
        // The page between the box and its label.
        const QColor page = image.pixelColor(box.right() + 2, box.center().y());
        // A check on the sample itself: a light pixel would mean that the box or the label was hit
        // and not the page.
        EXPECT_LT(page.lightnessF(), 0.2);
        EXPECT_GE(testing::strongestContrast(image, box, page), 3.0);
    }
}

TEST_F(OnboardingWizardViewTest, AToolWhoseProbeNeverAnswersCountsAsMissingAfterTheLimit)
{
    // Declared before the wizard, so it is destroyed after it; the probe refers to it for as long
    // as the wizard runs.
    zenquil::testing::SilentProbes silence;
    probe = [&silence](QString, QString program) -> QCoro::Task<bool> {
        if (program == QStringLiteral("claude"))
            return silence.probe();
        // The inner lambda captures nothing and takes the answer as a parameter, which is copied
        // into the coroutine's own frame. "opencode" is found at once, "claude" never answers, and
        // the other programs are reported missing.
        return [](bool found) -> QCoro::Task<bool> { co_return found; }(program == QStringLiteral("opencode"));
    };
    probeLimitMs = 150;
    auto wizard = makeWizard();
    walkTo(*wizard, Step::Shell);
    click(*wizard, "onboarding-shell-continue-button");
    ASSERT_TRUE(wizard->isDetecting());
    EXPECT_TRUE(shown(*wizard, "onboarding-detecting-indicator"));
    EXPECT_FALSE(shown(*wizard, "onboarding-tool-toggle-claude"));
    EXPECT_FALSE(control(*wizard, QStringLiteral("onboarding-done-button"))->isEnabled());
    wizard->saveTools(); // cannot be pressed, nor called through
    EXPECT_EQ(wizard->step(), Step::Tools);

    // The detection can only end through the 150 ms limit, since the probe for "claude" stays
    // silent. The result that did arrive for OpenCode must survive that.
    waitForDetection(*wizard);
    EXPECT_EQ(wizard->checkedTools(), HarnessSet{Harness::OpenCode});
    EXPECT_TRUE(control(*wizard, QStringLiteral("onboarding-done-button"))->isEnabled());
    click(*wizard, "onboarding-done-button");
    EXPECT_EQ(wizard->step(), Step::StatusLine);
}

TEST_F(OnboardingWizardViewTest, ALateDetectionAfterTheWizardClosedChangesNothing)
{
    // The probes answer only once the wizard is gone. The state travels in the coroutine's
    // own frame: the wizard's copy of this function goes with the wizard.
    struct Answers {
        CancelToken release;
        int asked = 0;
        int answered = 0;
    };
    const auto answers = std::make_shared<Answers>();
    probe = [answers](QString, QString) {
        return [](std::shared_ptr<Answers> state) -> QCoro::Task<bool> {
            ++state->asked;
            // An hour stands for "not before the test says so": the wait ends through the cancel
            // token and not through time.
            co_await sleepFor(std::chrono::hours(1), state->release);
            ++state->answered;
            co_return true;
        }(answers);
    };
    {
        // The inner scope destroys the wizard while its probes are still waiting; the token is
        // released only after that.
        auto wizard = makeWizard();
        walkTo(*wizard, Step::Shell);
        click(*wizard, "onboarding-shell-continue-button");
        ASSERT_TRUE(wizard->isDetecting());
    }
    answers->release.cancel();
    // `asked > 0` is needed, because 0 == 0 would satisfy the second part before any probe had
    // started.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return answers->asked > 0 && answers->answered == answers->asked; }))
        << "the probes never answered";
    // Gives anything still queued after the answers a chance to run, so that an unwanted change
    // would be visible to the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.activeTools(), QSet<QString>{QStringLiteral("claude")});
    EXPECT_FALSE(settings.hasCompletedOnboarding());
}

TEST_F(OnboardingWizardViewTest, ContinueAddsTheTickedToolsAndNeverSwitchesOneOff)
{
    // `tick` and `untick` are applied on top of what the detection ticked from `installed`. With
    // Claude active, unticking it and ticking Codex leaves both active. With nothing active and
    // nothing ticked, Claude is still switched on. A QSet has no order of its own, so the expected
    // bytes also hold the file to a fixed order of names.
    struct Case {
        const char* name;
        QSet<QString> before;
        QStringList installed;
        QList<Harness> tick;
        QList<Harness> untick;
        QSet<QString> after;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"untick claude, tick codex", {"claude"}, {"claude"}, {Harness::Codex}, {Harness::Claude}, {"claude", "codex"},
         R"(["claude","codex"])"},
        {"nothing ticked", {"claude"}, {}, {}, {}, {"claude"}, R"(["claude"])"},
        {"nothing active before", {}, {}, {}, {}, {"claude"}, R"(["claude"])"},
        {"opencode added", {"cursor"}, {}, {Harness::OpenCode}, {}, {"cursor", "opencode"}, R"(["cursor","opencode"])"},
    };
    for (const Case& c : cases) {
        // Set anew in every round, since the tools enabled by the round before are still in the
        // settings.
        settings.setActiveTools(c.before);
        installedPrograms = c.installed;
        auto wizard = makeWizard();
        walkTo(*wizard, Step::Tools);
        waitForDetection(*wizard);
        for (Harness tool : c.tick)
            control<QCheckBox>(*wizard, QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool))->setChecked(true);
        for (Harness tool : c.untick)
            control<QCheckBox>(*wizard, QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool))->setChecked(false);
        click(*wizard, "onboarding-done-button");
        EXPECT_EQ(settings.activeTools(), c.after) << c.name;
        EXPECT_EQ(file(SettingsPersistence::activeToolsFile), c.bytes) << c.name;
        EXPECT_EQ(wizard->step(), Step::StatusLine);
    }
}

// ---- Status line ----

TEST_F(OnboardingWizardViewTest, ClearAndResetFollowWhetherTheLayoutIsStillTheDefault)
{
    auto wizard = makeWizard();
    walkTo(*wizard, Step::StatusLine);
    // The binding's read function is empty until the page has built its editor, and calling it
    // before that would be an error.
    ASSERT_TRUE(statusLineDraft.get);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-clear-button"));
    EXPECT_FALSE(shown(*wizard, "onboarding-statusline-reset-button"));

    // Display-only choices and custom fields keep the default layout.
    StatusLineConfig draft = statusLineDraft.value();
    draft.showPercentagesAsText = true;
    CustomStatusLineField field;
    field.id = QStringLiteral("custom:ABC");
    field.label = QStringLiteral("Disk");
    draft.customFields = {field};
    statusLineDraft.write(draft);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-clear-button"));

    // Each edit is one change that must count as leaving the default layout: label style,
    // alignment, a removed item, and a renamed item.
    const std::function<void(StatusLineConfig&)> edits[] = {
        [](StatusLineConfig& c) { c.factLabelStyle = FactLabelStyle::LabelOnly; },
        [](StatusLineConfig& c) { c.rowAlignment = RowAlignment::Leading; },
        [](StatusLineConfig& c) { c.rows.first().items.removeLast(); },
        [](StatusLineConfig& c) { c.rows.first().items.first().label = QStringLiteral("Renamed"); },
    };
    for (const auto& edit : edits) {
        // Every edit starts from the untouched draft, which is also written back at the end of the
        // round. Otherwise the first edit would keep Reset on show and hide that a later one goes
        // unnoticed.
        StatusLineConfig changed = draft;
        edit(changed);
        statusLineDraft.write(changed);
        EXPECT_FALSE(shown(*wizard, "onboarding-statusline-clear-button"));
        EXPECT_TRUE(shown(*wizard, "onboarding-statusline-reset-button"));
        statusLineDraft.write(draft);
    }
    // Fresh row ids do not count.
    StatusLineConfig renumbered = draft;
    // A row built from the same items is a new row with an id of its own, so the drafts differ in
    // nothing but the ids.
    for (StatusLineRow& row : renumbered.rows)
        row = StatusLineRow(row.items);
    statusLineDraft.write(renumbered);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-clear-button"));

    click(*wizard, "onboarding-statusline-clear-button");
    // Clear takes away the rows and nothing else: the percentage setting and the custom field made
    // above are still in the draft.
    EXPECT_TRUE(wizard->draftConfig().rows.isEmpty());
    EXPECT_TRUE(wizard->draftConfig().showPercentagesAsText);
    EXPECT_EQ(wizard->draftConfig().customFields.size(), 1);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-reset-button"));
    EXPECT_EQ(statusLineDraft.value().rows.size(), 0) << "the editor is bound to the cleared draft";

    click(*wizard, "onboarding-statusline-reset-button");
    // Reset goes further than Clear. It brings back the default rows and also drops the percentage
    // setting and the custom field, although neither had counted as a change.
    EXPECT_TRUE(OnboardingDrafts::isDraftWizardDefault(wizard->draftConfig()));
    EXPECT_FALSE(wizard->draftConfig().showPercentagesAsText);
    EXPECT_TRUE(wizard->draftConfig().customFields.isEmpty());
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-clear-button"));
    EXPECT_FALSE(exists(SettingsPersistence::statusLineFile)) << "nothing is saved before a footer button";
}

TEST_F(OnboardingWizardViewTest, SkipSavesALayoutWithoutRowsThatKeepsTheFieldsAndSaveKeepsTheDraft)
{
    // The two buttons differ only in what becomes of the rows, so both go through the same steps,
    // with a new wizard for each.
    for (const char* button : {"onboarding-statusline-skip-button", "onboarding-statusline-save-button"}) {
        auto wizard = makeWizard();
        walkTo(*wizard, Step::StatusLine);
        StatusLineConfig draft = statusLineDraft.value();
        draft.factLabelStyle = FactLabelStyle::SymbolOnly;
        CustomStatusLineField field;
        field.id = QStringLiteral("custom:F1");
        field.label = QStringLiteral("Queue");
        draft.customFields = {field};
        statusLineDraft.write(draft);
        click(*wizard, button);

        const bool skipped = QByteArray(button).contains("skip");
        // Built from the draft this wizard held, so the second round does not depend on what the
        // first one stored.
        StatusLineConfig expected = draft;
        if (skipped)
            expected.rows.clear();
        EXPECT_EQ(settings.statusLineConfig(), expected) << button;
        EXPECT_EQ(wizard->step(), Step::CliFlags);
        const QByteArray bytes = file(SettingsPersistence::statusLineFile);
        // Parsed back from the file, so the checks below concern what a later start would read and
        // not only the settings in memory.
        const std::optional<StatusLineConfig> stored = StatusLineConfig::fromJson(bytes);
        ASSERT_TRUE(stored) << bytes.toStdString();
        EXPECT_EQ(stored->rows.size(), expected.rows.size());
        EXPECT_EQ(stored->customFields.size(), 1);
        EXPECT_EQ(stored->factLabelStyle, FactLabelStyle::SymbolOnly);
        EXPECT_FALSE(bytes.contains('\n') || bytes.contains(": ")) << "compact";
    }
}

// ---- CLI flags ----

TEST_F(OnboardingWizardViewTest, EnteringTheFlagsPageSeedsTheEnabledToolsDrafts)
{
    // Cursor and Codex get option drafts but no variables. With nothing ticked Claude steps in,
    // and the picker appears only when there is more than one tool to pick from.
    struct Case {
        const char* name;
        QList<Harness> ticked;
        QList<Harness> optionDrafts;
        QList<Harness> envDrafts;
        Harness shownTool;
        bool picker;
    };
    const Case cases[] = {
        {"nothing ticked", {}, {Harness::Claude}, {Harness::Claude}, Harness::Claude, false},
        {"codex and cursor", {Harness::Codex, Harness::Cursor}, {Harness::Codex, Harness::Cursor}, {}, Harness::Codex, true},
        {"opencode alone", {Harness::OpenCode}, {Harness::OpenCode}, {Harness::OpenCode}, Harness::OpenCode, false},
    };
    for (const Case& c : cases) {
        // Enabled tools pile up in the settings from round to round, as Continue never switches
        // one off. The last round still drafts OpenCode alone, so the drafts follow the ticks made
        // in this wizard and not the stored set.
        toTick = c.ticked;
        auto wizard = makeWizard();
        walkTo(*wizard, Step::CliFlags);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        // Compared as lists, so the order of the tools counts as well as their presence.
        EXPECT_EQ(wizard->draftCliOptions().keys(), c.optionDrafts) << c.name;
        EXPECT_EQ(wizard->draftEnvVarOptions().keys(), c.envDrafts) << c.name;
        EXPECT_EQ(wizard->cliFlagsTool(), c.shownTool) << c.name;
        EXPECT_EQ(shown(*wizard, "onboarding-cliflags-tool-picker"), c.picker) << c.name;
        for (Harness tool : c.optionDrafts)
            EXPECT_EQ(wizard->draftCliOptions().value(tool), CLIOptionConfig::recommendedDefaults(tool)) << c.name;
        for (Harness tool : c.envDrafts)
            EXPECT_EQ(wizard->draftEnvVarOptions().value(tool), EnvVarConfig::recommendedDefaults(tool)) << c.name;
        ASSERT_TRUE(wizard->cliOptionsContent());
        // The editor has a variables part exactly when the tool on show supports variables.
        EXPECT_EQ(wizard->cliOptionsContent()->envVarSections() != nullptr,
                  OnboardingDrafts::supportsEnvVars(c.shownTool))
            << c.name;
        EXPECT_TRUE(shown(*wizard, "onboarding-cliflags-clear-button")) << c.name;
    }
}

TEST_F(OnboardingWizardViewTest, ThePickerSwitchesToolsAndClearOrResetTouchOnlyTheShownToolsDrafts)
{
    toTick = {Harness::Claude, Harness::Codex};
    auto wizard = makeWizard();
    walkTo(*wizard, Step::CliFlags);
    // Copied before the switch to Codex, to compare with after Codex has been cleared.
    const QList<EnvVarConfig> claudeVariables = wizard->draftEnvVarOptions().value(Harness::Claude);

    // The picker is made of tool buttons, which the `click()` helper does not handle.
    control<QToolButton>(*wizard, QStringLiteral("onboarding-cliflags-tool-codex"))->click();
    EXPECT_EQ(wizard->cliFlagsTool(), Harness::Codex);
    EXPECT_FALSE(wizard->cliOptionsContent()->envVarSections()) << "Codex has no variables";
    click(*wizard, "onboarding-cliflags-clear-button");
    // Clear keeps the entries in the catalogue and takes both marks off each one; it does not
    // remove them from the list.
    for (const CLIOptionConfig& option : wizard->draftCliOptions().value(Harness::Codex))
        EXPECT_FALSE(option.isAvailable || option.isDefaultEnabled) << option.id.toStdString();
    EXPECT_EQ(wizard->draftEnvVarOptions().value(Harness::Claude), claudeVariables);
    EXPECT_EQ(wizard->draftCliOptions().value(Harness::Claude), CLIOptionConfig::recommendedDefaults(Harness::Claude));
    EXPECT_TRUE(shown(*wizard, "onboarding-cliflags-reset-button"));
    // Clearing must not create an entry for variables that Codex does not support; the same is
    // checked after Reset.
    EXPECT_FALSE(wizard->draftEnvVarOptions().contains(Harness::Codex));

    click(*wizard, "onboarding-cliflags-reset-button");
    EXPECT_EQ(wizard->draftCliOptions().value(Harness::Codex), CLIOptionConfig::recommendedDefaults(Harness::Codex));
    EXPECT_TRUE(shown(*wizard, "onboarding-cliflags-clear-button"));
    EXPECT_FALSE(wizard->draftEnvVarOptions().contains(Harness::Codex));
}

TEST_F(OnboardingWizardViewTest, TheRecommendedCheckWeighsOptionsAndVariablesDifferently)
{
    auto wizard = makeWizard();
    walkTo(*wizard, Step::CliFlags);
    ASSERT_EQ(wizard->cliFlagsTool(), Harness::Claude);
    CLIOptionsContent* content = wizard->cliOptionsContent();
    ASSERT_TRUE(content);
    const QList<CLIOptionConfig> options = wizard->draftCliOptions().value(Harness::Claude);
    const QList<EnvVarConfig> variables = wizard->draftEnvVarOptions().value(Harness::Claude);
    ASSERT_FALSE(options.isEmpty());
    ASSERT_FALSE(variables.isEmpty());

    // A variable's default-on mark does not count; its shown mark does.
    QList<EnvVarConfig> defaultOn = variables;
    // Flipped and not set to a fixed value, so the draft differs from the recommended one whatever
    // that holds.
    defaultOn.first().isDefaultEnabled = !defaultOn.first().isDefaultEnabled;
    const std::optional<QList<CLIOptionConfig>> o = options;
    EXPECT_TRUE(OnboardingDrafts::isRecommended(Harness::Claude, o, defaultOn, settings));
    QList<EnvVarConfig> hidden = variables;
    hidden.first().isAvailable = !hidden.first().isAvailable;
    EXPECT_FALSE(OnboardingDrafts::isRecommended(Harness::Claude, o, hidden, settings));
    // An option's default-on mark counts.
    QList<CLIOptionConfig> optionOn = options;
    optionOn.first().isDefaultEnabled = !optionOn.first().isDefaultEnabled;
    EXPECT_FALSE(OnboardingDrafts::isRecommended(Harness::Claude, optionOn, variables, settings));
    // Options are counted, variables are not.
    EXPECT_FALSE(OnboardingDrafts::isRecommended(Harness::Claude, options.mid(1), variables, settings));
    EXPECT_TRUE(OnboardingDrafts::isRecommended(Harness::Claude, options, variables.mid(1), settings));
    // Having no option draft at all is not the same as having the recommended one.
    EXPECT_FALSE(OnboardingDrafts::isRecommended(Harness::Claude, std::nullopt, variables, settings));

    // A flag added through the editor turns the button into Reset.
    content->showAddCustomFlagSheet();
    ASSERT_TRUE(content->addCustomFlagSheet());
    QLineEdit* name = content->addCustomFlagSheet()->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("--wizard-flag"));
    // Return in the sheet's field adds the flag, which goes to the end of the list marked as the
    // user's own.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(wizard->draftCliOptions().value(Harness::Claude).last().isUserAdded);
    EXPECT_TRUE(shown(*wizard, "onboarding-cliflags-reset-button"));
    EXPECT_FALSE(exists(SettingsPersistence::claudeOptionsFile)) << "the editor saves nothing";
}

TEST_F(OnboardingWizardViewTest, SaveWritesTheEnabledToolsCatalogsAndSkipWritesNothing)
{
    toTick = {Harness::Claude, Harness::Codex};
    {
        // Skip runs first, on a home without option files, so the files found in the second block
        // can only come from Save there.
        auto wizard = makeWizard();
        walkTo(*wizard, Step::CliFlags);
        click(*wizard, "onboarding-cliflags-skip-button");
        EXPECT_EQ(wizard->step(), Step::Profiles);
        for (const char* name : {SettingsPersistence::claudeOptionsFile, SettingsPersistence::codexOptionsFile,
                                 SettingsPersistence::envVarsFile})
            EXPECT_FALSE(exists(name)) << name;
        // The settings in memory must be untouched too: they still equal the built-in catalogue
        // and not the recommended drafts the page had prepared.
        EXPECT_EQ(settings.cliOptions(Harness::Claude), CLIOptionConfig::all());
    }
    {
        auto wizard = makeWizard();
        walkTo(*wizard, Step::CliFlags);
        // Codex's drafts cleared, Claude Code's as recommended.
        control<QToolButton>(*wizard, QStringLiteral("onboarding-cliflags-tool-codex"))->click();
        // Acts on Codex, which the picker has just put on show. The two tools now hold different
        // kinds of draft, so a mix-up between their files would be noticed.
        click(*wizard, "onboarding-cliflags-clear-button");
        // Copied before the click, so that what is stored can be compared with exactly what the
        // page held when Save was pressed.
        const QList<CLIOptionConfig> claude = wizard->draftCliOptions().value(Harness::Claude);
        const QList<CLIOptionConfig> codex = wizard->draftCliOptions().value(Harness::Codex);
        const QList<EnvVarConfig> variables = wizard->draftEnvVarOptions().value(Harness::Claude);
        click(*wizard, "onboarding-cliflags-save-button");
        EXPECT_EQ(wizard->step(), Step::Profiles);

        EXPECT_EQ(settings.cliOptions(Harness::Claude), claude);
        EXPECT_EQ(settings.cliOptions(Harness::Codex), codex);
        EXPECT_EQ(settings.envVarOptions(Harness::Claude), variables);
        EXPECT_EQ(file(SettingsPersistence::claudeOptionsFile), compactArray(claude));
        EXPECT_EQ(file(SettingsPersistence::envVarsFile), compactArray(variables));
        for (const char* name : {SettingsPersistence::claudeOptionsFile, SettingsPersistence::envVarsFile})
            EXPECT_EQ(testing::fileMode(SettingsPersistence::filePath(name)), 0600) << name;
        // Codex's cleared drafts are what its built-in catalogue already holds; saved all the same.
        EXPECT_EQ(file(SettingsPersistence::codexOptionsFile), compactArray(codex));
        for (const char* name : {SettingsPersistence::cursorOptionsFile, SettingsPersistence::opencodeOptionsFile,
                                 SettingsPersistence::opencodeEnvVarsFile})
            EXPECT_FALSE(exists(name)) << name;
        // What was saved is the cleared catalogue.
        for (const CLIOptionConfig& option : settings.cliOptions(Harness::Codex))
            EXPECT_FALSE(option.isAvailable || option.isDefaultEnabled) << option.id.toStdString();
    }
}

// Auto-detect is the default shell: its Continue used to leave no "shell-settings.json".
TEST_F(OnboardingWizardViewTest, EveryDefaultChoiceStillWritesTheFilesOfTheStepsShown)
{
    auto wizard = makeWizard();
    walkTo(*wizard, Step::CliFlags);
    // Pressed here and not left to `walkTo`, which would skip this page and leave no option files.
    click(*wizard, "onboarding-cliflags-save-button");
    ASSERT_EQ(wizard->step(), Step::Profiles);
    click(*wizard, "onboarding-profiles-finish-button");

    // Read after Save, so the files are compared with what the settings now hold.
    const QList<CLIOptionConfig> claude = settings.cliOptions(Harness::Claude);
    const QList<EnvVarConfig> variables = settings.envVarOptions(Harness::Claude);
    // Empty `bytes` mean that only the file's existence is checked, as for the tools and status
    // line files.
    struct Expected {
        const char* file;
        QByteArray bytes;
    };
    const Expected written[] = {
        {SettingsPersistence::shellFile, R"({"preferredShell":""})"},
        {SettingsPersistence::activeToolsFile, {}},
        {SettingsPersistence::statusLineFile, {}},
        {SettingsPersistence::claudeOptionsFile, compactArray(claude)},
        {SettingsPersistence::envVarsFile, compactArray(variables)},
        {SettingsPersistence::onboardingFile, R"({"completed":true})"},
    };
    for (const Expected& e : written) {
        EXPECT_TRUE(exists(e.file)) << e.file;
        if (!e.bytes.isEmpty()) {
            EXPECT_EQ(file(e.file), e.bytes) << e.file;
        }
    }
    EXPECT_TRUE(settings.activeTools().contains(harnessRawValue(Harness::Claude)));
    // No tool but Claude Code was enabled: the others' files are not this wizard's.
    for (const char* name : {SettingsPersistence::codexOptionsFile, SettingsPersistence::cursorOptionsFile,
                             SettingsPersistence::opencodeOptionsFile, SettingsPersistence::opencodeEnvVarsFile})
        EXPECT_FALSE(exists(name)) << name;
}

TEST_F(OnboardingWizardViewTest, ASecondRunKeepsTheUsersOwnOptionsAndVariables)
{
    CLIOptionConfig mine;
    mine.id = QStringLiteral("--my-flag");
    mine.label = mine.id;
    mine.description = CLIOptionConfig::userAddedDescription();
    mine.isAvailable = true;
    mine.isDefaultEnabled = true;
    mine.isUserAdded = true;
    QList<CLIOptionConfig> catalog = settings.cliOptions(Harness::Claude);
    catalog.first().isAvailable = !catalog.first().isAvailable; // the user's own choice on a built-in flag
    catalog.append(mine);
    // Stored before `makeWizard()`, so for the wizard these are the choices of an earlier run.
    settings.setCliOptions(Harness::Claude, catalog);
    EnvVarConfig myVariable = EnvVarConfig::userDefined(QStringLiteral("MY_TOKEN_DIR"));
    myVariable.isAvailable = true;
    myVariable.defaultValue = QStringLiteral("/srv/tokens");
    QList<EnvVarConfig> variables = settings.envVarOptions(Harness::Claude);
    variables.append(myVariable);
    settings.setEnvVarOptions(Harness::Claude, variables);

    auto wizard = makeWizard();
    walkTo(*wizard, Step::CliFlags);
    const QList<CLIOptionConfig> draft = wizard->draftCliOptions().value(Harness::Claude);
    // Equal sizes show that nothing was dropped or added, and as the catalogue holds at least one
    // entry, `first()` and `last()` below are valid.
    ASSERT_EQ(draft.size(), catalog.size());
    EXPECT_EQ(draft.last(), mine);
    EXPECT_EQ(draft.first().isAvailable, CLIOptionConfig::recommendedDefaults(Harness::Claude).first().isAvailable)
        << "built-in flags take the recommended state";
    EXPECT_EQ(wizard->draftEnvVarOptions().value(Harness::Claude).last(), myVariable);
    // A flag of the user's own that was stored before the wizard started does not count as a
    // change to the draft. One added in the wizard's editor does, as the test of the recommended
    // check shows.
    EXPECT_TRUE(wizard->isCurrentDraftRecommended());
    EXPECT_TRUE(shown(*wizard, "onboarding-cliflags-clear-button"));

    click(*wizard, "onboarding-cliflags-save-button");
    // The options are loaded from disk directly below, without the wait that `file()` has built
    // in.
    writer->waitForWrites();
    EXPECT_EQ(settings.cliOptions(Harness::Claude).last(), mine);
    EXPECT_EQ(settings.envVarOptions(Harness::Claude).last(), myVariable);
    const QList<CLIOptionConfig> stored =
        SettingsPersistence::loadCLIOptions(SettingsPersistence::claudeOptionsFile, Harness::Claude);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.last().id, QStringLiteral("--my-flag"));
    EXPECT_TRUE(file(SettingsPersistence::envVarsFile).contains("MY_TOKEN_DIR"));
}

TEST_F(OnboardingWizardViewTest, TheApplicationsEditorsEditTheDraftAndTheProfilesThemselves)
{
    Profile profile;
    profile.name = QStringLiteral("Review");
    settings.setProfiles({profile});
    realEditors = true;
    auto wizard = makeWizard();
    walkTo(*wizard, Step::StatusLine);
    auto* editor = control<StatusLineConfigLayoutEditor>(*wizard, QStringLiteral("settings-statusline-layout-editor"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->filterCLI());
    EXPECT_EQ(editor->phases().rawValue, 3);

    control<QCheckBox>(*wizard, QStringLiteral("settings-statusline-percentages-text-toggle"))->click();
    EXPECT_TRUE(wizard->draftConfig().showPercentagesAsText);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-clear-button"));
    auto* style = control<QComboBox>(*wizard, QStringLiteral("settings-statusline-fact-style-picker"));
    ASSERT_TRUE(style);
    // Found by the stored enum value, so the test depends neither on the wording nor on the order
    // of the entries.
    const int other = style->findData(int(FactLabelStyle::LabelOnly));
    style->setCurrentIndex(other);
    // Setting the index in code emits no `activated`; Qt sends that signal only for a choice made
    // by the user.
    emit style->activated(other); // as a user's choice
    EXPECT_NE(wizard->draftConfig().factLabelStyle, StatusLineConfig().factLabelStyle);
    EXPECT_TRUE(shown(*wizard, "onboarding-statusline-reset-button"));
    // The editor works on the wizard's draft, so the settings and the file must stay as they were
    // until a footer button is pressed.
    EXPECT_FALSE(settings.statusLineConfig().showPercentagesAsText) << "the editor changes the draft only";
    EXPECT_FALSE(exists(SettingsPersistence::statusLineFile));

    // Clear redraws the editor over the draft without rows.
    click(*wizard, "onboarding-statusline-clear-button");
    // Reset and a second Clear make the editor follow the draft in both directions. The last press
    // leaves no rows, and that is the state Save has to store.
    click(*wizard, "onboarding-statusline-reset-button");
    click(*wizard, "onboarding-statusline-clear-button");
    click(*wizard, "onboarding-statusline-save-button");
    EXPECT_TRUE(settings.statusLineConfig().rows.isEmpty());

    walkTo(*wizard, Step::Profiles);
    // The page's content is looked up by its type, as the null name matches any.
    auto* profiles = control<ProfilesContent>(*wizard, QString());
    ASSERT_TRUE(profiles);
    // Unlike the status line, profiles have no draft: the copy goes straight into the settings,
    // which grow from one profile to two before Finish is pressed.
    profiles->duplicate(settings.profiles().first().id);
    ASSERT_EQ(settings.profiles().size(), 2);
    EXPECT_TRUE(exists(SettingsPersistence::profilesFile)) << "saved before Finish";
    click(*wizard, "onboarding-profiles-finish-button");
    EXPECT_TRUE(settings.hasCompletedOnboarding());
}

} // namespace
} // namespace zenquil
