/*
 * Drives the panes settings page the way a user would and checks three results: the settings, the
 * files the writer leaves behind, and the calls made to the agent control scope callback.
 * PageHarness owns the settings, the writer and the page, and finds controls by object name.
 * Values that should count as already stored must be set before open(), because the writer starts
 * following the settings there. Later changes reach the disk only after waitForWrites(). One table
 * of controls serves two tests, once with a fresh page for each change and once with all changes
 * on a single page in a read-only folder. The rest covers the shell picker and the question asked
 * before scrollback is reduced.
 */
#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "ReadOnlyAppFolder.h"
#include "support/ScopedSettingsWriter.h"
#include "Views/Settings/BoundSettingRow.h"
#include "Views/Settings/DefaultValueLabel.h"
#include "Views/Settings/PanesContent.h"
#include "Views/Settings/SegmentedPicker.h"
#include "Views/Settings/SettingRow.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using testing::ScopedTestHome;

QByteArray panesStored(const char* fileName)
{
    return testing::readFile(SettingsPersistence::filePath(QString::fromUtf8(fileName)));
}

// Tests compare this whole list, so a stray extra file fails them as surely as a missing one. A
// folder that does not exist gives an empty list, the same as one without files.
QStringList panesFilesInFolder()
{
    return QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files);
}

// The page over its own settings, with a fixed list of shells and a fixed login shell.
struct PageHarness {
    // Declared first so that it is destroyed last: both the writer and the page are built on it.
    AppSettings settings;
    // Follows the settings from the moment the page opens, as the writer follows them once the
    // launch has read the files: what a test stores first is no change.
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    // Every scope the page passes to its callback, in order of arrival. Declared before the page,
    // so it is still alive while the page is being destroyed.
    QList<AgentControlScope> scopeUpdates;
    // Neither /bin/tcsh nor the login shell below is in this list. Tests rely on that to tell a
    // listed shell from a custom path.
    QStringList shells{QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash")};
    QString loginShell = QStringLiteral("/usr/bin/fish");
    std::unique_ptr<PanesContent> page;

    // Set the starting values first, then call this. A second call builds a new page but keeps the
    // writer, so changes made between the two calls are still written. The callbacks capture the
    // harness by address, so it must stay where it is while the page lives.
    PanesContent& open()
    {
        if (!writer)
            writer = std::make_unique<testing::ScopedSettingsWriter>(settings);
        // The two functions stand between the page and the real machine, so results do not depend
        // on the shells installed where the tests run.
        PanesContent::Environment environment{[this] { return shells; }, [this] { return loginShell; }};
        page = std::make_unique<PanesContent>(
            settings, [this](AgentControlScope scope) { scopeUpdates.append(scope); }, std::move(environment));
        page->resize(676, 900);
        page->show();
        return *page;
    }
    // Leaves the page on screen and brings it back, as the window does when shown again.
    void showAgain()
    {
        // The page object stays the same, so what differs afterwards comes from its handling of
        // being shown, not from building it anew.
        page->hide();
        page->show();
    }

    // Searches the page and everything below it, and returns null when no child has both this type
    // and this name. Needs an open page.
    template <class T>
    T* find(const QString& name) const
    {
        return page->findChild<T*>(name);
    }
    // Asks whether the widget would be visible if the page were, so a hidden row also hides the
    // field inside it. A name that does not exist gives false, like a hidden widget.
    bool shown(const QString& name) const
    {
        QWidget* widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(page.get());
    }
    // There is no null check: the control must exist. A click on a disabled button does nothing.
    void click(const char* name) { find<QAbstractButton>(QString::fromLatin1(name))->click(); }
    void segment(const char* picker, const char* raw)
    {
        find<SegmentedPicker>(QString::fromLatin1(picker))->segment(QString::fromLatin1(raw))->click();
    }
    // A user's pick in a pop-up menu, by the item's data.
    void pick(const char* name, const QString& data)
    {
        // setCurrentIndex() does not send activated(), which Qt reserves for a choice by the user,
        // so the signal is sent by hand. The index is set first, so a handler that reads the
        // current item sees the new one. Sending it even for an unchanged index also lets a test
        // pick the selected item again.
        auto* combo = find<QComboBox>(QString::fromLatin1(name));
        const int index = combo->findData(data);
        // A failed ASSERT leaves only this helper; the calling test goes on with the old
        // selection.
        ASSERT_GE(index, 0) << data.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Keys are added to the text already in the field, one edit each: typing -x into a field that
    // holds main gives main-x.
    void type(const char* name, const QString& text) { QTest::keyClicks(find<QLineEdit>(QString::fromLatin1(name)), text); }

    // The settings row a control sits in.
    SettingRow* rowOf(const char* control) const
    {
        // Climbs from the control through its parents to the nearest settings row. The result is
        // null when the control is missing or sits in no row.
        QWidget* widget = find<QWidget>(QString::fromLatin1(control));
        while (widget && !qobject_cast<SettingRow*>(widget))
            widget = widget->parentWidget();
        return qobject_cast<SettingRow*>(widget);
    }
    QComboBox* shellPicker() const { return find<QComboBox>(QStringLiteral("settings-shell-picker")); }
    QLineEdit* linesField() const { return find<QLineEdit>(QStringLiteral("settings-scrollback-lines-field")); }
    // Null while no question is open, which is how tests check that a change was applied without
    // asking.
    QMessageBox* alert() const { return find<QMessageBox>(QStringLiteral("settings-scrollback-reduction-alert")); }
    // Replaces the whole text, where type() would add to it: 2000 typed after 5000 would read
    // 50002000. The click on the apply button is what hands the number to the page.
    void applyLines(const QString& text)
    {
        linesField()->setText(text);
        click("settings-scrollback-apply-button");
    }
    void answerAlert(const char* button)
    {
        // Calling this with no alert open fails the test here and does not reach the click through
        // a null pointer.
        ASSERT_NE(alert(), nullptr);
        alert()->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
        // An object released with deleteLater() can still be found until its deferred delete event
        // is handled. No event loop is running between these steps, so the event is delivered by
        // hand and alert() can return null straight away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The temporary home is created before the harness and destroyed after it. The harness starts
// without a page, so each test can store its values first and then open it.
class PanesContentTest : public ::testing::Test {
protected:
    ScopedTestHome home;
    PageHarness h;
};

// Loading stored values into the controls must not look like editing them, neither on opening nor
// on showing the page again.
TEST_F(PanesContentTest, OpeningThePageShowsTheSettingsAndWritesNothing)
{
    // These are stored before open(), when no writer exists yet, so they cannot cause a file. All
    // four differ from the defaults, which shows that the controls were really filled from the
    // settings.
    h.settings.setWorktreeBaseRef(WorktreeBaseRef::Head);
    h.settings.setPreferredShell(QStringLiteral("/bin/bash"));
    h.settings.setDefaultScrollback(ScrollbackLimit::finite(7000));
    h.settings.setAgentControlScope(AgentControlScope::Tab);
    h.open();
    h.showAgain();

    EXPECT_TRUE(panesFilesInFolder().isEmpty());
    // The stored scope is Tab and not the default Global, yet showing it is no change and must not
    // call the service.
    EXPECT_TRUE(h.scopeUpdates.isEmpty());
    EXPECT_EQ(h.find<SegmentedPicker>("settings-worktree-base-ref-picker")->currentTag(), QStringLiteral("head"));
    EXPECT_EQ(h.page->shellPickerSelection(), QStringLiteral("/bin/bash"));
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("7000"));
    EXPECT_EQ(h.find<SegmentedPicker>("settings-agent-control-scope-picker")->currentTag(), QStringLiteral("tab"));
    EXPECT_TRUE(h.shown("settings-default-branch-field"));
    // /bin/bash is on the harness's list of shells, so no custom path is needed.
    EXPECT_FALSE(h.shown("settings-shell-custom-path-field"));

    // The sections in order, the Agent Control section second.
    QStringList headers;
    // Keeps only labels whose whole text is a section title, in the order findChildren() returns
    // them. The comparison below also counts repeats, so another label with exactly one of these
    // texts would fail it.
    for (QLabel* label : h.page->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (QStringList{"New Pane", "Agent Control", "Terminal", "Cleanup", "Activity Indicators", "Focus Mode"}.contains(text))
            headers.append(text);
    }
    EXPECT_EQ(headers, (QStringList{"New Pane", "Agent Control", "Terminal", "Cleanup", "Activity Indicators", "Focus Mode"}));
}

// One control: what the user does to it, the same change made elsewhere, and the file either
// leaves behind.
struct PaneControlCase {
    // Object name of the control. It serves to find the widget and to name the case in failure
    // messages.
    const char* control;
    // Both actions must lead to the same value, since their files are compared with the same
    // bytes.
    std::function<void(PageHarness&)> user;
    std::function<void(AppSettings&)> elsewhere;
    const char* fileName;
    // The complete file, compared byte for byte. Key order and spacing count, as do the keys the
    // action leaves alone.
    const char* bytes;
};

// Built once on first use and shared by two tests. One of them runs every user action in this
// order on a single page, so a new row must also work after the rows before it.
const QList<PaneControlCase>& controlCases()
{
    // Each action has to move its setting away from the default, since an unchanged value writes
    // nothing. Where a file holds two settings, the other one appears with its default: switching
    // the branch off still writes the name main, and changing the scope still writes the policy
    // ask_on.
    static const QList<PaneControlCase> cases{
        {"settings-default-branch-toggle", [](PageHarness& h) { h.click("settings-default-branch-toggle"); },
         [](AppSettings& s) { s.setIsDefaultBranchEnabled(false); }, SettingsPersistence::defaultBranchFile,
         R"({"isEnabled":false,"branchName":"main"})"},
        {"settings-default-branch-field", [](PageHarness& h) { h.type("settings-default-branch-field", "-x"); },
         [](AppSettings& s) { s.setDefaultBranch(QStringLiteral("main-x")); }, SettingsPersistence::defaultBranchFile,
         R"({"isEnabled":true,"branchName":"main-x"})"},
        {"settings-worktree-base-ref-picker", [](PageHarness& h) { h.segment("settings-worktree-base-ref-picker", "head"); },
         [](AppSettings& s) { s.setWorktreeBaseRef(WorktreeBaseRef::Head); }, SettingsPersistence::worktreeBaseRefFile,
         R"("head")"},
        {"settings-existing-worktree-management-picker",
         [](PageHarness& h) { h.segment("settings-existing-worktree-management-picker", "never"); },
         [](AppSettings& s) { s.setExistingWorktreeManagement(ExistingWorktreeManagement::Never); },
         SettingsPersistence::existingWorktreeManagementFile, R"("never")"},
        {"settings-auto-session-name-toggle", [](PageHarness& h) { h.click("settings-auto-session-name-toggle"); },
         [](AppSettings& s) { s.setAutoSetSessionName(false); }, SettingsPersistence::sessionNameFile, "false"},
        {"settings-exit-behavior-picker", [](PageHarness& h) { h.segment("settings-exit-behavior-picker", "autoShell"); },
         [](AppSettings& s) { s.setExitBehavior(ExitBehavior::AutoShell); }, SettingsPersistence::exitBehaviorFile,
         R"("autoShell")"},
        {"settings-worktree-cleanup-picker", [](PageHarness& h) { h.segment("settings-worktree-cleanup-picker", "delete"); },
         [](AppSettings& s) { s.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete); },
         SettingsPersistence::worktreeCleanupFile, R"("delete")"},
        {"settings-continue-on-restart-toggle", [](PageHarness& h) { h.click("settings-continue-on-restart-toggle"); },
         [](AppSettings& s) { s.setContinueOnRestart(false); }, SettingsPersistence::restartFile,
         R"({"continueOnRestart":false})"},
        {"settings-activity-indicators-toggle", [](PageHarness& h) { h.click("settings-activity-indicators-toggle"); },
         [](AppSettings& s) { s.setPaneActivityIndicatorsEnabled(false); }, SettingsPersistence::activityIndicatorFile,
         R"({"enabled":false})"},
        {"settings-focus-mode-tab-switch-picker",
         [](PageHarness& h) { h.segment("settings-focus-mode-tab-switch-picker", "showAllPanes"); },
         [](AppSettings& s) { s.setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior::ShowAllPanes); },
         SettingsPersistence::focusModeFile, R"({"tabSwitchBehavior":"showAllPanes","hideNotificationSidebar":true})"},
        {"settings-focus-mode-hide-sidebar-toggle", [](PageHarness& h) { h.click("settings-focus-mode-hide-sidebar-toggle"); },
         [](AppSettings& s) { s.setHideNotificationSidebarWhileFocused(false); }, SettingsPersistence::focusModeFile,
         R"({"tabSwitchBehavior":"rememberFocus","hideNotificationSidebar":false})"},
        {"settings-shell-custom-path-field",
         [](PageHarness& h) {
             // The path field is shown only after Other is picked, and that pick alone stores
             // nothing. The two keystrokes then store / and /x. In the file the slash appears
             // escaped, as \/.
             h.pick("settings-shell-picker", QString::fromLatin1(PanesContent::kOtherShellTag));
             h.type("settings-shell-custom-path-field", "/x");
         },
         [](AppSettings& s) { s.setPreferredShell(QStringLiteral("/x")); }, SettingsPersistence::shellFile,
         R"({"preferredShell":"\/x"})"},
        {"settings-scrollback-mode-picker", [](PageHarness& h) { h.pick("settings-scrollback-mode-picker", "unlimited"); },
         [](AppSettings& s) { s.setDefaultScrollback(ScrollbackLimit::unlimited()); }, SettingsPersistence::terminalFile,
         R"({"scrollback":{"mode":"unlimited"}})"},
        {"settings-agent-control-injection-policy-picker",
         [](PageHarness& h) { h.pick("settings-agent-control-injection-policy-picker", "never"); },
         [](AppSettings& s) { s.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::Never); },
         SettingsPersistence::agentControlFile, R"({"injectionPolicy":"never","scope":"global"})"},
        {"settings-agent-control-scope-picker", [](PageHarness& h) { h.click("settings-agent-control-scope-option-pane"); },
         [](AppSettings& s) { s.setAgentControlScope(AgentControlScope::Pane); }, SettingsPersistence::agentControlFile,
         R"({"injectionPolicy":"ask_on","scope":"pane"})"},
    };
    return cases;
}

// Fifteen controls, each changed once through the page and once directly in the settings, make
// thirty rounds. Both ways must give the same bytes, so writing cannot depend on the page having
// made the change.
TEST_F(PanesContentTest, EachControlWritesItsOwnFileWhoeverChangesTheSetting)
{
    for (const PaneControlCase& c : controlCases()) {
        for (const bool byUser : {true, false}) {
            SCOPED_TRACE(std::string(c.control) + (byUser ? " by the user" : " elsewhere"));
            // Every round gets its own home, settings and page, because the expected bytes assume
            // defaults and an empty folder. The home is declared first so that it outlives the
            // page and its writer.
            ScopedTestHome caseHome;
            PageHarness page;
            page.open();
            ASSERT_NE(page.find<QWidget>(QString::fromLatin1(c.control)), nullptr);
            if (byUser)
                c.user(page);
            else
                c.elsewhere(page.settings);
            page.writer->waitForWrites();
            EXPECT_EQ(panesStored(c.fileName), QByteArray(c.bytes));
            // The folder must hold this one file and nothing else, so a change may not touch the
            // file of another group of settings.
            EXPECT_EQ(panesFilesInFolder(), QStringList{QString::fromUtf8(c.fileName)});
        }
    }
}

// Texts are checked right after each change with no wait in between, so the page has to update
// them during the change itself.
TEST_F(PanesContentTest, DescriptionsAndTheBranchNameRowFollowTheSettings)
{
    h.open();
    auto* exitRow = h.rowOf("settings-exit-behavior-picker");
    ASSERT_NE(exitRow, nullptr);
    EXPECT_EQ(exitRow->descriptionLabel()->text(),
              QStringLiteral("Show a prompt offering Restart, Open Shell, and Close when a process exits."));
    ASSERT_NE(exitRow->defaultValueLabel(), nullptr);
    EXPECT_EQ(exitRow->defaultValueLabel()->text(), QStringLiteral("Default: Show Prompt"));
    // Changed in the settings and not with the picker, to show that the description follows the
    // value whoever sets it.
    h.settings.setExitBehavior(ExitBehavior::Close);
    EXPECT_EQ(exitRow->descriptionLabel()->text(), QStringLiteral("Automatically close the pane when a process exits."));

    SettingRow* policyRow = h.rowOf("settings-agent-control-injection-policy-picker");
    ASSERT_NE(policyRow, nullptr);
    EXPECT_EQ(policyRow->descriptionLabel()->text(),
              QStringLiteral("Show the control enabled by default when creating or refreshing a pane."));
    EXPECT_EQ(policyRow->defaultValueLabel()->text(), QStringLiteral("Default: Ask (on by default)"));
    EXPECT_EQ(h.find<QComboBox>("settings-agent-control-injection-policy-picker")->currentText(),
              QStringLiteral("Ask (on by default)"));
    SettingRow* scopeRow = h.rowOf("settings-agent-control-scope-picker");
    ASSERT_NE(scopeRow, nullptr);
    EXPECT_EQ(scopeRow->descriptionLabel()->text(), QStringLiteral("The agent can access the entire app."));
    EXPECT_EQ(scopeRow->defaultValueLabel()->text(), QStringLiteral("Default: Global"));
    // This time the change comes from the page's own control, and the description must follow just
    // the same.
    h.click("settings-agent-control-scope-option-tab");
    EXPECT_EQ(scopeRow->descriptionLabel()->text(), QStringLiteral("The agent can access every pane in its tab."));

    // A name other than the default main is used, so that a reset to the default would show up
    // below.
    h.settings.setDefaultBranch(QStringLiteral("develop"));
    h.click("settings-default-branch-toggle");
    // Switching the default branch off hides its name but does not forget it: the file still says
    // develop, and the field shows it again once the switch is back on.
    EXPECT_FALSE(h.shown("settings-default-branch-field"));
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::defaultBranchFile), QByteArray(R"({"isEnabled":false,"branchName":"develop"})"));
    h.click("settings-default-branch-toggle");
    EXPECT_TRUE(h.shown("settings-default-branch-field"));
    EXPECT_EQ(h.find<QLineEdit>("settings-default-branch-field")->text(), QStringLiteral("develop"));
}

// The selection is derived from the stored path: a path on the list selects itself, any other path
// selects Other and shows the field, and no path selects Auto-detect.
TEST_F(PanesContentTest, TheShellPickerStartsFromTheStoredShellEachTimeThePageAppears)
{
    struct Case {
        const char* stored;
        const char* selection;
        bool customRowShown;
    };
    // With the list /bin/zsh and /bin/bash, /bin/bash selects its own item while /bin/tcsh falls
    // to Other. The blanks show that the path is compared as stored, without trimming.
    const Case cases[] = {
        {"", "", false},
        {"/bin/bash", "/bin/bash", false},
        {"/bin/tcsh", PanesContent::kOtherShellTag, true}, // not on this machine's list
        {"   ", PanesContent::kOtherShellTag, true},       // blanks are a path, not Auto-detect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ScopedTestHome caseHome;
        PageHarness page;
        page.settings.setPreferredShell(QString::fromLatin1(c.stored));
        page.open();
        EXPECT_EQ(page.page->shellPickerSelection(), QString::fromLatin1(c.selection));
        // The page keeps its own idea of the selection, so the menu itself is checked as well.
        EXPECT_EQ(page.shellPicker()->currentData().toString(), QString::fromLatin1(c.selection));
        EXPECT_EQ(page.shown("settings-shell-custom-path-field"), c.customRowShown);
        if (c.customRowShown) {
            // The field must show the stored text exactly, blanks included. It is read only in the
            // cases where the custom row is shown.
            EXPECT_EQ(page.find<QLineEdit>("settings-shell-custom-path-field")->text(), QString::fromLatin1(c.stored));
        }
        EXPECT_TRUE(panesFilesInFolder().isEmpty());
    }

    h.open();
    QStringList items;
    // Four items: Auto-detect with the login shell in brackets, the two listed shells in the order
    // given, and Other at the end.
    for (int i = 0; i < h.shellPicker()->count(); ++i)
        items.append(h.shellPicker()->itemText(i));
    EXPECT_EQ(items, (QStringList{"Auto-detect (/usr/bin/fish)", "/bin/zsh", "/bin/bash", "Other\u2026"}));
}

// Other is a state of the page and not a value in the settings. It lasts while the page stays on
// screen, and showing the page again works out the selection afresh from the stored path.
TEST_F(PanesContentTest, PickingAShellWritesItButOtherWaitsForAPath)
{
    h.open();
    const QString other = QString::fromLatin1(PanesContent::kOtherShellTag);

    // "Other…" with no shell stored: nothing changes, the field shows its placeholder.
    h.pick("settings-shell-picker", other);
    EXPECT_TRUE(h.shown("settings-shell-custom-path-field"));
    EXPECT_EQ(h.find<QLineEdit>("settings-shell-custom-path-field")->placeholderText(), QStringLiteral("/bin/zsh"));
    EXPECT_EQ(h.settings.preferredShell(), QString());
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());
    // No path was typed, so nothing records the choice of Other, and the picker falls back to
    // Auto-detect.
    h.showAgain();
    EXPECT_EQ(h.page->shellPickerSelection(), QString());
    EXPECT_FALSE(h.shown("settings-shell-custom-path-field"));

    h.pick("settings-shell-picker", QStringLiteral("/bin/bash"));
    EXPECT_EQ(h.settings.preferredShell(), QStringLiteral("/bin/bash"));
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::shellFile), QByteArray(R"({"preferredShell":"\/bin\/bash"})"));

    // A typed path is stored as typed, at every keystroke; it matches a listed shell only once
    // the page appears again.
    h.pick("settings-shell-picker", other);
    // Picking Other after a listed shell keeps that shell's path in the field as a starting point
    // for editing.
    EXPECT_EQ(h.find<QLineEdit>("settings-shell-custom-path-field")->text(), QStringLiteral("/bin/bash"));
    QLineEdit* path = h.find<QLineEdit>("settings-shell-custom-path-field");
    // clear() changes the text without sending textEdited(), which Qt sends only for edits by the
    // user. The signal is sent by hand so that the page treats this as the user emptying the
    // field.
    path->clear();
    emit path->textEdited(QString());
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::shellFile), QByteArray(R"({"preferredShell":""})"));
    // Eight keystrokes store eight values, from / up to /bin/zsh. After the wait the file must
    // hold the last one.
    h.type("settings-shell-custom-path-field", "/bin/zsh");
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::shellFile), QByteArray(R"({"preferredShell":"\/bin\/zsh"})"));
    // The typed path is now one of the listed shells, but jumping to that item in the middle of
    // typing would take the field away from the user.
    EXPECT_EQ(h.page->shellPickerSelection(), other);
    h.showAgain();
    EXPECT_EQ(h.page->shellPickerSelection(), QStringLiteral("/bin/zsh"));

    // Back to Auto-detect from a custom path.
    h.settings.setPreferredShell(QStringLiteral("/opt/shell"));
    // The selection is worked out when the page appears, so it is shown again before the new path
    // is expected in the picker.
    h.showAgain();
    EXPECT_EQ(h.page->shellPickerSelection(), other);
    h.pick("settings-shell-picker", QString());
    EXPECT_EQ(h.settings.preferredShell(), QString());
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::shellFile), QByteArray(R"({"preferredShell":""})"));
    EXPECT_FALSE(h.shown("settings-shell-custom-path-field"));

    // The item already selected changes and writes nothing.
    QFile::remove(SettingsPersistence::filePath(QString::fromUtf8(SettingsPersistence::shellFile)));
    // The file was removed just before, so even a rewrite with the same content would be noticed.
    h.pick("settings-shell-picker", QString());
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());
}

// The starting limit is the default of 5000 lines. A lower number is held back on the page until
// the user answers, while an equal or higher one goes straight to the settings.
TEST_F(PanesContentTest, AReductionOfTheScrollbackWaitsForTheAlert)
{
    // Exact bytes for a finite limit, which carries a line count. The unlimited form has only the
    // mode.
    const QByteArray finite2000 = R"({"scrollback":{"mode":"finite","lines":2000}})";
    h.open();

    // Cancel: the field shows the kept count again and nothing is written.
    h.applyLines(QStringLiteral("2000"));
    // 2000 is below the current 5000, so the question appears. The click has already returned with
    // the alert still open, which is why the test can inspect it before answering.
    ASSERT_NE(h.alert(), nullptr);
    EXPECT_TRUE(h.alert()->isVisible());
    EXPECT_EQ(h.alert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(h.alert()->text(), QStringLiteral("Reduce Scrollback History?"));
    EXPECT_EQ(h.alert()->windowTitle(), QStringLiteral("Zenquil"));
    // Until the answer the new limit lives only here. The settings still hold 5000, so the writer
    // has nothing to write.
    EXPECT_EQ(h.page->pendingDefaultScrollback(), ScrollbackLimit::finite(2000));
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());
    h.answerAlert("settings-scrollback-cancel-button");
    EXPECT_EQ(h.alert(), nullptr);
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("5000"));
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(5000));
    // Cancelling must also clear the held value, or a later answer could apply a limit the user
    // had refused.
    EXPECT_FALSE(h.page->pendingDefaultScrollback());
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());

    // Reduce History: stored and shown.
    h.applyLines(QStringLiteral("2000"));
    // Confirming moves the held 2000 into the settings, and from there it reaches the file like
    // any other change.
    h.answerAlert("settings-scrollback-reduce-button");
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(2000));
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("2000"));
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::terminalFile), finite2000);

    // The same value again: no question, and no change to write.
    QFile::remove(SettingsPersistence::filePath(QString::fromUtf8(SettingsPersistence::terminalFile)));
    // 2000 against 2000 is no reduction, so there is no question. The removed file must not come
    // back either.
    h.applyLines(QStringLiteral("2000"));
    EXPECT_EQ(h.alert(), nullptr);
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());

    // A larger count and unlimited apply at once.
    h.applyLines(QStringLiteral("9000"));
    // Going from 2000 to 9000 loses no history, so it is applied without asking, and so is the
    // step to unlimited below.
    EXPECT_EQ(h.alert(), nullptr);
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(9000));
    h.pick("settings-scrollback-mode-picker", QStringLiteral("unlimited"));
    EXPECT_EQ(h.alert(), nullptr);
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::terminalFile), QByteArray(R"({"scrollback":{"mode":"unlimited"}})"));
}

// For the question, unlimited counts as 50,000 lines. Going back to a finite 5000 is therefore a
// reduction and has to be confirmed, although the user only switched the mode.
TEST_F(PanesContentTest, FromUnlimitedEveryWayBackPassesThroughTheAlert)
{
    // Stored before the page opens, so it counts as the starting value and leaves no file behind.
    h.settings.setDefaultScrollback(ScrollbackLimit::unlimited());
    h.open();
    auto* mode = h.find<QComboBox>("settings-scrollback-mode-picker");

    h.pick("settings-scrollback-mode-picker", QStringLiteral("finite"));
    // The menu gives a mode but no number, so the page proposes 5000 lines.
    EXPECT_EQ(h.page->pendingDefaultScrollback(), ScrollbackLimit::finite(5000));
    h.answerAlert("settings-scrollback-cancel-button");
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::unlimited());
    // The menu already stood on finite while the question was open. Cancelling has to move it
    // back, or it would disagree with the settings.
    EXPECT_EQ(mode->currentData().toString(), QStringLiteral("unlimited"));
    // While the limit is unlimited the field shows 50000, not the 5000 that was just refused.
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("50000"));
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());

    h.pick("settings-scrollback-mode-picker", QStringLiteral("finite"));
    h.answerAlert("settings-scrollback-reduce-button");
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(5000));
    EXPECT_EQ(mode->currentData().toString(), QStringLiteral("finite"));
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("5000"));
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::terminalFile), QByteArray(R"({"scrollback":{"mode":"finite","lines":5000}})"));

    // Larger counts apply at once; a count cut to 50,000 and unlimited are the same length.
    h.applyLines(QStringLiteral("60000"));
    // 60000 is cut to 50,000 before it is stored, and the field then shows the stored number, not
    // the typed one. It is compared with the current 5000, so it is an increase and raises no
    // question.
    EXPECT_EQ(h.alert(), nullptr);
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(50000));
    EXPECT_EQ(h.linesField()->text(), QStringLiteral("50000"));
    h.pick("settings-scrollback-mode-picker", QStringLiteral("unlimited"));
    EXPECT_EQ(h.alert(), nullptr);
    h.writer->waitForWrites();
    EXPECT_EQ(panesStored(SettingsPersistence::terminalFile), QByteArray(R"({"scrollback":{"mode":"unlimited"}})"));
}

// The policy and the scope share one file, but only a scope change is reported to the callback.
TEST_F(PanesContentTest, AScopeChangeReachesTheServiceAfterItsWrite)
{
    h.open();
    h.pick("settings-agent-control-injection-policy-picker", QStringLiteral("ask_off"));
    // The policy was changed and the scope was not, so the callback stays silent.
    EXPECT_TRUE(h.scopeUpdates.isEmpty());

    h.click("settings-agent-control-scope-option-pane");
    h.writer->waitForWrites();
    // The wait covers the callback as well as the file: once it returns, exactly one call with the
    // new scope has been recorded.
    EXPECT_EQ(h.scopeUpdates, QList<AgentControlScope>{AgentControlScope::Pane});
    h.writer->waitForWrites();
    // The file carries ask_off from the earlier pick together with the new scope, since both
    // settings are written as one object.
    EXPECT_EQ(panesStored(SettingsPersistence::agentControlFile), QByteArray(R"({"injectionPolicy":"ask_off","scope":"pane"})"));

    // The segment already selected writes and calls nothing.
    QFile::remove(SettingsPersistence::filePath(QString::fromUtf8(SettingsPersistence::agentControlFile)));
    // The file was removed first, so both an unneeded write and an unneeded call would show. The
    // segment must also stay selected and not switch off on a second click.
    h.click("settings-agent-control-scope-option-pane");
    h.writer->waitForWrites();
    EXPECT_EQ(h.scopeUpdates.size(), 1);
    EXPECT_TRUE(panesFilesInFolder().isEmpty());
    EXPECT_TRUE(h.find<QAbstractButton>("settings-agent-control-scope-option-pane")->isChecked());

    // A scope changed elsewhere while the page is shown reaches the service too.
    h.settings.setAgentControlScope(AgentControlScope::Global);
    // Changed in the settings without touching a control. The list grows to Pane and then Global,
    // one entry for each real change.
    h.writer->waitForWrites();
    EXPECT_EQ(h.scopeUpdates, (QList<AgentControlScope>{AgentControlScope::Pane, AgentControlScope::Global}));
}

// A write that fails must not undo a setting, stop the scope callback or bother the user with a
// message.
TEST_F(PanesContentTest, AReadOnlyFolderStillChangesEverySettingAndShowsNothing)
{
    h.open();
    {
        // Read-only until the closing brace, so both the changes and the wait for their writes
        // must stay inside this block.
        testing::ReadOnlyAppFolder readOnly;
        ASSERT_TRUE(readOnly.ok());
        // 100 is below the default 5000 and raises the question. It is answered before the loop,
        // so no alert is open while the other controls are used.
        h.applyLines(QStringLiteral("100"));
        h.answerAlert("settings-scrollback-reduce-button");
        EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::finite(100));
        EXPECT_EQ(h.linesField()->text(), QStringLiteral("100"));
        // All user actions run on the one page and add up. The scrollback row goes from 100 to
        // unlimited, an increase, so it opens no alert that would need an answer.
        for (const PaneControlCase& c : controlCases()) {
            SCOPED_TRACE(c.control);
            c.user(h);
        }
        h.writer->waitForWrites();
    }

    // From here on the settings are compared with what the rows of controlCases() set, so a new
    // row needs its own check here.
    EXPECT_FALSE(h.settings.isDefaultBranchEnabled());
    EXPECT_EQ(h.settings.worktreeBaseRef(), WorktreeBaseRef::Head);
    EXPECT_EQ(h.settings.existingWorktreeManagement(), ExistingWorktreeManagement::Never);
    EXPECT_FALSE(h.settings.autoSetSessionName());
    EXPECT_EQ(h.settings.exitBehavior(), ExitBehavior::AutoShell);
    EXPECT_EQ(h.settings.worktreeCleanupBehavior(), WorktreeCleanupBehavior::Delete);
    EXPECT_FALSE(h.settings.continueOnRestart());
    EXPECT_FALSE(h.settings.paneActivityIndicatorsEnabled());
    EXPECT_EQ(h.settings.focusModeTabSwitchBehavior(), FocusModeTabSwitchBehavior::ShowAllPanes);
    EXPECT_FALSE(h.settings.hideNotificationSidebarWhileFocused());
    EXPECT_EQ(h.settings.preferredShell(), QStringLiteral("/x"));
    // The 100 confirmed earlier has been replaced by the table's own scrollback row.
    EXPECT_EQ(h.settings.defaultScrollback(), ScrollbackLimit::unlimited());
    EXPECT_EQ(h.settings.agentControlInjectionPolicy(), AgentControlInjectionPolicy::Never);
    EXPECT_EQ(h.settings.agentControlScope(), AgentControlScope::Pane);
    // The folder is writable again by now. Waiting once more makes sure that nothing left over
    // from the failed writes turns up as a file late.
    h.writer->waitForWrites();
    // The service hears of the new scope although the file could not be written, and it hears of
    // it once.
    EXPECT_EQ(h.scopeUpdates, QList<AgentControlScope>{AgentControlScope::Pane});
    h.writer->waitForWrites();
    EXPECT_TRUE(panesFilesInFolder().isEmpty());
    // No message of any kind: the only dialog the page ever opens is the reduction alert.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && qobject_cast<QMessageBox*>(window)) << window->objectName().toStdString();
}

} // namespace
} // namespace zenquil
