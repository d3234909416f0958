/*
 * Clicks through the harness picker popover and compares what it shows with the set it writes
 * back. The fixture owns the set and the presented flag; the popover reaches both through
 * bindings, so a click on a check box ends up in `selected`, where a test can read it next to the
 * state of the boxes. The common thread is that the last chosen tool can't be switched off,
 * checked first on the widgets and finally on the static function `toggled` alone. Fixture tests
 * call `open` first, because the popover doesn't exist before that.
 */
#include "Views/Settings/StatusLine/CustomStatusLineHarnessPickerPopover.h"

#include "Models/StatusLineConfig.h"
#include "StatusLineSheetTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using test::requireChild;

// On the box itself: a check box takes clicks only on its indicator and its title.
void clickToggle(QCheckBox* toggle)
{
    // Without a position, QTest clicks the centre of the widget, which misses both the indicator
    // and a short title once the box is stretched wide.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
}

// Walks the enum instead of the set, so the text doesn't depend on how the set was filled:
// removing Codex from the full set gives "claude,cursor,opencode".
QString setText(const HarnessSet& set)
{
    QStringList names;
    for (Harness h : allCasesOf<Harness>()) {
        if (set.contains(h))
            names << harnessRawValue(h);
    }
    return names.join(u',');
}

class HarnessPickerTest : public ::testing::Test {
protected:
    void open(const HarnessSet& initial)
    {
        selected = initial;
        writes = 0;
        presented = true;
        popover = std::make_unique<CustomStatusLineHarnessPickerPopover>(
            ValueBinding<HarnessSet>{[this] { return selected; },
                                     [this](const HarnessSet& s) {
                                         selected = s;
                                         // Counts setter calls, so a write that leaves the set
                                         // unchanged still shows up.
                                         ++writes;
                                     }},
            ValueBinding<bool>::onVariable(presented));
        popover->popUp(nullptr);
    }
    QCheckBox* toggle(Harness h)
    {
        return requireChild<QCheckBox>(*popover, QStringLiteral("custom-statusline-harness-") + harnessRawValue(h));
    }
    // "<raw>:<on|off>:<enabled|disabled>" for the four toggles, in order.
    QString toggles()
    {
        QStringList out;
        for (Harness h : allHarnesses()) {
            QCheckBox* t = toggle(h);
            out << harnessRawValue(h) + QLatin1String(t->isChecked() ? ":on" : ":off")
                    + QLatin1String(t->isEnabled() ? ":enabled" : ":disabled");
        }
        return out.join(u' ');
    }

    std::unique_ptr<CustomStatusLineHarnessPickerPopover> popover;
    HarnessSet selected;
    int writes = 0;
    bool presented = false;
};

TEST_F(HarnessPickerTest, ShowsFourTogglesAndLocksTheLastChosenOne)
{
    const struct {
        HarnessSet initial;
        QString expected;
    } cases[] = {
        {{Harness::Claude},
         QStringLiteral("claude:on:disabled codex:off:enabled cursor:off:enabled opencode:off:enabled")},
        {{Harness::Codex, Harness::OpenCode},
         QStringLiteral("claude:off:enabled codex:on:enabled cursor:off:enabled opencode:on:enabled")},
        {StatusLineConfig::allHarnesses(),
         QStringLiteral("claude:on:enabled codex:on:enabled cursor:on:enabled opencode:on:enabled")},
        {{}, QStringLiteral("claude:off:enabled codex:off:enabled cursor:off:enabled opencode:off:enabled")},
        // A lone shell is no toggle's tool: nothing to lock.
        {{Harness::Shell}, QStringLiteral("claude:off:enabled codex:off:enabled cursor:off:enabled opencode:off:enabled")},
    };
    // The first case locks Claude because it stands alone; with Codex and OpenCode chosen, either
    // may still go, so both stay enabled.
    for (const auto& c : cases) {
        SCOPED_TRACE(setText(c.initial).toStdString());
        open(c.initial);
        EXPECT_EQ(toggles().toStdString(), c.expected.toStdString());
    }
    EXPECT_EQ(toggle(Harness::Claude)->text(), QStringLiteral("Claude Code"));
    EXPECT_EQ(toggle(Harness::OpenCode)->text(), QStringLiteral("OpenCode"));
    // Looked up with findChild because here the missing widget is the expected result.
    EXPECT_EQ(popover->findChild<QCheckBox*>(QStringLiteral("custom-statusline-harness-shell")), nullptr);
}

TEST_F(HarnessPickerTest, EveryToggleAppliesAtOnceUntilOneIsLeft)
{
    open(StatusLineConfig::allHarnesses());
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::OpenCode}) {
        const int before = writes;
        clickToggle(toggle(h));
        // One click must give exactly one write while the popover is still open, so nothing is
        // held back for the Done button.
        EXPECT_EQ(writes, before + 1) << "written before Done";
        EXPECT_FALSE(selected.contains(h));
    }
    EXPECT_EQ(setText(selected).toStdString(), std::string("cursor"));
    EXPECT_FALSE(toggle(Harness::Cursor)->isEnabled());
    // The rule holds even when the locked toggle is asked directly.
    clickToggle(toggle(Harness::Cursor));
    // Emits the signal itself, which gets past the disabled state that swallows the mouse click
    // above; the handler must refuse the removal and leave the box checked.
    QMetaObject::invokeMethod(toggle(Harness::Cursor), "clicked", Q_ARG(bool, false));
    EXPECT_EQ(setText(selected).toStdString(), std::string("cursor"));
    EXPECT_TRUE(toggle(Harness::Cursor)->isChecked());

    // A second tool lifts the lock, since Cursor is no longer the last one.
    clickToggle(toggle(Harness::Claude));
    EXPECT_EQ(setText(selected).toStdString(), std::string("claude,cursor"));
    EXPECT_TRUE(toggle(Harness::Cursor)->isEnabled());
}

TEST_F(HarnessPickerTest, AnEmptySetGetsItsFirstTool)
{
    open({});
    clickToggle(toggle(Harness::Cursor));
    EXPECT_EQ(setText(selected).toStdString(), std::string("cursor"));
    // The first tool chosen is also the last one left, so it locks at once.
    EXPECT_FALSE(toggle(Harness::Cursor)->isEnabled());
}

TEST_F(HarnessPickerTest, DoneClosesAndKeepsTheChanges)
{
    open(StatusLineConfig::allHarnesses());
    clickToggle(toggle(Harness::Codex));
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(presented);
    QTest::mouseClick(requireChild<QPushButton>(*popover, QStringLiteral("custom-statusline-harness-done-button")),
                      Qt::LeftButton);
    EXPECT_FALSE(presented);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(setText(selected).toStdString(), std::string("claude,cursor,opencode"));
}

// Switching off the sole member returns the set as it was, {Codex}, whereas {Codex, Claude}
// shrinks to {Claude}. An empty set stays empty when a tool is switched off: the rule never adds a
// tool to fill it.
TEST(CustomStatusLineHarnessPickerPopover, ToggleRuleNeverEmptiesTheSet)
{
    using P = CustomStatusLineHarnessPickerPopover;
    const HarnessSet one{Harness::Codex};
    const HarnessSet two{Harness::Codex, Harness::Claude};
    EXPECT_EQ(P::toggled(one, Harness::Codex, false), one);
    EXPECT_EQ(P::toggled(two, Harness::Codex, false), HarnessSet{Harness::Claude});
    EXPECT_EQ(P::toggled(one, Harness::Cursor, true), (HarnessSet{Harness::Codex, Harness::Cursor}));
    EXPECT_EQ(P::toggled({}, Harness::Cursor, false), HarnessSet{});
}

} // namespace
} // namespace zenquil
