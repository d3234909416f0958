#include "Views/Panes/ActivityIndicatorView.h"

#include "Views/Panes/ReduceMotion.h"
#include "Views/Panes/StoppedOctagon.h"
#include "Views/Panes/WaitingDot.h"
#include "Views/Panes/WorkingDot.h"
#include "Views/Theme.h"
#include "support/TestDeadline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;

namespace {

class ActivityIndicatorViewTest : public ::testing::Test {
protected:
    void SetUp() override { ReduceMotion::setOverrideForTesting(false); }
    void TearDown() override { ReduceMotion::setOverrideForTesting(std::nullopt); }

    QWidget host;
};

// The colour at the middle of a 7×7 mark drawn on black.
QColor centreColour(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image.pixelColor(widget.width() / 2, widget.height() / 2);
}

TEST_F(ActivityIndicatorViewTest, NamesEachStateForAccessibility)
{
    struct Case {
        PaneActivityState state;
        const char* prefix;
        const char* name;
        const char* identifier;
        const char* label;
        const char* shapeClass; // nullptr: drawn by the indicator itself
    };
    const std::vector<Case> cases = {
        {PaneActivityState::Idle, "pane", "build", "pane-activity-idle-build", "pane idle indicator for build", nullptr},
        {PaneActivityState::Working, "pane", "my pane", "pane-activity-working-my pane",
         "pane working indicator for my pane", "zenquil::WorkingDot"},
        {PaneActivityState::Stopped, "tab", "api", "tab-activity-stopped-api", "tab stopped indicator for api",
         "zenquil::StoppedOctagon"},
        {PaneActivityState::Waiting, "pane", "build", "pane-activity-waiting-build", "pane waiting indicator for build",
         "zenquil::WaitingDot"},
    };
    for (const Case& c : cases) {
        ActivityIndicatorView view(c.state, true, c.prefix, c.name, false, &host);
        EXPECT_EQ(view.objectName(), c.identifier);
        EXPECT_EQ(view.accessibleName(), c.label);
        EXPECT_EQ(view.size(), QSize(7, 7));
        if (c.shapeClass) {
            ASSERT_NE(view.shape(), nullptr) << c.identifier;
            EXPECT_STREQ(view.shape()->metaObject()->className(), c.shapeClass);
            EXPECT_EQ(view.shape()->geometry(), view.rect());
        } else {
            EXPECT_EQ(view.shape(), nullptr) << c.identifier;
        }
    }
}

TEST_F(ActivityIndicatorViewTest, SwitchedOffTakesNoSpaceAndHasNoIdentifier)
{
    auto* row = new QHBoxLayout(&host);
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    auto* indicator = new ActivityIndicatorView(PaneActivityState::Waiting, true, "pane", "build", false, &host);
    auto* label = new QLabel("build", &host);
    row->addWidget(indicator);
    row->addWidget(label);
    row->addStretch();
    host.resize(200, 20);
    host.show();
    QCoreApplication::processEvents();
    const int shiftedBy = label->x();
    EXPECT_EQ(shiftedBy, 7 + 6);

    indicator->configure(PaneActivityState::Waiting, false, "pane", "build", false);
    row->activate();
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_TRUE(indicator->objectName().isEmpty());
    EXPECT_EQ(host.findChild<ActivityIndicatorView*>("pane-activity-waiting-build"), nullptr);
    EXPECT_EQ(label->x(), 0);

    indicator->configure(PaneActivityState::Idle, true, "pane", "build", false);
    row->activate();
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(indicator->objectName(), "pane-activity-idle-build");
    EXPECT_EQ(label->x(), shiftedBy);
}

TEST_F(ActivityIndicatorViewTest, PriorityColoursOnlyTheWaitingDot)
{
    ActivityIndicatorView plain(PaneActivityState::Waiting, true, "pane", "a", false, &host);
    ActivityIndicatorView priority(PaneActivityState::Waiting, true, "pane", "a", true, &host);
    EXPECT_EQ(centreColour(plain).rgb(), Theme::accent().rgb());
    EXPECT_EQ(centreColour(priority).rgb(), Theme::systemOrange().rgb());

    // The flag changes the dot in place; in another state it changes nothing drawn.
    plain.configure(PaneActivityState::Waiting, true, "pane", "a", true);
    EXPECT_EQ(centreColour(plain).rgb(), Theme::systemOrange().rgb());
    ActivityIndicatorView stopped(PaneActivityState::Stopped, true, "pane", "a", false, &host);
    QWidget* octagon = stopped.shape();
    stopped.configure(PaneActivityState::Stopped, true, "pane", "a", true);
    EXPECT_EQ(stopped.shape(), octagon);
}

TEST_F(ActivityIndicatorViewTest, WorkingDotPulsesOnceShownUnlessMotionIsReduced)
{
    struct Case {
        bool reduceMotion;
        bool animates;
    };
    for (const Case c : std::vector<Case>{{false, true}, {true, false}}) {
        ReduceMotion::setOverrideForTesting(c.reduceMotion);
        QWidget window;
        auto* indicator = new ActivityIndicatorView(PaneActivityState::Working, true, "pane", "a", false, &window);
        auto* dot = qobject_cast<WorkingDot*>(indicator->shape());
        ASSERT_NE(dot, nullptr);
        EXPECT_FALSE(dot->isPulsing());
        EXPECT_DOUBLE_EQ(dot->dotOpacity(), 0.85);

        window.show();
        EXPECT_TRUE(dot->isPulsing());
        EXPECT_EQ(dot->isAnimating(), c.animates) << c.reduceMotion;
        if (c.animates) {
            EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return dot->dotOpacity() < 0.85; })) << "the dot never dimmed";
            EXPECT_GE(dot->dotOpacity(), 0.55);
        } else {
            // Nothing runs that could change it.
            EXPECT_DOUBLE_EQ(dot->dotOpacity(), 0.85);
        }
    }
}

TEST_F(ActivityIndicatorViewTest, UnrelatedUpdatesKeepTheWorkingDotAndAStateChangeReplacesIt)
{
    ActivityIndicatorView view(PaneActivityState::Working, true, "pane", "a", false, &host);
    QPointer<QWidget> dot = view.shape();
    view.configure(PaneActivityState::Working, true, "pane", "renamed", true);
    EXPECT_EQ(view.shape(), dot.data());
    EXPECT_EQ(view.objectName(), "pane-activity-working-renamed");

    view.configure(PaneActivityState::Idle, true, "pane", "renamed", true);
    view.configure(PaneActivityState::Working, true, "pane", "renamed", true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dot.isNull());
    auto* fresh = qobject_cast<WorkingDot*>(view.shape());
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isPulsing());
}

} // namespace
