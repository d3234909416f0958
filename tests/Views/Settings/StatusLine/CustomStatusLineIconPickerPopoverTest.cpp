/*
 * Exercises the icon picker popover as its caller sees it: text goes into the search field, the
 * list and the widgets below it change, and a choice comes back through two bindings. The fixture
 * owns the symbol and the presented flag and logs writes to both in one list, which lets the tests
 * check their order as well as their values. One popover serves a whole test and is opened again
 * through `open`, so state left over from an earlier search or opening would show. The last test
 * builds a single option row without any popover.
 */
#include "Views/Settings/StatusLine/CustomStatusLineIconPickerPopover.h"

#include "Views/Settings/StatusLine/CustomStatusLineIconOptionRow.h"
#include "StatusLineSheetTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using test::requireChild;

// A caller that owns the symbol and the presented flag and logs every write, in order.
class IconPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        anchor = std::make_unique<QWidget>();
        anchor->resize(200, 30);
        anchor->show();
        popover = std::make_unique<CustomStatusLineIconPickerPopover>(
            ValueBinding<QString>{[this] { return symbol; },
                                  [this](const QString& s) {
                                      symbol = s;
                                      // Both setters append to the same list, so "symbol=globe"
                                      // followed by "presented=false" can be told from the reverse
                                      // order.
                                      writes << QStringLiteral("symbol=") + s;
                                  }},
            ValueBinding<bool>{[this] { return presented; },
                               [this](bool on) {
                                   presented = on;
                                   writes << (on ? QStringLiteral("presented=true") : QStringLiteral("presented=false"));
                               }});
    }

    void open()
    {
        // Sets the variable directly instead of going through the binding, so opening leaves no
        // entry of its own in the log.
        presented = true;
        popover->popUp(anchor.get());
    }

    QLineEdit* searchField() { return requireChild<QLineEdit>(*popover, QStringLiteral("custom-statusline-icon-search-field")); }
    QWidget* list() { return requireChild<QWidget>(*popover, QStringLiteral("custom-statusline-icon-list")); }

    // The list as shown, top to bottom: "# <header>" for a group header, the symbol for a row.
    QStringList listed()
    {
        // Goes through the direct children in the order they were added. Rows are recognised by
        // type and headers by object name; other children, such as a layout, are skipped.
        QStringList out;
        for (QObject* child : list()->children()) {
            if (auto* row = qobject_cast<CustomStatusLineIconOptionRow*>(child))
                out << row->option().symbol;
            else if (child->objectName() == u"custom-statusline-icon-category-header")
                out << QStringLiteral("# ") + static_cast<QLabel*>(child)->text();
        }
        return out;
    }
    QStringList headers()
    {
        QStringList out;
        for (const QString& entry : listed()) {
            // Drops the two characters of the marker, so "# Time" becomes "Time". The number of
            // rows is then the size of `listed()` minus the size of this list.
            if (entry.startsWith(u"# "))
                out << entry.mid(2);
        }
        return out;
    }
    // A widget that doesn't exist counts as not shown, so the popover may either hide an unused
    // part or not create it. isVisible() is also false when a parent is hidden, so the answer
    // means something only while the popover is open.
    bool shown(const char* objectName)
    {
        auto* w = popover->findChild<QWidget*>(QString::fromLatin1(objectName));
        return w && w->isVisible();
    }

    std::unique_ptr<QWidget> anchor;
    std::unique_ptr<CustomStatusLineIconPickerPopover> popover;
    // A curated symbol that the choosing tests never pick, so an unwanted or missing write is
    // noticeable.
    QString symbol = QStringLiteral("terminal");
    bool presented = false;
    QStringList writes;
};

TEST_F(IconPickerTest, SearchListsMatchesByGroupAndSaysWhatLiesBelow)
{
    const QStringList allCategories{QStringLiteral("Development"), QStringLiteral("Repository"), QStringLiteral("Status"),
                                    QStringLiteral("Time"),        QStringLiteral("Cost"),       QStringLiteral("Data"),
                                    QStringLiteral("Network"),     QStringLiteral("People"),     QStringLiteral("Alert")};
    struct Case {
        QString search;
        // Empty with rowCount -1: check headers and the row count only.
        QStringList list;
        int rowCount;
        QStringList headers;
        QString exactName; // empty: no exact-symbol button
        bool emptyState;
        QString validation; // empty: none
    };
    // The cases run one after another in the same open popover, so each search must also clear
    // away what the previous one showed. After "circle" has brought up rows and the button, "zzz"
    // has to remove both and show the two messages instead.
    const QList<Case> cases{
        {QString(), {}, 52, allCategories, {}, false, {}},
        {QStringLiteral("  \t "), {}, 52, allCategories, {}, false, {}},
        // Keyword matches, grouped in category order.
        {QStringLiteral("git"),
         {QStringLiteral("# Repository"), QStringLiteral("folder.badge.gearshape"), QStringLiteral("arrow.branch"),
          QStringLiteral("arrow.triangle.merge"), QStringLiteral("arrow.triangle.pull"), QStringLiteral("# Data"),
          QStringLiteral("plus.square"), QStringLiteral("minus.square")},
         6, {QStringLiteral("Repository"), QStringLiteral("Data")}, {}, false, {}},
        {QStringLiteral("GLOBE"), {QStringLiteral("# Network"), QStringLiteral("globe")}, 1, {QStringLiteral("Network")},
         {}, false, {}},
        // A curated symbol is offered by its row only.
        {QStringLiteral("terminal"), {QStringLiteral("# Development"), QStringLiteral("terminal")}, 1,
         {QStringLiteral("Development")}, {}, false, {}},
        // Names the display name only: the symbol check is case-sensitive, so no button.
        {QStringLiteral("Terminal"), {QStringLiteral("# Development"), QStringLiteral("terminal")}, 1,
         {QStringLiteral("Development")}, {}, false, {}},
        // An available icon no curated option mentions.
        {QStringLiteral("dial.high"), {}, 0, {}, QStringLiteral("dial.high"), false, {}},
        {QStringLiteral("  dial.high \n"), {}, 0, {}, QStringLiteral("dial.high"), false, {}},
        // Available, uncurated, and also inside curated texts: rows and the button.
        {QStringLiteral("circle"), {}, -1, {QStringLiteral("Status"), QStringLiteral("Time"), QStringLiteral("Cost"),
                                            QStringLiteral("Data"), QStringLiteral("People")},
         QStringLiteral("circle"), false, {}},
        {QStringLiteral("zzz"), {}, 0, {}, {}, true, QStringLiteral("\u201Czzz\u201D is not an available icon.")},
        // The validation quotes the text as typed.
        {QStringLiteral(" zzz "), {}, 0, {}, {}, true, QStringLiteral("\u201C zzz \u201D is not an available icon.")},
        // Curated matches but no such icon: nothing below the list.
        {QStringLiteral("pull request"), {QStringLiteral("# Repository"), QStringLiteral("arrow.triangle.merge"),
                                          QStringLiteral("arrow.triangle.pull")},
         2, {QStringLiteral("Repository")}, {}, false, {}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        searchField()->setText(c.search);
        EXPECT_EQ(popover->searchText(), c.search);
        const QStringList shownList = listed();
        // An empty expected list is not compared here. For "zzz", the row count of 0 and the empty
        // headers below prove that nothing is listed; for a blank search, the count of 52 and the
        // nine headers stand in for the full list.
        if (!c.list.isEmpty()) {
            EXPECT_EQ(shownList.join(u','), c.list.join(u','));
        }
        if (c.rowCount >= 0) {
            // For "git", eight entries minus two headers leave six rows.
            EXPECT_EQ(shownList.size() - headers().size(), c.rowCount);
        }
        EXPECT_EQ(headers().join(u','), c.headers.join(u','));

        // The divider belongs to the exact-symbol button: the two appear and vanish together.
        EXPECT_EQ(shown("custom-statusline-use-exact-symbol-button"), !c.exactName.isEmpty());
        EXPECT_EQ(shown("custom-statusline-icon-divider"), !c.exactName.isEmpty());
        if (!c.exactName.isEmpty()) {
            auto* button = requireChild<QPushButton>(*popover, QStringLiteral("custom-statusline-use-exact-symbol-button"));
            // The button carries the trimmed name, so "  dial.high \n" is offered as dial.high,
            // while the validation message further down keeps the blanks that were typed.
            EXPECT_EQ(button->text(), QStringLiteral("Use exact symbol name \u201C") + c.exactName + u'\u201D');
            EXPECT_EQ(button->accessibleDescription(), c.exactName);
            EXPECT_FALSE(button->icon().isNull());
        }
        // No rows alone isn't enough for this message: "dial.high" lists nothing either, but its
        // button is a usable result, so the message stays hidden.
        EXPECT_EQ(shown("custom-statusline-icon-empty-state"), c.emptyState);
        if (c.emptyState) {
            EXPECT_EQ(requireChild<QLabel>(*popover, QStringLiteral("custom-statusline-icon-empty-state"))->text(),
                      QStringLiteral("No curated icon matches this search."));
        }
        EXPECT_EQ(shown("custom-statusline-icon-validation"), !c.validation.isEmpty());
        if (!c.validation.isEmpty()) {
            EXPECT_EQ(requireChild<QLabel>(*popover, QStringLiteral("custom-statusline-icon-validation"))->text(),
                      c.validation);
        }
    }
    EXPECT_TRUE(writes.isEmpty()) << "searching chooses nothing";
}

TEST_F(IconPickerTest, EveryKeystrokeFiltersTheList)
{
    open();
    // Sends real key events, where the table test above replaces the whole text at once. "glo"
    // still matches globe; the added "x" makes "glox", which matches nothing and brings up the
    // validation.
    QTest::keyClicks(searchField(), QStringLiteral("glo"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("# Network"), QStringLiteral("globe")}));
    QTest::keyClicks(searchField(), QStringLiteral("x"));
    EXPECT_TRUE(headers().isEmpty());
    EXPECT_TRUE(shown("custom-statusline-icon-validation"));
}

TEST_F(IconPickerTest, ChoosingWritesTheSymbolThenCloses)
{
    struct Case {
        const char* name;
        QString search;
        const char* button;
        QString stored;
    };
    const QList<Case> cases{
        {"curated row", QStringLiteral("globe"), "custom-statusline-icon-option-globe", QStringLiteral("globe")},
        {"exact name", QStringLiteral("dial.high"), "custom-statusline-use-exact-symbol-button",
         QStringLiteral("dial.high")},
        {"exact name with blanks", QStringLiteral("  arrow.down.doc\t"), "custom-statusline-use-exact-symbol-button",
         QStringLiteral("arrow.down.doc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its two entries in the log and closed the popover, so each case
        // starts with an empty log and a new opening. Clearing before opening means a write made
        // by the opening itself would fail the comparison below.
        writes.clear();
        open();
        searchField()->setText(c.search);
        auto* button = requireChild<QPushButton>(*popover, QString::fromLatin1(c.button));
        // Ends the test here when the button is missing, before the click would use a null
        // pointer.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Compares the whole log: the symbol is written once, without surrounding blanks, and
        // before the popover reports itself closed. A second write or a swapped order fails.
        EXPECT_EQ(writes, (QStringList{QStringLiteral("symbol=") + c.stored, QStringLiteral("presented=false")}));
        EXPECT_FALSE(popover->isVisible());
    }
}

TEST_F(IconPickerTest, ClosingWithoutAChoiceLeavesTheSymbol)
{
    open();
    searchField()->setText(QStringLiteral("globe"));
    // Closing from outside must still reach the caller's flag. That is the single write expected,
    // even though the search had narrowed the list to one candidate.
    popover->hide();
    EXPECT_EQ(writes, QStringList{QStringLiteral("presented=false")});
    EXPECT_EQ(symbol, QStringLiteral("terminal"));
}

TEST_F(IconPickerTest, ReopeningStartsFromAnEmptySearch)
{
    open();
    searchField()->setText(QStringLiteral("git"));
    popover->hide();
    open();
    // The field and the popover's own search text are checked separately, since one could be reset
    // without the other. The 52 rows show that the list was rebuilt too; a leftover "git" would
    // give six.
    EXPECT_EQ(searchField()->text(), QString());
    EXPECT_EQ(popover->searchText(), QString());
    EXPECT_EQ(listed().size() - headers().size(), 52);
    EXPECT_FALSE(shown("custom-statusline-icon-validation"));
}

TEST_F(IconPickerTest, OnlyTheCurrentCuratedSymbolIsChecked)
{
    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("globe"), {QStringLiteral("globe")}},
        {QStringLiteral("dial.high"), {}}, // uncurated: no row shows it
    };
    for (const auto& [current, checked] : cases) {
        SCOPED_TRACE(current.toStdString());
        // Changed while the popover is closed, so the check mark is right only if opening reads
        // the binding again.
        symbol = current;
        open();
        QStringList withCheckmark;
        for (auto* row : list()->findChildren<CustomStatusLineIconOptionRow*>()) {
            // The check mark label must exist in a selected row and be absent from the others, not
            // merely hidden, because findChild also finds hidden widgets.
            EXPECT_EQ(row->isSelected(),
                      row->findChild<QLabel*>(QStringLiteral("custom-statusline-icon-option-checkmark")) != nullptr);
            if (row->isSelected())
                withCheckmark << row->option().symbol;
        }
        // Comparing the full list of marked rows catches a second mark as well as a missing one;
        // for "dial.high" it must be empty.
        EXPECT_EQ(withCheckmark.join(u','), checked.join(u','));
        popover->hide();
    }
}

TEST(CustomStatusLineIconOptionRow, ShowsTheOptionAndCallsBackOnClick)
{
    const StatusLineIconOption option{QStringLiteral("clock"), QStringLiteral("Clock"), StatusLineIconCategory::Time,
                                      {QStringLiteral("duration")}};
    int calls = 0;
    CustomStatusLineIconOptionRow row(option, false, [&calls] { ++calls; });
    // Size and show() come first because the click at the end takes its position from the name
    // label, which has no proper geometry until the layout has run.
    row.resize(300, row.sizeHint().height());
    row.show();
    // The object name is built from the symbol, "clock", while the accessible name is the display
    // name, "Clock".
    EXPECT_EQ(row.objectName(), QStringLiteral("custom-statusline-icon-option-clock"));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Clock"));
    EXPECT_EQ(requireChild<QLabel>(row, QStringLiteral("custom-statusline-icon-option-name"))->text(),
              QStringLiteral("Clock"));
    EXPECT_EQ(requireChild<QLabel>(row, QStringLiteral("custom-statusline-icon-option-symbol"))->text(),
              QStringLiteral("clock"));
    EXPECT_FALSE(requireChild<QLabel>(row, QStringLiteral("custom-statusline-icon-option-image"))->pixmap().isNull());
    // A click on the name label counts as a click on the row.
    QLabel* name = row.findChild<QLabel*>(QStringLiteral("custom-statusline-icon-option-name"));
    QTest::mouseClick(&row, Qt::LeftButton, {}, name->geometry().center());
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zenquil
