/*
 * Tests the settings window's view: its sidebar, the page shown beside it, requests for a page
 * sent through AppEvents, and the update badge. The fixture puts the view in a window that stays
 * hidden unless a test shows it, and gives just the Profiles section a page factory. Selecting a
 * section replaces the current page, and the old one is deleted later, so tests flush deferred
 * deletes before they check that it is gone. Updates come from FakeUpdates, whose coordinator the
 * view is built with.
 */
#include "Models/AppSettings.h"
#include "Platform/AppEvents.h"
#include "SettingsTestDoubles.h"
#include "Views/Settings/SettingsSidebarRow.h"
#include "Views/Settings/SettingsView.h"
#include "Workspace/AppState.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::FakeUpdates;
using testing::ScopedTestHome;

// A page with state of its own: a text field the user types into.
QWidget* fieldPage(const SettingsPageContext&)
{
    // Made without a parent, so the caller has to take it over. The named field lets a test tell a
    // rebuilt page from one that was kept.
    auto* page = new QWidget;
    auto* field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("page-field"));
    return page;
}

// Shared setup plus helpers that sum up the sidebar as lists of object names. A list shows at once
// when two rows are selected or badged, which a check of a single row would miss.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsPages pages;
        pages.factories.insert(SettingsSection::Profiles, fieldPage);
        // Hosted in a window that is never shown: requests must not show it.
        window = std::make_unique<QWidget>();
        // The window is the parent and deletes the view, which is why view is a plain pointer.
        view = new SettingsView(appState, appSettings, *updates.coordinator, std::move(pages), window.get());
    }

    // Runs pending deleteLater calls by hand. No event loop runs in most of these tests, so
    // without this a replaced page would still be alive and be found by name.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Goes through the shared event object as other parts of the application would, rather than
    // calling the view, and then clears away the page that was replaced.
    void request(const QVariantMap& userInfo)
    {
        emit AppEvents::shared().showSettingsSection(userInfo);
        flushDeletes();
    }

    // Follows child order, so the result also checks the order of the rows.
    QStringList rowNames() const
    {
        QStringList names;
        for (SettingsSidebarRow* row : view->findChildren<SettingsSidebarRow*>())
            names << row->objectName();
        return names;
    }

    QStringList selectedRows() const
    {
        QStringList names;
        for (SettingsSidebarRow* row : view->findChildren<SettingsSidebarRow*>()) {
            if (row->isChecked())
                names << row->objectName();
        }
        return names;
    }

    QStringList badgedRows() const
    {
        QStringList names;
        for (SettingsSidebarRow* row : view->findChildren<SettingsSidebarRow*>()) {
            if (row->showBadge())
                names << row->objectName();
        }
        return names;
    }

    // The order of members matters: the window, and the view with it, is destroyed before the
    // updates, settings and app state that the view refers to, and the test home goes last.
    ScopedTestHome home;
    AppState appState;
    AppSettings appSettings;
    FakeUpdates updates;
    std::unique_ptr<QWidget> window;
    SettingsView* view = nullptr;
};

// Raw values are matched exactly. Case names, titles, other letter case and a leading blank are
// all refused, and so is "harnesses", which is the title of the section in small letters and not
// its raw value.
TEST(SettingsSectionTest, RawValuesRoundTripAndNothingElseIsASection)
{
    for (SettingsSection section : allSettingsSections())
        EXPECT_EQ(settingsSectionFromRawValue(settingsSectionRawValue(section)), section);
    for (const char* raw : {"statusLine", "Status Line", "About", "PANES", "", " about", "harnesses"})
        EXPECT_EQ(settingsSectionFromRawValue(QString::fromLatin1(raw)), std::nullopt) << raw;
}

// Names and titles are checked apart because they can differ: the row named
// "settings-sidebar-tools" is titled "Harnesses".
TEST_F(SettingsViewTest, TheSidebarListsEveryPageInOrderWithPanesSelectedFirst)
{
    EXPECT_EQ(rowNames(), QStringList({"settings-sidebar-panes", "settings-sidebar-profiles", "settings-sidebar-tools",
                                       "settings-sidebar-shortcuts", "settings-sidebar-status-line",
                                       "settings-sidebar-notifications", "settings-sidebar-debug",
                                       "settings-sidebar-about"}));
    QStringList titles;
    for (SettingsSidebarRow* row : view->findChildren<SettingsSidebarRow*>())
        titles << row->accessibleName();
    EXPECT_EQ(titles, QStringList({"Panes", "Profiles", "Harnesses", "Shortcuts", "Status Line", "Notifications",
                                   "Debug", "About"}));
    EXPECT_EQ(selectedRows(), QStringList({"settings-sidebar-panes"}));
    EXPECT_EQ(view->selection(), SettingsSection::Panes);
    ASSERT_NE(view->currentPage(), nullptr);
    EXPECT_EQ(view->currentPage()->objectName(), "settings-page-panes");
    EXPECT_NE(view->findChild<QWidget*>("settings-sidebar-container"), nullptr);
}

// The window has to be shown and exposed first, since sizes are not settled before the layout has
// run.
TEST_F(SettingsViewTest, AllRowsFitTheSidebarAtTheWindowSize)
{
    window->resize(900, 552);
    view->resize(900, 552);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* scroll = view->findChild<QScrollArea*>("settings-sidebar-scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->width(), 200);
    // The container is 24 pixels wider than the scroll area, which leaves room around the rows.
    EXPECT_EQ(view->findChild<QWidget*>("settings-sidebar-container")->width(), 224);
    // A maximum of 0 means there is nothing to scroll, so all rows fit into the height.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->sidebarRow(SettingsSection::About)->height(), 44);
}

// Selection, checked row and page must change together on a click.
TEST_F(SettingsViewTest, ClickingARowShowsItsPageAndMovesTheSelection)
{
    QTest::mouseClick(view->sidebarRow(SettingsSection::StatusLine), Qt::LeftButton);
    // Needed for the check below that the Panes page can no longer be found.
    flushDeletes();
    EXPECT_EQ(view->selection(), SettingsSection::StatusLine);
    EXPECT_EQ(selectedRows(), QStringList({"settings-sidebar-status-line"}));
    EXPECT_NE(view->findChild<QWidget*>("settings-page-status-line"), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>("settings-page-panes"), nullptr);

    // Clicking the selected row again keeps it selected and the page as it is.
    QWidget* page = view->currentPage();
    // A checkable button would normally switch off on a second click; the selected row must stay
    // on.
    QTest::mouseClick(view->sidebarRow(SettingsSection::StatusLine), Qt::LeftButton);
    EXPECT_TRUE(view->sidebarRow(SettingsSection::StatusLine)->isChecked());
    EXPECT_EQ(view->currentPage(), page);
}

// Sends requests of many shapes and checks selection, row and page after each one, and also that
// the hidden window stays hidden.
TEST_F(SettingsViewTest, PageRequestsSelectOnlyWellFormedSectionsAndNeverShowTheWindow)
{
    const QString key = QString::fromLatin1(AppEvents::kSectionKey);
    struct Case {
        const char* name;
        QVariantMap userInfo;
        SettingsSection expected;
    };
    // The cases run in order on one view. The first selects the Status Line page and the refused
    // ones must leave it selected, until the last moves on to About. A number and a byte array can
    // both be converted to text by QVariant, so the value's type has to be checked before it is
    // read.
    const Case cases[] = {
        {"raw value", {{key, QStringLiteral("status-line")}}, SettingsSection::StatusLine},
        {"case name", {{key, QStringLiteral("statusLine")}}, SettingsSection::StatusLine},
        {"title", {{key, QStringLiteral("Status Line")}}, SettingsSection::StatusLine},
        {"capitalised", {{key, QStringLiteral("About")}}, SettingsSection::StatusLine},
        {"no userInfo", {}, SettingsSection::StatusLine},
        {"other key", {{QStringLiteral("page"), QStringLiteral("about")}}, SettingsSection::StatusLine},
        {"not text", {{key, 7}}, SettingsSection::StatusLine},
        {"text as bytes", {{key, QByteArray("about")}}, SettingsSection::StatusLine},
        {"switch in place", {{key, QStringLiteral("about")}}, SettingsSection::About},
    };
    for (const Case& c : cases) {
        request(c.userInfo);
        EXPECT_EQ(view->selection(), c.expected) << c.name;
        // Comparing the whole list also proves that the previous row was switched off.
        EXPECT_EQ(selectedRows(), QStringList({"settings-sidebar-" + settingsSectionRawValue(c.expected)})) << c.name;
        ASSERT_NE(view->currentPage(), nullptr);
        EXPECT_EQ(view->currentPage()->objectName(), SettingsView::pageObjectName(c.expected)) << c.name;
        EXPECT_FALSE(window->isVisible()) << c.name;
    }

    // A request for the page already shown keeps the very same page.
    QPointer<QWidget> page = view->currentPage();
    request({{key, QStringLiteral("about")}});
    EXPECT_EQ(view->currentPage(), page.data());
    // The QPointer would be null if the page had been deleted and rebuilt, even if the new one
    // happened to get the same address.
    EXPECT_FALSE(page.isNull());
}

// Leaving a page throws away what was typed into it, and coming back builds a new one through the
// factory.
TEST_F(SettingsViewTest, APageStartsAfreshEachTimeItIsSelected)
{
    view->select(SettingsSection::Profiles);
    // Watches the page so that its deletion can be seen after the switch.
    QPointer<QWidget> first = view->currentPage();
    auto* field = first->findChild<QLineEdit*>("page-field");
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("half typed"));

    view->select(SettingsSection::Tools);
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    // Pages not built yet are empty, under their name.
    EXPECT_EQ(view->currentPage()->objectName(), "settings-page-tools");
    EXPECT_TRUE(view->currentPage()->children().isEmpty());

    view->select(SettingsSection::Profiles);
    ASSERT_NE(view->currentPage()->findChild<QLineEdit*>("page-field"), nullptr);
    EXPECT_EQ(view->currentPage()->findChild<QLineEdit*>("page-field")->text(), QString());
    // A single match in the whole view shows that no earlier page is still kept somewhere in it.
    EXPECT_EQ(view->findChildren<QLineEdit*>("page-field").size(), 1);
}

// Follows the badge through a found update, a change of page, a withdrawn update and a stopped
// coordinator.
TEST_F(SettingsViewTest, OnlyTheAboutRowShowsTheBadgeAndOnlyWhileAnUpdateIsAvailable)
{
    EXPECT_TRUE(badgedRows().isEmpty());
    updates.startOn("sourceMain");
    // The detector exists only after startOn; without this check the calls below could go through
    // a null pointer.
    ASSERT_FALSE(updates.detector.isNull());

    UpdateDetectorState found;
    found.updateAvailable = true;
    found.latestVersion = QStringLiteral("abcdef0123");
    updates.detector->send(found);
    EXPECT_EQ(badgedRows(), QStringList({"settings-sidebar-about"}));
    // One badge in the whole view, and the next line shows that it sits inside the About row.
    EXPECT_EQ(view->findChildren<QWidget*>("settings-sidebar-about-badge").size(), 1);
    EXPECT_NE(view->sidebarRow(SettingsSection::About)->findChild<QWidget*>("settings-sidebar-about-badge"), nullptr);

    // Selecting another page or the About page itself does not move the badge.
    view->select(SettingsSection::About);
    EXPECT_EQ(badgedRows(), QStringList({"settings-sidebar-about"}));

    // A default state says that no update is available, which must remove the badge widget itself
    // and not just the row's flag.
    updates.detector->send(UpdateDetectorState{});
    EXPECT_TRUE(badgedRows().isEmpty());
    EXPECT_EQ(view->findChild<QWidget*>("settings-sidebar-about-badge"), nullptr);
    // The badge is switched on again so that stopping has something to clear; the fake detector
    // reports an empty state when it is stopped.
    updates.detector->send(found);
    updates.coordinator->stop();
    EXPECT_TRUE(badgedRows().isEmpty());
}

} // namespace
} // namespace zenquil
