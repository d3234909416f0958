/*
 * Checks the pane settings sheet in two layers: first the plain data it shows, then the dialog
 * built from that data. The early tests build a PaneSettingsSnapshot, either from a hand-filled
 * Input and a profile list or from a live Pane, and compare its fields. The later tests mostly
 * hand a finished snapshot to a PaneSettingsSheet and look up its widgets by object name, so those
 * names are part of what is tested. The layout tests show the sheet and let events run before they
 * measure anything. The final test joins both layers by constructing the sheet straight from a
 * pane, the app state and the settings.
 */
#include "Views/Panes/PaneSettingsSheet.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Models/Profile.h"
#include "Workspace/Tab.h"
#include "Platform/Terminal/TerminalController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The placeholder expected for a value that is absent: the working directory when building a
// snapshot, and the port and session ID when the sheet draws them.
const QString kEmDash = QString(QChar(0x2014));

using ProcessState = TerminalController::ProcessState;

// The default id is evaluated on each call, so two calls without an id give two distinct profiles.
// Pass an id explicitly to create duplicates or to refer to the profile later.
Profile profile(const QString& name, QUuid id = QUuid::createUuid())
{
    Profile p;
    p.id = id;
    p.name = name;
    return p;
}

// Projects the variables to their names in stored order and keeps duplicates, so comparing the
// result with a list also checks the sorting.
QStringList keys(const PaneSettingsSnapshot& s)
{
    QStringList out;
    for (const auto& pair : s.environmentVariables)
        out << pair.first;
    return out;
}

TEST(PaneSettingsSheet, ProfileLookup)
{
    const QUuid shared = QUuid::createUuid();
    // Two profiles share one id on purpose. The lookup has to settle on the earlier one, so
    // "First" is expected and "Second" must not appear.
    const QList<Profile> profiles{profile(QStringLiteral("Work")), profile(QStringLiteral("First"), shared),
                                  profile(QStringLiteral("Second"), shared)};
    // No profile and a deleted profile both yield no name; the missing flag is what tells them
    // apart. A pane that never had a profile must not be reported as having lost one, while an id
    // that matches nothing in the list must be.
    const struct {
        const char* name;
        std::optional<QUuid> profileID;
        std::optional<QString> profileName;
        bool missing;
    } cases[] = {
        {"no profile", std::nullopt, std::nullopt, false},
        {"deleted profile", QUuid::createUuid(), std::nullopt, true},
        {"existing profile", profiles[0].id, QStringLiteral("Work"), false},
        {"the first of equal ids", shared, QStringLiteral("First"), false},
    };
    for (const auto& c : cases) {
        PaneSettingsSheet::Input input;
        input.profileID = c.profileID;
        const PaneSettingsSnapshot s = PaneSettingsSheet::buildSnapshot(input, profiles);
        // Both sides are optionals, so an absent name is distinct from an empty one.
        EXPECT_EQ(s.profileName, c.profileName) << c.name;
        EXPECT_EQ(s.profileMissing, c.missing) << c.name;
    }
}

TEST(PaneSettingsSheet, SnapshotFallbacksAndEnvironmentOrder)
{
    PaneSettingsSheet::Input input;
    input.paneName = QStringLiteral("api");
    input.harness = Harness::Codex;
    // The repeated flag matters: arguments must come through in their given order with duplicates
    // intact, unlike the environment variables, which are sorted.
    input.extraArgs = {QStringLiteral("--flag"), QStringLiteral("--flag"), QStringLiteral("b")};
    // Given as b, A, a and expected as A, a, b. The order goes by code point, 65 before 97 before
    // 98, and names differing only in case remain two separate variables.
    input.extraEnvVars = {{QStringLiteral("b"), QStringLiteral("1")},
                          {QStringLiteral("A"), QStringLiteral("2")},
                          {QStringLiteral("a"), QStringLiteral("3")}};
    input.processStateDescription = QStringLiteral("Idle");
    input.fullCommand = QStringList{QStringLiteral("codex"), QStringLiteral("--flag")};

    const PaneSettingsSnapshot s = PaneSettingsSheet::buildSnapshot(input, {});
    // The input sets neither a directory nor a shell, so both fallbacks show up here. The shell
    // fallback is the literal text "$SHELL", not the value of that variable.
    EXPECT_EQ(s.workingDirectory, kEmDash);
    EXPECT_EQ(s.shell, QStringLiteral("$SHELL"));
    EXPECT_EQ(keys(s), (QStringList{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")}));
    // The value has to travel with its name during sorting: "2" was given for A, which was second
    // in the input and is now first.
    EXPECT_EQ(s.environmentVariables.first().second, QStringLiteral("2"));
    EXPECT_EQ(s.configuredArgs, input.extraArgs);
    EXPECT_EQ(s.fullCommand, input.fullCommand);
    EXPECT_EQ(PaneSettingsSheet::buildSnapshot(input, {}), s) << "pure";

    // Scalar order, not UTF-16 order: U+FF5E comes before U+1F600, whose surrogates are smaller.
    PaneSettingsSheet::Input wide;
    const QString fullwidth = QString(QChar(0xFF5E));
    // A single QChar cannot hold this character, so it is built from one UCS-4 code point and
    // becomes the two units 0xD83D and 0xDE00. Comparing raw units would put 0xD83D before 0xFF5E
    // and reverse the order expected below.
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    wide.extraEnvVars = {{emoji, QString()}, {fullwidth, QString()}, {QStringLiteral("Z"), QString()}};
    wide.workingDirectory = QStringLiteral("/work");
    wide.shell = QStringLiteral("/bin/zsh");
    const PaneSettingsSnapshot w = PaneSettingsSheet::buildSnapshot(wide, {});
    EXPECT_EQ(keys(w), (QStringList{QStringLiteral("Z"), fullwidth, emoji}));
    EXPECT_EQ(w.workingDirectory, QStringLiteral("/work"));
    EXPECT_EQ(w.shell, QStringLiteral("/bin/zsh"));
}

TEST(PaneSettingsSheet, ProcessStateTexts)
{
    // An exit code is printed with its sign when known and left out entirely when unknown, so the
    // text is then plain "Exited". Having no state at all reads the same as being idle, which is
    // what a pane without a terminal relies on.
    const struct {
        std::optional<ProcessState> state;
        const char* text;
    } cases[] = {
        {ProcessState::running(4242), "Running (pid 4242)"},
        {ProcessState::exited(0), "Exited (code 0)"},
        {ProcessState::exited(-9), "Exited (code -9)"},
        {ProcessState::exited(std::nullopt), "Exited"},
        {ProcessState::idle(), "Idle"},
        {std::nullopt, "Idle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaneSettingsSheet::processStateDescription(c.state).toStdString(), c.text) << c.text;
}

// Pins the precedence of the directory sources: the controller's pending directory, then the
// worktree, then the tab's folder, then the em dash. The first row sets the first three at once,
// and each later row takes away the source that won before it.
TEST(PaneSettingsSheet, WorkingDirectoryFromTheLivePane)
{
    const struct {
        const char* name;
        bool pendingDirectory;
        bool worktree;
        bool tabAlive;
        QString expected;
    } cases[] = {
        {"pending directory wins over the worktree", true, true, true, QStringLiteral("/pending")},
        {"worktree", false, true, true, QStringLiteral("/repo/.zenquil/worktrees/api")},
        {"the tab's folder", false, false, true, QStringLiteral("/repo")},
        {"nothing left", false, false, false, kEmDash},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("repo"), QStringLiteral("/repo"));
        Pane::Creation creation;
        creation.id = QUuid::createUuid();
        creation.name = QStringLiteral("api");
        creation.tab = tab;
        if (c.worktree)
            creation.worktreeDirectory = QStringLiteral("/repo/.zenquil/worktrees/api");
        std::shared_ptr<Pane> pane = Pane::create(creation);
        if (c.pendingDirectory) {
            // Only the pending-directory row gets a controller. The other rows therefore also
            // cover a pane that has no terminal installed.
            auto controller = std::make_shared<TerminalController>();
            controller->setPendingDirectory(QStringLiteral("/pending"));
            pane->installTerminalController(controller);
        }
        // This must drop the last owner of the tab. Both creation and pane are still in scope, so
        // a strong reference in either would keep the tab alive and "/repo" would appear instead
        // of the em dash.
        if (!c.tabAlive)
            tab.reset();
        EXPECT_EQ(PaneSettingsSheet::settingsSnapshot(*pane, {}).workingDirectory, c.expected) << c.name;
    }
}

// Takes a snapshot of the same pane before and after a controller is installed. Settings stored on
// the pane are readable without a terminal, while the shell and the launch command come from the
// controller once there is one.
TEST(PaneSettingsSheet, LivePaneWithAndWithoutTerminal)
{
    Pane::Creation creation;
    creation.id = QUuid::createUuid();
    creation.name = QStringLiteral("api");
    creation.harness = Harness::OpenCode;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    pane->setExtraArgs({QStringLiteral("--model"), QStringLiteral("x")});
    pane->setExtraEnvVars({{QStringLiteral("K"), QStringLiteral("v")}});
    pane->setOpencodePort(4096);
    pane->setOpencodeSessionID(QStringLiteral("ses_1"));

    PaneSettingsSnapshot s = PaneSettingsSheet::settingsSnapshot(*pane, {});
    EXPECT_EQ(s.processStateDescription, QStringLiteral("Idle"));
    EXPECT_EQ(s.shell, QStringLiteral("$SHELL"));
    // Without a controller the command is absent rather than an empty list. The sheet relies on
    // that absence to show its interactive shell text.
    EXPECT_EQ(s.fullCommand, std::nullopt);
    EXPECT_EQ(s.paneName, QStringLiteral("api"));
    EXPECT_EQ(s.harness, Harness::OpenCode);
    EXPECT_EQ(s.configuredArgs, pane->extraArgs());
    EXPECT_EQ(s.opencodePort, 4096);
    EXPECT_EQ(s.opencodeSessionID, QStringLiteral("ses_1"));

    auto controller = std::make_shared<TerminalController>();
    controller->setPendingShell(QStringLiteral("/bin/zsh"));
    controller->setPendingCommandArgs(QStringList{QStringLiteral("opencode"), QStringLiteral("--port")});
    pane->installTerminalController(controller);
    // A snapshot is a copy taken at one moment, so it has to be built again to pick up the
    // controller.
    s = PaneSettingsSheet::settingsSnapshot(*pane, {});
    EXPECT_EQ(s.shell, QStringLiteral("/bin/zsh"));
    EXPECT_EQ(s.fullCommand, (QStringList{QStringLiteral("opencode"), QStringLiteral("--port")}));
    // The controller has been given a shell and arguments, but nothing here starts a process, so
    // the status is still idle.
    EXPECT_EQ(s.processStateDescription, QStringLiteral("Idle"));
}

// Returns a marker instead of dereferencing null, so a label that was renamed or never created
// fails the comparison with a readable message rather than crashing the test run.
QString textNamed(const QWidget& sheet, const QString& name)
{
    auto* label = sheet.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// Tests whether the section widget exists at all, not whether it is visible. A section that was
// created and then hidden would still count as present.
bool hasSection(const QWidget& sheet, const char* name)
{
    return sheet.findChild<QWidget*>(QStringLiteral("pane-settings-section-") + QString::fromLatin1(name)) != nullptr;
}

TEST(PaneSettingsSheet, SectionsFollowTheSnapshot)
{
    // The base for the other snapshots, which are copies with a few fields changed so that a
    // difference in the sheet can be traced to those fields. Being filled by hand, it skips
    // buildSnapshot and has to supply the directory and shell fallbacks itself.
    PaneSettingsSnapshot plain;
    plain.paneName = QStringLiteral("api");
    plain.harness = Harness::Claude;
    plain.workingDirectory = kEmDash;
    plain.shell = QStringLiteral("$SHELL");
    plain.processStateDescription = QStringLiteral("Idle");

    PaneSettingsSnapshot opencode = plain;
    // Only the harness changes here, with port and session ID left unset. The OpenCode section
    // must still appear, because it follows the harness and not the presence of a server.
    opencode.harness = Harness::OpenCode;
    PaneSettingsSnapshot opencodeBound = opencode;
    opencodeBound.opencodePort = 4096;
    opencodeBound.opencodeSessionID = QStringLiteral("ses_1");
    PaneSettingsSnapshot missing = plain;
    missing.profileMissing = true;
    PaneSettingsSnapshot named = plain;
    named.profileName = QStringLiteral("Work");

    // The two flags say whether the optional sections exist. The map goes from a label's object
    // name to its expected text and lists just the labels that matter for that row; others are not
    // checked.
    const struct {
        const char* name;
        PaneSettingsSnapshot snapshot;
        bool profile;
        bool opencode;
        QMap<QString, QString> texts;
    } cases[] = {
        {"a bare pane",
         plain,
         false,
         false,
         {{QStringLiteral("pane-settings-value-Harness"), QStringLiteral("Claude Code")},
          {QStringLiteral("pane-settings-value-Shell"), QStringLiteral("$SHELL")},
          {QStringLiteral("pane-settings-value-Status"), QStringLiteral("Idle")},
          {QStringLiteral("pane-settings-value-Working Directory"), kEmDash},
          {QStringLiteral("pane-settings-options-none"), QStringLiteral("None")},
          {QStringLiteral("pane-settings-environment-none"), QStringLiteral("None")},
          {QStringLiteral("pane-settings-full-command"), QStringLiteral("Interactive shell (no harness command)")}}},
        {"opencode without server",
         opencode,
         false,
         true,
         {{QStringLiteral("pane-settings-value-Harness"), QStringLiteral("OpenCode")},
          {QStringLiteral("pane-settings-value-Port"), kEmDash},
          {QStringLiteral("pane-settings-value-Session ID"), kEmDash}}},
        {"opencode with server",
         opencodeBound,
         false,
         true,
         {{QStringLiteral("pane-settings-value-Port"), QStringLiteral("4096")},
          {QStringLiteral("pane-settings-value-Session ID"), QStringLiteral("ses_1")}}},
        {"deleted profile",
         missing,
         true,
         false,
         {{QStringLiteral("pane-settings-profile-missing"), QStringLiteral("Profile no longer exists.")}}},
        {"existing profile", named, true, false, {{QStringLiteral("pane-settings-value-Profile"), QStringLiteral("Work")}}},
    };
    for (const auto& c : cases) {
        PaneSettingsSheet sheet(c.snapshot);
        sheet.show();
        EXPECT_EQ(sheet.objectName(), QStringLiteral("pane-settings-sheet"));
        EXPECT_EQ(sheet.width(), 480) << c.name;
        EXPECT_EQ(hasSection(sheet, "profile"), c.profile) << c.name;
        EXPECT_EQ(hasSection(sheet, "opencode"), c.opencode) << c.name;
        // These four sections have to be there even for the bare pane, where the options and
        // environment sections show "None" in place of rows.
        for (const char* always : {"overview", "options", "environment", "command"})
            EXPECT_TRUE(hasSection(sheet, always)) << c.name << " " << always;
        for (auto it = c.texts.constBegin(); it != c.texts.constEnd(); ++it)
            EXPECT_EQ(textNamed(sheet, it.key()), it.value()) << c.name << " " << it.key().toStdString();
    }
}

// Long paths and command lines used to run off the sheet's right edge.
TEST(PaneSettingsSheet, LongValuesStayInsideTheSheetAndLongCommandsScroll)
{
    PaneSettingsSnapshot s;
    s.paneName = QStringLiteral("api");
    // 23 characters of prefix, 120 of filler and 4 of suffix make 147 characters, too many for one
    // line of a sheet 480 pixels wide. The distinct ending makes it possible to see which part of
    // the path survives shortening.
    s.workingDirectory = QStringLiteral("/home/someone/projects/") + QString(120, QLatin1Char('x')) + QStringLiteral("/end");
    // One unbroken word of 213 characters. With no space to wrap at, it has to scroll sideways or
    // it would push past the edge.
    const QString longWord = QStringLiteral("--mcp-config=") + QString(200, QLatin1Char('y'));
    s.fullCommand = QStringList{QStringLiteral("claude"), longWord};
    PaneSettingsSheet sheet(s);
    sheet.show();
    // Geometry means little until the window is exposed and pending layout events have run, so
    // both steps come before any measurement.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();

    auto* directory = sheet.findChild<QLabel*>(QStringLiteral("pane-settings-value-Working Directory"));
    ASSERT_NE(directory, nullptr);
    // A widget's own position is relative to its parent. Mapping its origin to the sheet makes the
    // right edge comparable with the sheet's width however deeply the label is nested.
    const QRect shown(directory->mapTo(&sheet, QPoint(0, 0)), directory->size());
    EXPECT_LE(shown.right(), sheet.width());
    // The path is shortened with an ellipsis that leaves the last component readable, so cutting
    // at the end would not do. The tooltip must still carry the whole path.
    EXPECT_TRUE(directory->text().contains(QChar(0x2026))) << directory->text().toStdString();
    EXPECT_TRUE(directory->text().endsWith(QStringLiteral("/end")));
    EXPECT_EQ(directory->toolTip(), s.workingDirectory);

    // The command's long word is laid out whole, and its line scrolls sideways within the sheet.
    auto* command = sheet.findChild<QLabel*>(QStringLiteral("pane-settings-full-command"));
    ASSERT_NE(command, nullptr);
    EXPECT_GE(command->width(), command->fontMetrics().horizontalAdvance(longWord));
    // The widget inside a QScrollArea is a child of the viewport, and the viewport is a child of
    // the area, hence two steps up. An extra container around the label would make this cast
    // return null.
    auto* line = qobject_cast<QScrollArea*>(command->parentWidget()->parentWidget());
    ASSERT_NE(line, nullptr);
    // A maximum above zero means the content is wider than the viewport, so there is something to
    // scroll to.
    EXPECT_GT(line->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(line->mapTo(&sheet, QPoint(line->width(), 0)).x(), sheet.width());
}

TEST(PaneSettingsSheet, LongContentScrollsWithinTheScreenAndCloseStaysOutside)
{
    PaneSettingsSnapshot shortSheet;
    shortSheet.paneName = QStringLiteral("api");
    shortSheet.environmentVariables = {{QStringLiteral("A"), QStringLiteral("1")}};
    PaneSettingsSnapshot manyVariables = shortSheet;
    manyVariables.environmentVariables.clear();
    // Zero padding to three digits gives VAR_000 up to VAR_199, so the names sort in the order
    // they are added and VAR_199 is the last row.
    for (int i = 0; i < 200; ++i)
        manyVariables.environmentVariables.append({QStringLiteral("VAR_%1").arg(i, 3, 10, QLatin1Char('0')),
                                                   QStringLiteral("value-%1").arg(i)});
    // Three quarters of the screen tall: more than Qt's first sizing of a window allows.
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    // Grows a sheet row by row until its preferred height reaches the target, since row height
    // depends on font and style. On a screen with 800 usable pixels the target is 600, above the
    // 533 that Qt's usual two-thirds limit for a new window would allow. Such a sheet must open at
    // full height without scrolling.
    PaneSettingsSnapshot tallButFitting = shortSheet;
    QString lastFitting;
    // The limit of 100 variables ends the loop on very tall screens. A temporary sheet is built in
    // each round just to ask for its size hint.
    while (tallButFitting.environmentVariables.size() < 100
           && PaneSettingsSheet(tallButFitting).sizeHint().height() < screenHeight * 3 / 4) {
        // Named after the current count, which starts at 1 because of A, so the first added row is
        // B001. The name is kept because the last row is looked up by it below.
        lastFitting = QStringLiteral("B%1").arg(tallButFitting.environmentVariables.size(), 3, 10, QLatin1Char('0'));
        tallButFitting.environmentVariables.append({lastFitting, QStringLiteral("v")});
    }
    PaneSettingsSnapshot longCommand = shortSheet;
    QStringList command{QStringLiteral("claude")};
    // The number of arguments is what makes this command tall: it wraps over many lines in a
    // single label, so the sheet must scroll even though it has few rows.
    for (int i = 0; i < 600; ++i)
        command << QStringLiteral("--add-dir=/src/project/module-%1").arg(i);
    longCommand.fullCommand = command;

    const struct {
        const char* name;
        PaneSettingsSnapshot snapshot;
        QString lastRow;
        bool scrolls;
    } cases[] = {
        {"short sheet", shortSheet, QStringLiteral("pane-settings-environment-A"), false},
        {"a sheet that fits the screen", tallButFitting, QStringLiteral("pane-settings-environment-") + lastFitting,
         false},
        {"200 environment variables", manyVariables, QStringLiteral("pane-settings-environment-VAR_199"), true},
        {"long launch command", longCommand, QStringLiteral("pane-settings-full-command"), true},
    };
    for (const auto& c : cases) {
        PaneSettingsSheet sheet(c.snapshot);
        sheet.show();
        QCoreApplication::processEvents();
        const QRect available = sheet.screen()->availableGeometry();
        EXPECT_LE(sheet.height(), available.height()) << c.name;
        EXPECT_EQ(sheet.width(), 480) << c.name;

        QScrollArea* area = sheet.scrollArea();
        ASSERT_NE(area, nullptr) << c.name;
        const QScrollBar* bar = area->verticalScrollBar();
        // The bar's maximum stays at zero while the content fits its viewport, so this catches
        // both a missing scroll range and a needless one.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << c.name;

        auto* close = sheet.findChild<QAbstractButton*>(QStringLiteral("pane-settings-close-button"));
        ASSERT_NE(close, nullptr) << c.name;
        // If the button were part of the scrolled content, a long sheet would carry it out of
        // view. It must sit beside the scroll area and, as checked next, lie entirely within the
        // sheet.
        EXPECT_FALSE(area->isAncestorOf(close)) << c.name;
        EXPECT_TRUE(sheet.rect().contains(QRect(close->mapTo(&sheet, QPoint(0, 0)), close->size()))) << c.name;
        for (const char* section : {"overview", "environment", "command"})
            EXPECT_TRUE(area->widget()->isAncestorOf(
                sheet.findChild<QWidget*>(QStringLiteral("pane-settings-section-") + QLatin1String(section))))
                << c.name << " " << section;

        // The scroll range reaches the bottom of the last row, and the row is drawn in full.
        QWidget* last = sheet.findChild<QWidget*>(c.lastRow);
        ASSERT_NE(last, nullptr) << c.name;
        // Measured in the coordinates of the scrolled content. The lowest point that can be
        // brought into view is the bar's maximum plus the viewport height: content of 1000 in a
        // viewport of 400 has a maximum of 600, and 600 + 400 reaches 1000.
        const int bottom = last->mapTo(area->widget(), QPoint(0, last->height())).y();
        EXPECT_LE(bottom, bar->maximum() + area->viewport()->height()) << c.name;
        // For a text label, heightForWidth is the height its wrapped text needs at that width.
        // Anything smaller would cut off lines even though the scroll range looks right.
        EXPECT_GE(last->height(), last->heightForWidth(last->width())) << c.name;
        EXPECT_LE(area->widget()->width(), area->viewport()->width()) << c.name;
    }
}

// The label of a masked line and the reveal toggle beside it, if any.
struct Line {
    QLabel* label = nullptr;
    // Stays null for a line that is shown in plain text.
    QToolButton* toggle = nullptr;
};

// Climbs from the label to the container of its masked line and looks for the toggle only inside
// it. Searching the whole sheet instead could return the toggle of another row. A null label is
// accepted and gives two null members.
Line line(QLabel* label)
{
    Line l{label, nullptr};
    // The label sits in its line's sideways scroller.
    QWidget* parent = label ? label->parentWidget() : nullptr;
    // Stopping at the sheet is how a plain line ends the climb without a match; the null check
    // covers a label that has no such ancestor.
    while (parent && parent->objectName() != u"pane-settings-masked-line" && parent->objectName() != u"pane-settings-sheet")
        parent = parent->parentWidget();
    if (parent && parent->objectName() == u"pane-settings-masked-line")
        l.toggle = parent->findChild<QToolButton*>(QStringLiteral("pane-settings-reveal-button"));
    return l;
}

TEST(PaneSettingsSheet, SecretsStayMaskedUntilTheirRowIsRevealed)
{
    PaneSettingsSnapshot s;
    s.paneName = QStringLiteral("api");
    // The two secret names differ in case and PATH is an ordinary name, so the rows cover matching
    // regardless of case as well as the variable that must stay readable.
    s.environmentVariables = {{QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-env-secret")},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin")},
                              {QStringLiteral("github_token"), QStringLiteral("ghp-secret")}};
    // The value after "--api-key" carries no hint of its own. It has to be masked because of the
    // argument before it, while the flag itself and the "--model" pair stay readable.
    s.configuredArgs = {QStringLiteral("--model"), QStringLiteral("opus"), QStringLiteral("--api-key"),
                        QStringLiteral("sk-arg-secret")};
    // Covers both ways of passing a secret: as a separate argument after its flag, and joined to
    // the flag with an equals sign. In the joined form everything after the sign is replaced,
    // including the spaces and the word "Bearer".
    s.fullCommand = QStringList{QStringLiteral("claude"), QStringLiteral("--api-key"), QStringLiteral("sk-cmd-secret"),
                                QStringLiteral("--header=Authorization: Bearer tok-secret")};
    PaneSettingsSheet sheet(s);
    const QList<QLabel*> arguments = sheet.findChildren<QLabel*>(QStringLiteral("pane-settings-argument"));
    // Must hold before the table below indexes into the list. The indexes also assume that the
    // labels are found in the order of configuredArgs.
    ASSERT_EQ(arguments.size(), 4);

    const struct {
        const char* name;
        QLabel* label;
        // For the full command this is just "secret", which occurs in both hidden values, so one
        // check covers the two of them.
        const char* secret; // nullptr: a plain line without a toggle
        QString revealed;
    } cases[] = {
        {"secret variable", sheet.findChild<QLabel*>(QStringLiteral("pane-settings-environment-ANTHROPIC_API_KEY")),
         "sk-env-secret", QStringLiteral("ANTHROPIC_API_KEY=sk-env-secret")},
        {"secret name in lower case", sheet.findChild<QLabel*>(QStringLiteral("pane-settings-environment-github_token")),
         "ghp-secret", QStringLiteral("github_token=ghp-secret")},
        {"plain variable", sheet.findChild<QLabel*>(QStringLiteral("pane-settings-environment-PATH")), nullptr,
         QStringLiteral("PATH=/usr/bin")},
        {"flag itself", arguments[2], nullptr, QStringLiteral("--api-key")},
        {"value after the flag", arguments[3], "sk-arg-secret", QStringLiteral("sk-arg-secret")},
        {"plain argument", arguments[1], nullptr, QStringLiteral("opus")},
        {"full command", sheet.findChild<QLabel*>(QStringLiteral("pane-settings-full-command")), "secret",
         QStringLiteral("claude --api-key sk-cmd-secret --header=Authorization: Bearer tok-secret")},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.label, nullptr) << c.name;
        const Line l = line(c.label);
        if (!c.secret) {
            EXPECT_EQ(c.label->text(), c.revealed) << c.name;
            EXPECT_EQ(l.toggle, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(l.toggle, nullptr) << c.name;
        EXPECT_FALSE(c.label->text().contains(QString::fromLatin1(c.secret))) << c.name;
        EXPECT_FALSE(l.toggle->isChecked()) << c.name;
        // Kept so that the second click can be checked against the exact masked text. Hiding a
        // value again must restore the same line, not merely a different one.
        const QString masked = c.label->text();

        QTest::mouseClick(l.toggle, Qt::LeftButton);
        EXPECT_EQ(c.label->text(), c.revealed) << c.name;
        QTest::mouseClick(l.toggle, Qt::LeftButton);
        EXPECT_EQ(c.label->text(), masked) << c.name;
    }
    // The flags stay readable in the masked command line.
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("pane-settings-full-command"))
                    ->text()
                    .startsWith(QStringLiteral("claude --api-key <redacted> --header=<redacted>")));
    // Revealing one row leaves the others masked.
    QTest::mouseClick(line(cases[0].label).toggle, Qt::LeftButton);
    // The loop left the toggles switched off, so the click above reveals the first row alone. A
    // reveal state shared between rows would expose this one too.
    EXPECT_FALSE(cases[1].label->text().contains(QStringLiteral("ghp-secret")));
}

TEST(PaneSettingsSheet, ReturnOrCloseDismissesTheSheet)
{
    PaneSettingsSnapshot s;
    // A variable with a secret name is needed so that the sheet has a reveal toggle to take the
    // focus.
    s.environmentVariables = {{QStringLiteral("API_TOKEN"), QStringLiteral("t")}};
    const struct {
        const char* name;
        bool focusToggle;
        bool pressReturn;
    } cases[] = {
        {"Return", false, true},
        {"Return while a reveal toggle has focus", true, true},
        {"Close button", false, false},
    };
    for (const auto& c : cases) {
        PaneSettingsSheet sheet(s);
        sheet.show();
        auto* toggle = sheet.findChild<QToolButton*>(QStringLiteral("pane-settings-reveal-button"));
        ASSERT_NE(toggle, nullptr);
        if (c.focusToggle)
            toggle->setFocus();
        // In the second row the key goes to the toggle itself. Return must still dismiss the sheet
        // from there instead of being used up by the button.
        if (c.pressReturn)
            QTest::keyClick(c.focusToggle ? static_cast<QWidget*>(toggle) : &sheet, Qt::Key_Return);
        else
            QTest::mouseClick(sheet.findChild<QAbstractButton*>(QStringLiteral("pane-settings-close-button")),
                              Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible()) << c.name;
        // The sheet lives on the stack and is read after it closes, so closing may hide it but
        // must not delete it. Both ways out count as accepting.
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << c.name;
        // Return on a focused toggle must not switch it on, or dismissing the sheet would briefly
        // reveal the value.
        EXPECT_FALSE(toggle->isChecked()) << c.name;
    }
}

// Covers the constructor that takes a live pane. The pane holds just a profile id, so the name
// "Work" can only be found by searching the profiles in the settings.
TEST(PaneSettingsSheet, FactoryReadsTheSettingsProfiles)
{
    AppState appState;
    AppSettings settings;
    const Profile work = profile(QStringLiteral("Work"));
    settings.setProfiles({work});
    Pane::Creation creation;
    creation.id = QUuid::createUuid();
    creation.name = QStringLiteral("api");
    creation.profileID = work.id;
    std::shared_ptr<Pane> pane = Pane::create(creation);

    PaneSettingsSheet sheet(*pane, appState, settings);
    EXPECT_EQ(sheet.snapshot().profileName, QStringLiteral("Work"));
    // Repeats the check on the label, which shows that the sheet draws from the same snapshot it
    // hands out.
    EXPECT_EQ(textNamed(sheet, QStringLiteral("pane-settings-value-Profile")), QStringLiteral("Work"));
    EXPECT_EQ(textNamed(sheet, QStringLiteral("pane-settings-value-Pane")), QStringLiteral("api"));
}

} // namespace
} // namespace zenquil
