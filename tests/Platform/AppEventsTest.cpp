/*
 * Keeps the AppEvents name constants and the signals declared on the class in step, by looking
 * both up through Qt's meta-object. A renamed signal, a repeated name or a signal missing from
 * kNames fails the test.
 */
#include "Platform/AppEvents.h"

#include <QMetaMethod>
#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

const char* const kNames[] = {
    AppEvents::kToggleSettings,
    AppEvents::kNewTab,
    AppEvents::kNewPane,
    AppEvents::kCloseTab,
    AppEvents::kPRResolutionActionRequested,
    AppEvents::kOpenShellHere,
    AppEvents::kViewPaneSettings,
    AppEvents::kZenquilPRTrackingSettingChanged,
    AppEvents::kZenquilCursorNotificationSettingChanged,
    AppEvents::kShowSettingsSection,
    AppEvents::kInvariantReporterDidChange,
};

// Code that handles notifications by name reaches the signal through its raw name.
TEST(AppEvents, EveryRawNameIsTheNameOfItsSignal)
{
    const QMetaObject& meta = AppEvents::staticMetaObject;
    QSet<QByteArray> seen;
    for (const char* name : kNames) {
        EXPECT_FALSE(seen.contains(name)) << name;
        seen.insert(name);
        bool found = false;
        // Starting at methodOffset leaves out inherited signals, which would otherwise upset the
        // count below.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod m = meta.method(i);
            if (m.methodType() == QMetaMethod::Signal && m.name() == name)
                found = true;
        }
        EXPECT_TRUE(found) << name;
    }
    int signalCount = 0;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        signalCount += meta.method(i).methodType() == QMetaMethod::Signal;
    // The names are distinct and each one was found, so equal totals mean the list covers every
    // signal. A new signal needs its constant added to kNames.
    EXPECT_EQ(signalCount, int(std::size(kNames)));
}

} // namespace
} // namespace zenquil
