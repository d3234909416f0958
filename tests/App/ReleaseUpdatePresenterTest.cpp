/*
 * Drives a presenter through a feed driver and checks the message box that comes out. Each test
 * attaches a ReleaseUpdatePresenter to a ReleaseFeedUserDriver, calls one of the driver's present
 * methods and reads the box back through currentMessage(). The folder callback given to the
 * constructor does nothing or records its argument, so no file manager starts.
 */
#include "App/ReleaseUpdatePresenter.h"

#include "Services/Updates/ReleaseFeedItem.h"
#include "Services/Updates/ReleaseFeedUserDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace zenquil {
namespace {

// Only the version is filled in, since it is the one part of the item that the expected texts
// show.
ReleaseFeedItem item(const QString& version)
{
    ReleaseFeedItem result;
    result.version = version;
    return result;
}

TEST(ReleaseUpdatePresenterTest, EachReportShowsItsMessage)
{
    struct Case {
        const char* name;
        std::function<void(ReleaseFeedUserDriver&)> report;
        QString text;
        QString informative;
    };
    // The two downloaded rows differ in the file name alone: z.tar gives a plain "Install it from"
    // line, while the .deb path is put into an apt-get command.
    const QList<Case> cases = {
        {"downloaded",
         [](ReleaseFeedUserDriver& d) { d.presentDownloadedUpdate(item(QStringLiteral("1.2.0")), QStringLiteral("/c/u/z.tar")); },
         QStringLiteral("Zenquil 1.2.0 has been downloaded and verified."),
         QStringLiteral("Install it from /c/u/z.tar when you are ready.")},
        {"downloaded package",
         [](ReleaseFeedUserDriver& d) {
             d.presentDownloadedUpdate(item(QStringLiteral("1.2.0")), QStringLiteral("/c/u/zenquil_1.2.0_amd64.deb"));
         },
         QStringLiteral("Zenquil 1.2.0 has been downloaded and verified."),
         QStringLiteral("Install it with \u201Csudo apt-get install /c/u/zenquil_1.2.0_amd64.deb\u201D when you are ready.")},
        {"none", [](ReleaseFeedUserDriver& d) { d.presentNoUpdate(); }, QStringLiteral("You're up to date."),
         QStringLiteral("This is the newest version of Zenquil.")},
        // Outside text stays text.
        {"failed", [](ReleaseFeedUserDriver& d) { d.presentUpdateError(QStringLiteral("<b>bad</b> signature")); },
         QStringLiteral("The update could not be completed."), QStringLiteral("<b>bad</b> signature")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver and presenter for each row, so a box left by an earlier row cannot satisfy
        // the checks.
        ReleaseFeedUserDriver driver;
        ReleaseUpdatePresenter presenter([](const QString&) {});
        presenter.attach(&driver);
        c.report(driver);
        QMessageBox* box = presenter.currentMessage();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->informativeText(), c.informative);
        // With Qt's automatic format the <b> of the "failed" row could be rendered as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->isVisible());
    }
}

TEST(ReleaseUpdatePresenterTest, ShowInFolderOpensTheVerifiedFilesFolder)
{
    QStringList opened;
    ReleaseFeedUserDriver driver;
    ReleaseUpdatePresenter presenter([&opened](const QString& folder) { opened << folder; });
    presenter.attach(&driver);
    driver.presentDownloadedUpdate(item(QStringLiteral("2.0")), QStringLiteral("/home/u/.cache/zenquil/updates/z.tar"));

    // Found by object name, so the button's label can change without breaking the test.
    auto* show = presenter.currentMessage()->findChild<QPushButton*>(QStringLiteral("release-update-show-folder"));
    ASSERT_TRUE(show);
    show->click();
    // The callback gets the containing folder, not the file: ".../updates/z.tar" gives
    // ".../updates". Comparing the whole list also catches a second call.
    EXPECT_EQ(opened, QStringList{QStringLiteral("/home/u/.cache/zenquil/updates")});
}

TEST(ReleaseUpdatePresenterTest, OnlyTheAttachedDriverIsPresentedAndOneMessageAtATime)
{
    ReleaseFeedUserDriver first;
    ReleaseFeedUserDriver second;
    ReleaseUpdatePresenter presenter([](const QString&) {});
    presenter.attach(&first);
    first.presentNoUpdate();
    QMessageBox* earlier = presenter.currentMessage();
    first.presentUpdateError(QStringLiteral("offline"));
    // Only the pointer values are compared; the earlier box may be gone by now and must not be
    // dereferenced.
    EXPECT_NE(presenter.currentMessage(), earlier);
    EXPECT_EQ(presenter.currentMessage()->informativeText(), QStringLiteral("offline"));

    // Attaching another driver lets go of the first, so its "no update" report leaves the
    // "offline" box in place. Attaching nullptr below does the same to the second.
    presenter.attach(&second);
    first.presentNoUpdate();
    EXPECT_EQ(presenter.currentMessage()->informativeText(), QStringLiteral("offline"));
    presenter.attach(nullptr);
    second.presentNoUpdate();
    EXPECT_EQ(presenter.currentMessage()->informativeText(), QStringLiteral("offline"));
}

} // namespace
} // namespace zenquil
