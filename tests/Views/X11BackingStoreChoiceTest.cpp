/*
 * Checks a two-step handling of one environment variable around the start of the Qt application:
 * the first step fills in "1" where the variable is absent and reports whether it did, and the
 * second takes that report and undoes the change. A value that was there before, even an empty
 * one, survives both steps. The process environment is shared by the whole test binary, so the
 * fixture saves the variable first and restores it last.
 */
#include "Views/X11BackingStoreChoice.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

namespace zenquil {
namespace {

// The variable as the test found it comes back afterwards.
class X11BackingStoreChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(X11BackingStoreChoice::kVariable))
            saved = qgetenv(X11BackingStoreChoice::kVariable);
    }
    void TearDown() override
    {
        if (saved)
            qputenv(X11BackingStoreChoice::kVariable, *saved);
        else
            qunsetenv(X11BackingStoreChoice::kVariable);
    }
    std::optional<QByteArray> saved;
};

TEST_F(X11BackingStoreChoiceTest, SetsTheVariableForTheApplicationOnlyAndKeepsTheUsersChoice)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        bool setHere;
    };
    const Case cases[] = {
        {"unset", std::nullopt, true},
        {"the user's yes", QByteArray("1"), false},
        {"the user's empty value", QByteArray(""), false},
        {"the user's no", QByteArray("0"), false},
    };
    for (const Case& c : cases) {
        if (c.before)
            qputenv(X11BackingStoreChoice::kVariable, *c.before);
        else
            qunsetenv(X11BackingStoreChoice::kVariable);

        const bool setHere = X11BackingStoreChoice::chooseBeforeApplication();
        EXPECT_EQ(setHere, c.setHere) << c.name;
        EXPECT_TRUE(qEnvironmentVariableIsSet(X11BackingStoreChoice::kVariable)) << c.name << ": seen by Qt";
        EXPECT_EQ(qgetenv(X11BackingStoreChoice::kVariable), c.before.value_or(QByteArray("1"))) << c.name;

        X11BackingStoreChoice::settleAfterApplication(setHere);
        EXPECT_EQ(qEnvironmentVariableIsSet(X11BackingStoreChoice::kVariable), c.before.has_value())
            << c.name << ": a pane's program sees what we were started with";
        // qgetenv gives an empty array for an absent variable too, so this alone can't tell the
        // unset row from the empty one; the check before it does.
        EXPECT_EQ(qgetenv(X11BackingStoreChoice::kVariable), c.before.value_or(QByteArray())) << c.name;
    }
}

} // namespace
} // namespace zenquil
