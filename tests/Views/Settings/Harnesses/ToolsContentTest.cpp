/*
 * Tests the tools page against a real AppSettings and the files its changes end up in. The fixture
 * starts with Claude as the one active tool; a test picks a tool, works its widgets and then
 * checks the page, the settings and the files on disk. Nothing is written until follow() creates
 * the writer, so setup done before it leaves no file behind. After it, waitForWrites() has to come
 * before a file is read.
 */
#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/Harnesses/CatalogSection.h"
#include "Views/Settings/Harnesses/EnvVarSections.h"
#include "Views/Settings/Harnesses/ToolsContent.h"
#include "Views/Settings/SettingsFormSection.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

class ToolsContentTest : public ::testing::Test {
protected:
    // The active tools are set before the page is built, so the page starts from them. The reset
    // is a static call and concerns state that would otherwise carry over from an earlier test in
    // the process.
    void SetUp() override
    {
        SettingsPersistence::resetRejectedFilesForTesting();
        appSettings.setActiveTools({QStringLiteral("claude")});
        page = std::make_unique<ToolsContent>(appSettings);
    }
    QCheckBox* toggle(const char* raw) const
    {
        return page->findChild<QCheckBox*>(QStringLiteral("settings-tool-enable-toggle-") + QLatin1String(raw));
    }
    // The button is used without a null check, so raw must name a tool that has a picker.
    void pick(const char* raw) const
    {
        page->findChild<QToolButton*>(QStringLiteral("settings-tool-picker-") + QLatin1String(raw))->click();
    }
    QLabel* caption() const { return page->findChild<QLabel*>("settings-tool-disabled-caption"); }
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    QByteArray file(const char* name) const
    {
        QFile f(SettingsPersistence::filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Tests compare the full list, so a file written by mistake fails them just as a missing one
    // does.
    QStringList files() const { return QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files); }
    // From here on the settings' changes are written, as once the launch has read the files.
    void follow() { writer = std::make_unique<testing::ScopedSettingsWriter>(appSettings); }

    testing::ScopedTestHome home;
    AppSettings appSettings;
    std::unique_ptr<ToolsContent> page;
    // Declared last so that it goes first, while the settings it was built on still exist. Null
    // until follow() is called.
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
};

TEST_F(ToolsContentTest, SwitchingToolsOnAndOffWritesTheActiveToolsFile)
{
    follow();
    EXPECT_EQ(page->selectedTool(), Harness::Claude);
    pick("codex");
    ASSERT_NE(toggle("codex"), nullptr);
    EXPECT_FALSE(toggle("codex")->isChecked());
    // A tool that is off has no editor; the caption takes its place.
    EXPECT_EQ(page->optionsEditor(), nullptr);
    EXPECT_TRUE(caption()->isVisibleTo(page.get()));
    EXPECT_EQ(caption()->text(), "Enable to configure Codex CLI options.");

    toggle("codex")->click();
    writer->waitForWrites();
    EXPECT_EQ(appSettings.activeTools(), (QSet<QString>{"claude", "codex"}));
    // The set has no order of its own, so the file's sorted, compact form is what makes this exact
    // comparison possible.
    EXPECT_EQ(file("active-tools-settings.json"), R"(["claude","codex"])");
    EXPECT_NE(page->optionsEditor(), nullptr);
    EXPECT_FALSE(caption()->isVisibleTo(page.get()));

    toggle("codex")->click();
    pick("claude");
    // Copied before the tool is switched off, to show below that its options survive.
    const QList<CLIOptionConfig> claudeOptions = appSettings.cliOptions(Harness::Claude);
    toggle("claude")->click(); // the last tool that is on
    writer->waitForWrites();
    EXPECT_TRUE(appSettings.activeTools().isEmpty());
    EXPECT_EQ(file("active-tools-settings.json"), "[]");
    EXPECT_EQ(page->selectedTool(), Harness::Claude);
    EXPECT_EQ(page->optionsEditor(), nullptr);
    EXPECT_EQ(caption()->text(), "Enable to configure Claude Code CLI options.");
    EXPECT_EQ(appSettings.cliOptions(Harness::Claude), claudeOptions);
    // Switching tools changes the active list only; no option or variable file may appear.
    EXPECT_EQ(files(), QStringList{"active-tools-settings.json"});

    // A change from elsewhere shows at once.
    appSettings.setActive(Harness::Claude, true);
    // Nothing refreshes the page here: it has to react to the settings by itself.
    EXPECT_TRUE(toggle("claude")->isChecked());
    EXPECT_NE(page->optionsEditor(), nullptr);
}

TEST_F(ToolsContentTest, EachToolGetsItsFooterAndOnlyClaudeAndOpenCodeGetVariables)
{
    // Every tool in the table must be on, because optionsEditor() is null for one that is off.
    appSettings.setActiveTools({"claude", "codex", "cursor", "opencode"});
    struct Case {
        const char* raw;
        const char* footer;
        const char* variablesFor; // nullptr: no variable sections
    };
    const Case cases[] = {
        {"claude", "Custom flags may not be recognized by all Claude CLI versions.", "Claude Code"},
        {"codex", "Custom flags may not be recognized by all Codex CLI versions.", nullptr},
        {"cursor", "Custom flags may not be recognized by all Cursor CLI versions.", nullptr},
        {"opencode", "Custom flags may not be recognized by all OpenCode CLI versions.", "OpenCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        pick(c.raw);
        // Asked for again after each pick, since it belongs to the tool now selected.
        CLIOptionsContent* editor = page->optionsEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->customSection()->formSection()->footerLabel()->text(), QString::fromLatin1(c.footer));
        EXPECT_EQ(editor->envVarSections() != nullptr, c.variablesFor != nullptr);
        if (c.variablesFor) {
            EXPECT_TRUE(editor->envVarSections()->customSection()->formSection()->footerLabel()->text().contains(
                QStringLiteral(" the ") + QLatin1String(c.variablesFor) + QStringLiteral(" process.")));
        }
    }
    // The loop ended on opencode, so that tool is still selected. Its command equals its raw name,
    // whereas cursor's command is "agent".
    EXPECT_EQ(page->findChild<QLabel*>("settings-tool-command")->text(), "opencode");
    pick("cursor");
    EXPECT_EQ(page->findChild<QLabel*>("settings-tool-command")->text(), "agent");

    // A new page starts at Claude Code again.
    page = std::make_unique<ToolsContent>(appSettings);
    EXPECT_EQ(page->selectedTool(), Harness::Claude);
}

TEST_F(ToolsContentTest, ACustomFlagForCursorWritesOnlyCursorsFile)
{
    // Done before follow(), so that the active tools file does not show up in files() below.
    appSettings.setActiveTools({"cursor"});
    pick("cursor");
    follow();
    // The catalog already holds shipped options, so the check is for one more than before and not
    // for a fixed size.
    const int before = appSettings.cliOptions(Harness::Cursor).size();
    page->findChild<QPushButton*>("settings-cli-option-add-custom-flag-button")->click();
    AddCustomFlagSheet* sheet = page->optionsEditor()->addCustomFlagSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("--my-flag"));
    // Return in the name field submits the sheet, without a click on its button.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);

    writer->waitForWrites();
    ASSERT_EQ(appSettings.cliOptions(Harness::Cursor).size(), before + 1);
    EXPECT_EQ(appSettings.cliOptions(Harness::Cursor).last().id, "--my-flag");
    EXPECT_EQ(files(), QStringList{"cursor-settings.json"});
    EXPECT_TRUE(file("cursor-settings.json").contains(R"("id":"--my-flag")"));
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else. A result of 0
    // means that only the owner has access to the file.
    EXPECT_EQ(QFile::permissions(SettingsPersistence::filePath("cursor-settings.json")) & 0x0077, 0);
}

TEST_F(ToolsContentTest, VariableEditsWriteTheToolsVariableFileThroughTheSettingsWriter)
{
    appSettings.setActiveTools({"opencode"});
    pick("opencode");
    follow();
    page->findChild<QCheckBox*>("settings-env-var-show-OPENCODE_MODELS_URL")->click();
    writer->waitForWrites();
    EXPECT_EQ(files(), QStringList{"opencode-env-var-settings.json"});
    // Loading the file back and comparing whole entries shows that each field survives the round
    // trip, not only the one that was clicked.
    const QList<EnvVarConfig> reread =
        SettingsPersistence::loadFailableArray<EnvVarConfig>(QString::fromLatin1(SettingsPersistence::opencodeEnvVarsFile));
    EXPECT_EQ(reread, appSettings.envVarOptions(Harness::OpenCode));

    // An agent changes the catalog while the page is open: the rows follow.
    QList<EnvVarConfig> changed = appSettings.envVarOptions(Harness::OpenCode);
    // Only the variable clicked above is turned off again; the others keep their value, and the
    // list is then set as a whole.
    for (EnvVarConfig& v : changed)
        v.isAvailable = v.id == QStringLiteral("OPENCODE_MODELS_URL") ? false : v.isAvailable;
    appSettings.setEnvVarOptions(Harness::OpenCode, changed);
    EXPECT_FALSE(page->findChild<QCheckBox*>("settings-env-var-show-OPENCODE_MODELS_URL")->isChecked());
}

// Wraps a known answer in the coroutine type that the page's lookup has to return.
QCoro::Task<bool> found(bool value)
{
    co_return value;
}

// "not installed" stands beside a tool that is on and that the shell cannot find, and only
// there; the lookup answers after the page is built.
TEST_F(ToolsContentTest, AnEnabledToolThatCannotBeFoundIsMarkedNotInstalled)
{
    // The shell and the active tools are set before the page is rebuilt, because the lookups start
    // while it is being constructed.
    appSettings.setPreferredShell(QStringLiteral("/bin/test-shell"));
    appSettings.setActiveTools({QStringLiteral("claude"), QStringLiteral("cursor")});
    QStringList asked;
    page = std::make_unique<ToolsContent>(appSettings, [&asked](Harness tool, QString shell) {
        asked << harnessRawValue(tool) + " " + shell;
        // Cursor and Codex are the missing ones. Only Cursor is on, so the two conditions for the
        // mark can be told apart.
        return found(tool != Harness::Cursor && tool != Harness::Codex);
    });
    // The label is there for every tool and only its visibility changes, so it can be used without
    // a null check.
    const auto marked = [this] {
        return page->findChild<QLabel*>(QStringLiteral("settings-tool-not-installed"))->isVisibleTo(page.get());
    };
    // Tools that are off are asked about too, each once and with the preferred shell. All
    // questions are out by the time the constructor returns.
    EXPECT_EQ(asked, (QStringList{"claude /bin/test-shell", "codex /bin/test-shell", "cursor /bin/test-shell",
                                  "opencode /bin/test-shell"}));

    struct Case {
        const char* tool;
        bool marked;
    };
    const Case cases[] = {
        {"claude", false}, // found
        {"cursor", true},  // on and missing
        {"codex", false},  // missing, but off
        {"opencode", false},
    };
    for (const Case& c : cases) {
        pick(c.tool);
        EXPECT_EQ(marked(), c.marked) << c.tool;
    }
    // Codex was missing but off, hence unmarked in the table. Switching it on completes the pair
    // of conditions, and the mark must appear.
    pick("codex");
    toggle("codex")->click();
    EXPECT_TRUE(marked());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("settings-tool-not-installed"))->text(), "not installed");
}

} // namespace
} // namespace zenquil
