/*
 * Checks the texts a settings row shows, who owns the control placed in it, and that its labels do
 * not interpret markup. The rows are built on the stack and not shown, so the checks rely on
 * widget state rather than on drawing.
 */
#include "Views/Settings/DefaultValueLabel.h"
#include "Views/Settings/SettingRow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>

namespace zenquil {
namespace {

// Uses isHidden because isVisible would be false for each label of a row that is not shown. Texts
// come in child order.
QStringList visibleTexts(const QWidget& row)
{
    QStringList texts;
    for (QLabel* label : row.findChildren<QLabel*>()) {
        if (!label->isHidden())
            texts << label->text();
    }
    return texts;
}

TEST(SettingRowTest, ShowsTheDefaultAsAThirdLineOnlyWhenThereIsOne)
{
    struct Case {
        std::optional<QString> defaultValue;
        QStringList texts;
    };
    const Case cases[] = {
        {std::nullopt, {"Update Reminder", "Show a reminder."}},
        {QStringLiteral("On"), {"Update Reminder", "Show a reminder.", "Default: On"}},
        // An empty default is still a default.
        {QString(), {"Update Reminder", "Show a reminder.", "Default: "}},
    };
    for (const Case& c : cases) {
        auto* control = new QCheckBox;
        // QPointer turns null when the widget is deleted, which makes the ownership check after
        // the inner block possible.
        QPointer<QCheckBox> watched = control;
        {
            SettingRow row(QStringLiteral("Update Reminder"), QStringLiteral("Show a reminder."), c.defaultValue, control);
            EXPECT_EQ(visibleTexts(row), c.texts);
            EXPECT_EQ(row.control(), control);
            EXPECT_EQ(control->parentWidget(), &row);
            // The label exists exactly when a default was given; an empty string counts as given,
            // no value does not.
            EXPECT_EQ(row.defaultValueLabel() != nullptr, c.defaultValue.has_value());
            if (c.defaultValue) {
                EXPECT_EQ(row.defaultValueLabel()->value(), *c.defaultValue);
            }
        }
        // The row owns its control.
        EXPECT_TRUE(watched.isNull());
    }
}

// Plain text format keeps the tags as typed characters in title, description and default alike.
// The row is also built here without a control.
TEST(SettingRowTest, TextsThatLookLikeMarkupStayPlain)
{
    SettingRow row(QStringLiteral("<b>Title</b>"), QStringLiteral("a <i>b</i>"), QStringLiteral("<u>x</u>"), nullptr);
    for (QLabel* label : row.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(row.defaultValueLabel()->text(), "Default: <u>x</u>");
}

} // namespace
} // namespace zenquil
