/*
 * Opens a RefreshPaneSheet on a pane, acts on it by mouse, key or click, and checks what reaches
 * the outside. The fixture hands the sheet two callbacks that write "quick <name>" or "settings
 * <name>" into a shared list, so a test can compare that list with the result carried by the
 * dialog's finished signal. The remaining tests look widgets up by object name and check their
 * texts, the fixed width and what happens once the pane has been released.
 */
#include "Views/RefreshPaneSheet.h"

#include "Workspace/Pane.h"
#include "Support/Uuid.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

std::shared_ptr<Pane> paneNamed(const QString& name)
{
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = name;
    return Pane::create(creation);
}

// Both callbacks capture the fixture and read `sheet`, so the sheet has to stay a member rather
// than a local of makeSheet. Each call replaces the previous sheet, which leaves references from
// earlier calls dangling.
class RefreshPaneSheetTest : public ::testing::Test {
protected:
    RefreshPaneSheet& makeSheet(const std::shared_ptr<Pane>& pane)
    {
        sheet = std::make_unique<RefreshPaneSheet>(
            pane,
            [this](Pane& p) {
                calls << QStringLiteral("quick ") + p.name();
                // The choice is reported while the sheet is still up.
                visibleAtCall = sheet->isVisible();
            },
            [this](Pane& p) {
                calls << QStringLiteral("settings ") + p.name();
                visibleAtCall = sheet->isVisible();
            });
        // open() returns at once, where exec() would block until the sheet closed, so the test can
        // go on to send input.
        sheet->open();
        return *sheet;
    }

    std::unique_ptr<RefreshPaneSheet> sheet;
    // Filled by both callbacks in call order; a test that opens several sheets must clear it
    // between them.
    QStringList calls;
    bool visibleAtCall = false;
};

TEST_F(RefreshPaneSheetTest, EachChoiceReportsOnceThenDismisses)
{
    struct Case {
        const char* name;
        std::function<void(RefreshPaneSheet&)> act;
        // Empty for the two ways of dismissing, where neither callback may run.
        QStringList calls;
        QDialog::DialogCode result;
    };
    const std::vector<Case> cases{
        {"quick button", [](RefreshPaneSheet& s) { QTest::mouseClick(s.quickButton(), Qt::LeftButton); },
         {QStringLiteral("quick api")}, QDialog::Accepted},
        {"settings button", [](RefreshPaneSheet& s) { QTest::mouseClick(s.settingsButton(), Qt::LeftButton); },
         {QStringLiteral("settings api")}, QDialog::Accepted},
        // The caption at the button's edge is part of its hit area.
        {"settings caption",
         [](RefreshPaneSheet& s) {
             // A click without a position lands in the centre. This one is 14 pixels from the left
             // and 8 above the bottom edge, so a button 60 high is hit at y = 52.
             QTest::mouseClick(s.settingsButton(), Qt::LeftButton, {}, QPoint(14, s.settingsButton()->height() - 8));
         },
         {QStringLiteral("settings api")}, QDialog::Accepted},
        {"return", [](RefreshPaneSheet& s) { QTest::keyClick(&s, Qt::Key_Return); }, {QStringLiteral("quick api")},
         QDialog::Accepted},
        {"escape", [](RefreshPaneSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, {}, QDialog::Rejected},
        {"cancel", [](RefreshPaneSheet& s) { QTest::mouseClick(s.cancelButton(), Qt::LeftButton); }, {},
         QDialog::Rejected},
    };
    const std::shared_ptr<Pane> pane = paneNamed(QStringLiteral("api"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Reset for each case, or a true left by the previous one would satisfy the visibility
        // check.
        visibleAtCall = false;
        RefreshPaneSheet& s = makeSheet(pane);
        s.resize(s.sizeHint());
        // Attached after opening and before the action, so the count covers this one dismissal.
        QSignalSpy finished(&s, &QDialog::finished);
        c.act(s);
        EXPECT_EQ(calls, c.calls);
        if (!c.calls.isEmpty()) {
            EXPECT_TRUE(visibleAtCall);
        }
        // Has to be an assertion that stops the test, since the next line reads the first recorded
        // signal.
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), int(c.result));
        EXPECT_FALSE(s.isVisible());
    }
}

TEST_F(RefreshPaneSheetTest, ThePaneNameIsShownUnchangedBetweenStraightQuotes)
{
    // The awkward names cover an empty name, quotes inside the quotes, a %1 that a later arg()
    // call would replace, and markup that must stay literal.
    struct Case {
        QString name;
        QString line;
    };
    const std::vector<Case> cases{
        {QStringLiteral("api"), QStringLiteral("Restart \"api\" with a fresh environment.")},
        {QString(), QStringLiteral("Restart \"\" with a fresh environment.")},
        {QStringLiteral("say \"hi\""), QStringLiteral("Restart \"say \"hi\"\" with a fresh environment.")},
        {QStringLiteral("%1 <b>x</b>"), QStringLiteral("Restart \"%1 <b>x</b>\" with a fresh environment.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The test keeps no pane of its own here: the temporary ends with this statement, and the
        // subtitle must still read correctly afterwards.
        RefreshPaneSheet& s = makeSheet(paneNamed(c.name));
        auto* line = s.findChild<QLabel*>(QStringLiteral("refresh-pane-subtitle"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), c.line);
        // text() returns the raw string whichever format is set, so only this check notices a
        // label that would draw <b>x</b> as bold.
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
    }
}

TEST_F(RefreshPaneSheetTest, TheTitleAndEachChoiceCarryTheirTexts)
{
    struct Case {
        const char* id;
        QStringList texts; // title above caption; the cancel button's own text
    };
    const std::vector<Case> cases{
        {"refresh-pane-title", {QStringLiteral("Refresh Pane")}},
        {"refresh-pane-quick",
         {QStringLiteral("Refresh and Continue"), QStringLiteral("Restart with the same settings and --continue")}},
        {"refresh-pane-settings",
         {QStringLiteral("Refresh with New Settings\u2026"), QStringLiteral("Reconfigure CLI options before restarting")}},
        {"refresh-pane-cancel", {QStringLiteral("Cancel")}},
    };
    RefreshPaneSheet& s = makeSheet(paneNamed(QStringLiteral("api")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* widget = s.findChild<QWidget*>(QString::fromLatin1(c.id));
        ASSERT_TRUE(widget);
        QStringList texts;
        // The title is itself a label. A choice button holds labels that are read in child order,
        // title before caption, while the cancel button has none and falls back to its own text.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const QList<QLabel*> labels = button->findChildren<QLabel*>();
            if (labels.isEmpty())
                texts << button->text();
            for (QLabel* label : labels)
                texts << label->text();
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(RefreshPaneSheetTest, ALongNameWrapsWithinTheFixedWidth)
{
    // 401 characters with a single space, so there is one word break and each half is far wider
    // than the sheet.
    RefreshPaneSheet& s = makeSheet(paneNamed(QString(200, u'n') + QStringLiteral(" ") + QString(200, u'm')));
    auto* line = s.findChild<QLabel*>(QStringLiteral("refresh-pane-subtitle"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->wordWrap());
    // Equal minimum and maximum are what fix the width; a long name may only make the sheet
    // taller.
    EXPECT_EQ(s.minimumWidth(), 320);
    EXPECT_EQ(s.maximumWidth(), 320);
    for (const char* id : {"refresh-pane-quick", "refresh-pane-settings", "refresh-pane-cancel"}) {
        auto* button = s.findChild<QPushButton*>(QString::fromLatin1(id));
        ASSERT_TRUE(button) << id;
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(RefreshPaneSheetTest, APaneThatIsGoneIsNotReported)
{
    std::shared_ptr<Pane> pane = paneNamed(QStringLiteral("api"));
    RefreshPaneSheet& s = makeSheet(pane);
    // Drops the test's only reference while the sheet is open. The test passes only if the sheet
    // does not keep the pane alive, because a strong reference would still lead to a report.
    pane.reset();
    QSignalSpy finished(&s, &QDialog::finished);
    s.quickButton()->click();
    EXPECT_TRUE(calls.isEmpty());
    // The sheet still closes exactly once, although there was nothing to report.
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
} // namespace zenquil
